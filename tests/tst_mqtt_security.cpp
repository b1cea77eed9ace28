/*
 * Connects the shared MqttSession to real Mosquitto brokers and checks which logins and TLS
 * settings get in, how a failure shows in signals, error codes and log lines, and that the
 * password appears in none of them. initTestCase makes the certificates, the password file and the
 * brokers that the tests share. Most cases are rows of connection_data, which connection() runs
 * one at a time. The settings under test go through SdkSession and have to be set before
 * connecting; cleanup() restores the defaults between tests. One test puts a LateListener between
 * client and broker to delay the TCP connection.
 */
#include "logcapture.h"
#include "mosquittobroker.h"
#include "mqttclient.h"
#include "mqttsecurity.h"
#include "mqttsession.h"
#include "mqtttesting.h"
#include "sdksession.h"
#include "testpki.h"

#include "../tools/common/mosquittolaunch.h"

#include <QDebug>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

// Lets QVariant hold the settings, which the MqttSecurity column of the connection table and its
// QFETCH depend on.
Q_DECLARE_METATYPE(MqttSecurity)

using MosquittoLaunch::loopbackAddress;
using MqttTesting::intsOf;
using MqttTesting::settle;
using MqttTesting::subscribeAndProbe;
using MqttTesting::Timeout;

namespace {

const QString UserName = QStringLiteral("teacher");
// Distinctive enough that any text holding it holds the password.
const QString Password = QStringLiteral("Pw-7f3q!n0t-for-logs");

// Log line prefixes. connection() gathers the lines that start with one of these four and compares
// them with what the row expects.
const QString RefusedMarker = QStringLiteral("mqtt connection refused");
const QString TlsConnectMarker = QStringLiteral("mqtt tls connect failed");
const QString TlsSettingsMarker = QStringLiteral("mqtt tls settings refused");
// No row expects this one. It is still searched for, so that such a line fails the row that caused
// it.
const QString ConnectFailedMarker = QStringLiteral("mqtt connect failed");

// Brokers of the test, each configured for one kind of security.
enum Broker {
    // The values index m_brokers and are stored as int in the connection table.
    Plain,      // anonymous, plain TCP
    Locked,     // password file, plain TCP
    Tls,        // password file, TLS with a certificate for localhost and 127.0.0.1
    OtherName,  // anonymous, TLS with a certificate for another host
    Mutual,     // anonymous, TLS that requires a client certificate
    Down,       // stopped: nothing listens on its port
    // Has to stay last: its value, 6, is the size of m_brokers.
    BrokerCount
};

// Nothing may print a settings object: it would print the password.
template <typename T, typename = void>
struct PrintsToDebug : std::false_type
{
};
// Chosen when streaming a const T into a QDebug compiles. When it does not, substitution fails
// quietly and the false_type above remains.
template <typename T>
struct PrintsToDebug<T, std::void_t<decltype(std::declval<QDebug &>() << std::declval<const T &>())>>
    : std::true_type
{
};
// Checked at compile time: adding such an operator to the included headers stops the build here,
// before a test could print anything.
static_assert(!PrintsToDebug<MqttSecurity>::value, "MqttSecurity holds a password: no QDebug operator");
static_assert(!PrintsToDebug<LumoMqtt::MqttClientSettings>::value,
              "MqttClientSettings holds a password: no QDebug operator");

// The errors an attempt reported. It first clears (NoError) what an earlier
// attempt left.
QList<int> reportedErrors(const QSignalSpy &spy)
{
    QList<int> errors = intsOf(spy);
    errors.removeAll(LumoMqtt::MqttClient::NoError);
    return errors;
}

// Takes the settings by value and returns the changed copy, so the rows can derive several
// variants from one base without altering it.
MqttSecurity withLogin(MqttSecurity security, const QString &userName, const QString &password)
{
    security.setUserName(userName);
    security.setPassword(password);
    return security;
}

// TLS with the host name check left at its default, which is on. With an empty path no authority
// file is named, and the system's store has to decide.
MqttSecurity tlsTrusting(const QString &caFile)
{
    MqttSecurity security;
    security.setUseTls(true);
    security.setCaFile(caFile);
    return security;
}

// Turns off just the comparison of names. The certificate still has to come from a trusted
// authority, which a row of the table checks.
MqttSecurity withoutHostCheck(MqttSecurity security)
{
    security.setVerifyHostName(false);
    return security;
}

// A loopback listener that lets no connection in at first, so that a
// client's TCP connection stays pending for a while, as it does towards a
// broker across a network. Its backlog of 0 is filled by a connection of its
// own, and the kernel drops the client's SYN. admit() makes room: the
// client's retransmitted SYN gets in, and from then on the bytes are relayed
// between the client and the broker.
class LateListener
{
public:
    // Opens nothing yet. The order of use is listen(), then port() for the client to connect to,
    // then admit() once.
    explicit LateListener(int brokerPort)
        : m_brokerPort(brokerPort)
    {
    }

    ~LateListener()
    {
        // Wakes the relay thread from its poll. The byte is not read by the thread, so the pipe
        // stays readable and a later poll sees the stop as well.
        if (m_stop[1] >= 0 && ::write(m_stop[1], "x", 1) != 1)
            qWarning("cannot stop the relay");
        // Joined before the descriptors are closed, because the thread still polls them. A
        // std::thread destroyed while joinable would end the program. Without admit() there is no
        // thread to join.
        if (m_relay.joinable())
            m_relay.join();
        // Descriptors still at -1 were not opened, for example after listen() failed halfway; the
        // others are closed here, so listen() needs no clean-up of its own.
        for (int fd : { m_listener, m_filler, m_stop[0], m_stop[1] }) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool listen()
    {
        // Binds to port 0, so the kernel picks a free port, and getsockname then writes that port
        // into address. The stop pipe is made here too, before a thread can need it.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
            || ::listen(m_listener, 0) != 0 || ::pipe(m_stop) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        // The listener's own connection takes the one place in the accept queue. The kernel
        // completes it without an accept(), so this blocking connect returns although nobody has
        // accepted yet.
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in self = loopbackAddress(m_port);
        return ::connect(m_filler, reinterpret_cast<const sockaddr *>(&self), sizeof self) == 0;
    }

    int port() const { return m_port; }

    // Call once, after listen() has succeeded: the thread uses the descriptors made there, and
    // assigning to a thread that is still joinable would end the program.
    void admit()
    {
        m_relay = std::thread([this] { relay(); });
    }

private:
    // Waits for fd to be readable; false when stopped.
    bool waitFor(int fd)
    {
        // Waits without a time limit, so the stop pipe is the way out if no client comes. A stop
        // wins even when fd is readable at the same moment.
        pollfd watched[2] = { { fd, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        return ::poll(watched, 2, -1) > 0 && !(watched[1].revents & POLLIN);
    }

    void relay()
    {
        // Takes the filler out of the queue, which makes room for the client. It does not block,
        // since that connection was completed in listen().
        const int filler = ::accept(m_listener, nullptr, nullptr);
        if (filler >= 0)
            ::close(filler);
        // The client's SYN comes again only when its retransmission timer runs out, so this wait
        // can be long and has to be stoppable, unlike a plain accept().
        if (!waitFor(m_listener))
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int broker = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopbackAddress(m_brokerPort);
        // pass() returns when one side ends or the relay is stopped. Both sockets are then closed,
        // so the end of one connection reaches the other side too.
        if (client >= 0 && ::connect(broker, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            pass(client, broker);
        ::close(client);
        ::close(broker);
    }

    // Copies bytes both ways without looking into them, so the TLS handshake runs between the
    // client and the broker itself, and the client sees the broker's certificate.
    void pass(int client, int broker)
    {
        char buffer[16384];
        for (;;) {
            pollfd watched[3] = { { client, POLLIN, 0 }, { broker, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
            if (::poll(watched, 3, -1) <= 0 || (watched[2].revents & POLLIN))
                return;
            // Sides 0 and 1 are client and broker, so 1 - side is the opposite one: what is read
            // from watched[0] is written to watched[1], and the reverse.
            for (int side = 0; side < 2; ++side) {
                // Tests for any event, not just POLLIN: after a hang-up or an error the read below
                // returns 0 or -1, which ends the relay instead of polling in circles.
                if (!watched[side].revents)
                    continue;
                const ssize_t count = ::read(watched[side].fd, buffer, sizeof buffer);
                if (count <= 0 || ::write(watched[1 - side].fd, buffer, size_t(count)) != count)
                    return;
            }
        }
    }

    int m_brokerPort;
    int m_port = 0;
    // -1 marks a descriptor that is not open; the destructor goes by it.
    int m_listener = -1;
    int m_filler = -1;
    // Pipe that stops the relay: the thread polls the read end [0], the destructor writes to [1].
    int m_stop[2] = { -1, -1 };
    std::thread m_relay;
};

// A refused login shows as either of the broker's two refusals.
QList<int> refusedLoginErrors()
{
    // connection() compares a row's errors with this same list to recognise a refused login, so
    // the rows have to take theirs from here.
    return { LumoMqtt::MqttClient::BadUsernameOrPassword, LumoMqtt::MqttClient::NotAuthorized };
}

} // namespace

// Qt Test runs initTestCase first and cleanup after each test function and each table row. The
// helpers in the plain private section are not slots and so are not run as tests.
class TestMqttSecurity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void plainDefaultIsUnchanged();
    void portFollowsTlsUnlessSet();
    void connection_data();
    void connection();
    void securityAppliesAtNextConnection();
    void tlsWaitsForTheTcpConnection();

private:
    bool startBroker(Broker kind, const QStringList &config);
    QStringList tlsListener(const QString &certificate) const;
    MqttSecurity login(const QString &password = Password) const;
    // Connects with the SDK's settings; true once the broker accepted.
    bool connectSession(Broker broker, const QString &host = QStringLiteral("127.0.0.1"));

    TestPki m_pki;      // the authority that the brokers' certificates come from
    TestPki m_stranger; // an authority that issued none of them
    QString m_passwordFile;
    // Declared after m_pki, so destroyed before it: the brokers' configurations name files at
    // paths that m_pki gave out.
    std::unique_ptr<MosquittoBroker> m_brokers[BrokerCount];
    MqttSession *m_session = nullptr;
};

void TestMqttSecurity::initTestCase()
{
    // A skip in initTestCase skips the whole class, including the tests that need no certificate.
    if (TestPki::opensslExecutable().isEmpty())
        QSKIP("openssl is not installed: no certificates can be made for the TLS brokers");
    if (MosquittoBroker::passwordToolExecutable().isEmpty())
        QSKIP("mosquitto_passwd is not installed: no password file can be made for the brokers");
    qRegisterMetaType<MqttSecurity>();

    QVERIFY2(m_pki.createAuthority(QStringLiteral("Lumo test authority")), qPrintable(m_pki.errorString()));
    QVERIFY2(m_pki.issue(QStringLiteral("server"), { QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1") }),
             qPrintable(m_pki.errorString()));
    // Issued by the trusted authority but for neither of the hosts used here, so a refusal can
    // come from the name check alone.
    QVERIFY2(m_pki.issue(QStringLiteral("elsewhere"), { QStringLiteral("DNS:broker.elsewhere.example") }),
             qPrintable(m_pki.errorString()));
    QVERIFY2(m_pki.issue(QStringLiteral("client"), { QStringLiteral("DNS:lumo-console") }),
             qPrintable(m_pki.errorString()));
    // Issues no certificate. Its CA file is a valid authority that vouches for none of the
    // brokers, which is what the untrusted rows need.
    QVERIFY2(m_stranger.createAuthority(QStringLiteral("Stranger authority")), qPrintable(m_stranger.errorString()));

    QString error;
    m_passwordFile = m_pki.filePath(QStringLiteral("passwords"));
    QVERIFY2(MosquittoBroker::writePasswordFile(m_passwordFile, UserName, Password, &error), qPrintable(error));

    const QStringList locked { QStringLiteral("allow_anonymous false"), QStringLiteral("password_file ") + m_passwordFile };
    QVERIFY(startBroker(Plain, {}));
    QVERIFY(startBroker(Locked, locked));
    // Joins the TLS lines and the password lines, so this broker asks for both a handshake and a
    // login.
    QVERIFY(startBroker(Tls, tlsListener(QStringLiteral("server")) + locked));
    QVERIFY(startBroker(OtherName, tlsListener(QStringLiteral("elsewhere"))));
    QVERIFY(startBroker(Mutual, tlsListener(QStringLiteral("server")) << QStringLiteral("require_certificate true")));
    // Started and then stopped, so that it has a port number to connect to while nothing answers
    // there.
    QVERIFY(startBroker(Down, {}));
    m_brokers[Down]->stop();

    m_session = MqttSession::getInstance();
}

void TestMqttSecurity::cleanup()
{
    // Disconnects before the settings are reset, and settles in between, so that late signals of
    // one test do not fall into the next one.
    if (m_session)
        m_session->disconnectMqtt();
    settle();
    SdkSession::getInstance()->setMqttSecurity(MqttSecurity());
    SdkSession::getInstance()->setMqttPort(0);
    // Left set, it would let later connections that rely on the system's store trust the test
    // authority.
    qunsetenv("SSL_CERT_FILE");
}

// Reports failure by its result: QVERIFY contains a bare return and cannot be used in a function
// that returns bool. The caller's QVERIFY then ends initTestCase.
bool TestMqttSecurity::startBroker(Broker kind, const QStringList &config)
{
    m_brokers[kind].reset(new MosquittoBroker(config));
    if (m_brokers[kind]->start())
        return true;
    qWarning() << "broker" << kind << "did not start:" << m_brokers[kind]->errorString();
    return false;
}

// The lines that follow the broker's listener line apply to that listener.
QStringList TestMqttSecurity::tlsListener(const QString &certificate) const
{
    return { QStringLiteral("cafile ") + m_pki.caFile(), QStringLiteral("certfile ") + m_pki.certificateFile(certificate),
             QStringLiteral("keyfile ") + m_pki.keyFile(certificate) };
}

MqttSecurity TestMqttSecurity::login(const QString &password) const
{
    return withLogin(MqttSecurity(), UserName, password);
}

// The security settings are not a parameter: set them on SdkSession before calling this.
bool TestMqttSecurity::connectSession(Broker broker, const QString &host)
{
    return MqttTesting::connectSession(m_session, host, m_brokers[broker]->port());
}

void TestMqttSecurity::plainDefaultIsUnchanged()
{
    const MqttSecurity defaults;
    QVERIFY(defaults.userName().isEmpty());
    QVERIFY(defaults.password().isEmpty());
    QVERIFY(!defaults.useTls());
    QVERIFY(defaults.caFile().isEmpty());
    QVERIFY(defaults.certificateFile().isEmpty());
    QVERIFY(defaults.keyFile().isEmpty());
    QVERIFY(defaults.verifyHostName());
    SdkSession *sdk = SdkSession::getInstance();
    QVERIFY(sdk->mqttSecurity() == defaults);
    QCOMPARE(sdk->mqttPort(), 1883);

    // Capturing starts before the connection, so that a line about security logged while
    // connecting would be counted below.
    LogCapture log;
    QVERIFY(connectSession(Plain));
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/security/plain")));
    QCOMPARE(log.count(QStringLiteral("mqtt security")), 0);
}

void TestMqttSecurity::portFollowsTlsUnlessSet()
{
    SdkSession *sdk = SdkSession::getInstance();
    MqttSecurity secured;
    secured.setUseTls(true);

    // No port is set yet, so it follows TLS: 1883 without, 8883 with.
    QCOMPARE(sdk->mqttPort(), 1883);
    sdk->setMqttSecurity(secured);
    QCOMPARE(sdk->mqttPort(), 8883);
    // 1883 is also the plain default, yet once set it holds under TLS. A port that was set is thus
    // told apart from one that was not, even when the numbers are equal.
    sdk->setMqttPort(1883);
    QCOMPARE(sdk->mqttPort(), 1883);
    sdk->setMqttPort(18830);
    QCOMPARE(sdk->mqttPort(), 18830);
    // Turning TLS off leaves the port that was set, 18830, as it is. Setting 0 then removes it,
    // and the port follows TLS again.
    sdk->setMqttSecurity(MqttSecurity());
    QCOMPARE(sdk->mqttPort(), 18830);
    sdk->setMqttPort(0);
    QCOMPARE(sdk->mqttPort(), 1883);
}

void TestMqttSecurity::connection_data()
{
    QTest::addColumn<int>("broker");
    QTest::addColumn<QString>("host");
    QTest::addColumn<MqttSecurity>("security");
    // When true, connection() points SSL_CERT_FILE at the test authority before connecting.
    QTest::addColumn<bool>("systemTrustsTestAuthority");
    QTest::addColumn<QList<int>>("errors"); // the acceptable error; none: the broker accepts
    // The one log line of the failure that names it (one of these markers;
    // none for a plain connection lost), and what it says.
    QTest::addColumn<QStringList>("markers");
    // Text that the log line has to contain. Rows that leave it empty accept any wording after the
    // marker.
    QTest::addColumn<QString>("reason");

    const QString address = QStringLiteral("127.0.0.1");
    const QString name = QStringLiteral("localhost");
    const QList<int> accepted;
    const QList<int> refusedLogin = refusedLoginErrors();
    const QList<int> transport { LumoMqtt::MqttClient::TransportInvalid };
    const QStringList none;
    const QStringList refused { RefusedMarker };
    const QStringList tlsFailed { TlsConnectMarker };
    const MqttSecurity trusted = tlsTrusting(m_pki.caFile());
    const MqttSecurity trustedLogin = withLogin(trusted, UserName, Password);
    // No authority file, so the system's store decides. The same settings serve the row that is
    // refused and the row that is accepted, which differ in systemTrustsTestAuthority.
    const MqttSecurity systemLogin = withLogin(tlsTrusting(QString()), UserName, Password);
    const MqttSecurity strangerLogin = withLogin(tlsTrusting(m_stranger.caFile()), UserName, Password);
    MqttSecurity withClientCertificate = trusted;
    withClientCertificate.setClientCertificate(m_pki.certificateFile(QStringLiteral("client")),
                                               m_pki.keyFile(QStringLiteral("client")));

    QTest::newRow("login accepted") << int(Locked) << address << login() << false << accepted << none << QString();
    QTest::newRow("wrong password") << int(Locked) << address << login(QStringLiteral("not the password")) << false
                                    << refusedLogin << refused << UserName;
    QTest::newRow("unknown user") << int(Locked) << address
                                  << withLogin(MqttSecurity(), QStringLiteral("nobody"), Password) << false
                                  << refusedLogin << refused << QStringLiteral("nobody");
    // With no user name given, the single acceptable error is NotAuthorized, and connection()
    // expects CredentialsRequired as the cause instead of CredentialsRefused.
    QTest::newRow("anonymous refused") << int(Locked) << address << MqttSecurity() << false
                                       << QList<int> { LumoMqtt::MqttClient::NotAuthorized } << refused
                                       << QStringLiteral("(anonymous)");

    QTest::newRow("tls, trusted authority") << int(Tls) << address << trustedLogin << false << accepted << none
                                            << QString();
    QTest::newRow("tls, trusted authority, by host name")
        << int(Tls) << name << trustedLogin << false << accepted << none << QString();
    QTest::newRow("tls, wrong password") << int(Tls) << address << withLogin(trusted, UserName, QStringLiteral("guess"))
                                         << false << refusedLogin << refused << UserName;
    QTest::newRow("tls, untrusted certificate") << int(Tls) << address << strangerLogin << false << transport
                                                << tlsFailed << QStringLiteral("certificate verify failed");
    QTest::newRow("tls, system store without the test authority")
        << int(Tls) << address << systemLogin << false << transport << tlsFailed
        << QStringLiteral("certificate verify failed");
    QTest::newRow("tls, system store with the test authority")
        << int(Tls) << address << systemLogin << true << accepted << none << QString();

    QTest::newRow("tls, certificate for another host") << int(OtherName) << address << trusted << false << transport
                                                       << tlsFailed << QStringLiteral("host name verification failed");
    QTest::newRow("tls, certificate for another host, by host name")
        << int(OtherName) << name << trusted << false << transport << tlsFailed
        << QStringLiteral("host name verification failed");
    // Same broker and authority as the refused rows above; just the host check is off, so
    // acceptance shows that the name was the one obstacle.
    QTest::newRow("tls, another host's certificate, host not verified")
        << int(OtherName) << address << withoutHostCheck(trusted) << false << accepted << none << QString();
    QTest::newRow("tls, another host's certificate, host name not verified")
        << int(OtherName) << name << withoutHostCheck(trusted) << false << accepted << none << QString();
    QTest::newRow("tls, unverified host still needs a trusted authority")
        << int(OtherName) << address << withoutHostCheck(tlsTrusting(m_stranger.caFile())) << false << transport
        << tlsFailed << QStringLiteral("certificate verify failed");

    // The broker's cafile is that of m_pki, which also issued the client certificate, so the
    // broker accepts it.
    QTest::newRow("tls, client certificate given") << int(Mutual) << address << withClientCertificate << false
                                                   << accepted << none << QString();
    // How the broker's refusal shows depends on how fast it is.
    QTest::newRow("tls, client certificate missing") << int(Mutual) << address << trusted << false << transport
                                                     << tlsFailed << QString();

    QTest::newRow("tls, broker down") << int(Down) << address << trusted << false << transport << tlsFailed
                                      << QString();
    QTest::newRow("tls to a plain listener") << int(Plain) << address << trusted << false << transport << tlsFailed
                                             << QString();
    QTest::newRow("plain to a tls listener") << int(Tls) << address << login() << false << transport << none
                                             << QString();
    // A file that does not exist is reported as refused settings. In the next row the file exists
    // but holds passwords instead of a certificate, and the failure is reported as a failed TLS
    // connection.
    QTest::newRow("tls, authority file missing")
        << int(Tls) << address << withLogin(tlsTrusting(m_pki.filePath(QStringLiteral("missing.crt"))), UserName, Password)
        << false << transport << QStringList { TlsSettingsMarker } << QStringLiteral("missing.crt");
    QTest::newRow("tls, authority file holds no certificate")
        << int(Tls) << address << withLogin(tlsTrusting(m_passwordFile), UserName, Password) << false << transport
        << tlsFailed << QStringLiteral("Unable to load CA certificates");
}

// Every outcome arrives after connectMqtt has returned, with the usual
// signals; a refusal or a failed handshake is one break and one clear log
// line. The password shows nowhere.
void TestMqttSecurity::connection()
{
    QFETCH(int, broker);
    QFETCH(QString, host);
    QFETCH(MqttSecurity, security);
    QFETCH(bool, systemTrustsTestAuthority);
    QFETCH(QList<int>, errors);
    QFETCH(QStringList, markers);
    QFETCH(QString, reason);

    // Has to be in the environment before the connection makes OpenSSL load its default store.
    if (systemTrustsTestAuthority)
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_pki.caFile())); // OpenSSL's default store
    SdkSession::getInstance()->setMqttSecurity(security);
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy errorSpy(m_session, &MqttSession::errorChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    QSignalSpy received(m_session, &MqttSession::receiveMsg);

    m_session->connectMqtt(host, m_brokers[broker]->port(), QString(), QString(), QString());
    QVERIFY(states.isEmpty());
    QVERIFY(errorSpy.isEmpty());
    QVERIFY(breaks.isEmpty());
    // Either outcome gives two states: 1 then 2 when the broker accepts, 1 then 0 when the attempt
    // fails.
    QTRY_VERIFY_WITH_TIMEOUT(states.size() >= 2, Timeout);

    if (errors.isEmpty()) {
        QCOMPARE(intsOf(states), (QList<int> { 1, 2 }));
        QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/security/round-trip")));
        QVERIFY(reportedErrors(errorSpy).isEmpty());
        QVERIFY(breaks.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!breaks.isEmpty(), Timeout);
        // Gives a second break or error the time to arrive; without it the counts of one below
        // could pass too early.
        settle();
        QCOMPARE(breaks.size(), 1);
        QCOMPARE(intsOf(states), (QList<int> { 1, 0 }));
        const QList<int> reported = reportedErrors(errorSpy);
        QCOMPARE(reported.size(), 1);
        QVERIFY2(errors.contains(reported.first()), qPrintable(QStringLiteral("error %1").arg(reported.first())));
        QVERIFY(!m_session->isConnected());
        QCOMPARE(log.count(QStringLiteral("beBrokerDisconnected")), 1);
        // The cause named beyond the broad error code.
        const MqttSession::ConnectionError cause = m_session->connectionError();
        // Matches both "certificate verify failed" and "host name verification failed": an unknown
        // authority and a wrong name share one cause. Failures that fit none of these branches,
        // such as a missing client certificate, have just their error text checked.
        if (reason.contains(QLatin1String("verif")))
            QCOMPARE(cause, MqttSession::TlsCertificateNotTrusted);
        else if (errors == refusedLoginErrors())
            QCOMPARE(cause, MqttSession::CredentialsRefused);
        else if (security.userName().isEmpty() && errors.contains(LumoMqtt::MqttClient::NotAuthorized))
            QCOMPARE(cause, MqttSession::CredentialsRequired);
        else if (broker == Down)
            QVERIFY2(cause == MqttSession::ConnectionRefused, qPrintable(m_session->errorString()));
        QVERIFY2(!m_session->errorString().isEmpty() && !m_session->errorString().contains(Password),
                 qPrintable(m_session->errorString()));
    }

    QStringList named;
    // An untrusted certificate, for example, has to give exactly one line, starting with the TLS
    // connect marker. A second line with any of the four prefixes fails the row.
    for (const QString &known : { RefusedMarker, TlsConnectMarker, TlsSettingsMarker, ConnectFailedMarker })
        named += log.linesStartingWith(known);
    QCOMPARE(named.size(), markers.isEmpty() ? 0 : 1);
    if (!markers.isEmpty()) {
        const QString line = named.first();
        QVERIFY2(std::any_of(markers.cbegin(), markers.cend(), [&](const QString &m) { return line.startsWith(m); }),
                 qPrintable(line));
        QVERIFY2(line.contains(reason), qPrintable(line));
    }
    const QStringList lines = log.lines();
    for (const QString &line : lines)
        QVERIFY2(!line.contains(Password), qPrintable(line));
    // Looks through the arguments of the recorded signals as text and as bytes, so that a password
    // inside a message payload would be found as well.
    for (const QSignalSpy *spy : { &states, &errorSpy, &breaks, &received }) {
        for (const QList<QVariant> &arguments : *spy) {
            for (const QVariant &argument : arguments)
                QVERIFY(!argument.toString().contains(Password) && !argument.toByteArray().contains(Password.toUtf8()));
        }
    }
}

// Settings changed while connected wait for the next connection.
void TestMqttSecurity::securityAppliesAtNextConnection()
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttSecurity(login());
    QVERIFY(connectSession(Locked));

    QSignalSpy states(m_session, &MqttSession::stateChanged);
    // A password that the broker would refuse. The connection made before has to keep working,
    // with no change of state.
    sdk->setMqttSecurity(login(QStringLiteral("changed meanwhile")));
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/security/next")));
    QVERIFY(states.isEmpty());

    m_session->disconnectMqtt();
    QSignalSpy errorSpy(m_session, &MqttSession::errorChanged);
    // The first connection got in with the right password, so this refusal shows that the changed
    // one is now in use.
    QVERIFY(!connectSession(Locked));
    const QList<int> reported = reportedErrors(errorSpy);
    QCOMPARE(reported.size(), 1);
    QVERIFY(reported.first() == LumoMqtt::MqttClient::BadUsernameOrPassword
            || reported.first() == LumoMqtt::MqttClient::NotAuthorized);
}

// Towards a distant broker the TCP connection is still pending when
// libmosquitto starts the handshake; the handshake has to go on once it is
// made.
void TestMqttSecurity::tlsWaitsForTheTcpConnection()
{
    LateListener listener(m_brokers[Tls]->port());
    // From here until admit() a client's connection to this port stays pending.
    QVERIFY(listener.listen());
    SdkSession::getInstance()->setMqttSecurity(withLogin(tlsTrusting(m_pki.caFile()), UserName, Password));
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);

    m_session->connectMqtt(QStringLiteral("127.0.0.1"), listener.port(), QString(), QString(), QString());
    // Connecting is announced just before the TCP connection is asked for.
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), Timeout);
    // Leaves time for the handshake to start while the TCP connection is still pending; admitting
    // the client at once could miss that case.
    settle();
    listener.admit();

    // Exactly connecting, then connected: a handshake given up and tried again would show a 0 in
    // between.
    QTRY_COMPARE_WITH_TIMEOUT(intsOf(states), (QList<int> { 1, 2 }), Timeout);
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/security/late")));
    QVERIFY(breaks.isEmpty());
}

// Makes a main() with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMqttSecurity)
#include "tst_mqtt_security.moc"
