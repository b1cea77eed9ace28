// Every way a broker connection fails is named: MqttSession::connectionError()
// and errorString() tell a closed port from a node that never answers, a
// port that does not speak MQTT, each refusal of the broker (credentials
// refused or none given, client id), and a broker without QoS 2. A scripted
// broker on a loopback port gives each answer; a real mosquitto refuses an
// empty client id and takes one set on its own, without a persistent
// session. Each cause is warned about once until a connection is accepted
// again.

#include "logcapture.h"
#include "mosquittobroker.h"
#include "mqtttesting.h"
#include "scriptedbroker.h"

#include "../tools/common/mosquittolaunch.h"

#include <mqttsecurity.h>
#include <mqttsession.h>
#include <sdksession.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using namespace MqttTesting;

namespace {

// A broker that answers each connection as told: CONNACK with a code,
// nothing, or an HTTP error page. Once accepted, a QoS 2 PUBLISH is
// answered with PUBACK, as a broker without exactly-once delivery does.
class AnsweringBroker : public ScriptedBroker
{
public:
    // Only Refuse uses the code given to setAnswer(). Accept sends return code 0 whatever the code
    // is, and Silent and Http send no CONNACK at all.
    enum Answer { Accept, Refuse, Silent, Http };

    // Takes effect at the next CONNECT, because answer() reads both members when a packet comes
    // in. A connection already accepted stays up, so warnedOncePerCause can prepare a refusal
    // before it drops the session. Leaving out the code resets it to 0.
    void setAnswer(Answer answer, int code = 0)
    {
        m_answer = answer;
        m_code = code;
    }

protected:
    // Acts on CONNECT and on QoS 2 PUBLISH. Other packets, a QoS 0 or 1 PUBLISH among them, pass
    // through without an answer from here.
    void answer(QTcpSocket *socket, const QByteArray &packet) override
    {
        if (packetType(packet) == 1) { // CONNECT
            // The socket stays open and no byte is sent, so the attempt can end only by the
            // client's own connect timeout.
            if (m_answer == Silent)
                return;
            if (m_answer == Http) {
                // The first byte is 'H', 0x48. Read as MQTT, its upper four bits say packet type
                // 4, while a client that has just sent CONNECT must get type 2, a CONNACK.
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                // disconnectFromHost() closes after the pending bytes are written, so the page
                // still goes out before the connection ends.
                socket->disconnectFromHost();
                return;
            }
            // A CONNACK: type byte 20, two bytes to follow, a zero flags byte, then the return
            // code. Refuse with code 4 therefore sends 20 02 00 04, and Accept sends 20 02 00 00.
            socket->write(QByteArray::fromHex("200200") + char(m_answer == Refuse ? m_code : 0));
            return;
        }
        // 40 02 starts a PUBACK, and the publication's own two-byte id completes it. The protocol
        // answers QoS 2 with PUBREC (type 5), so the id is right and the packet type is what gives
        // the broker away.
        if (packetType(packet) == 3 && publishQos(packet) == 2)
            socket->write(QByteArray::fromHex("4002") + publishMessageId(packet));
    }

private:
    // Accept is the state cleanup() restores too, so a test that sets no answer, such as
    // qos2RefusedNamed, meets a broker that lets it in.
    Answer m_answer = Accept;
    int m_code = 0;
};

// The password is a fixed word because failureNamed searches errorString() for it. Changing it
// here without changing that check would leave the check looking for nothing.
MqttSecurity withUser(const QString &userName)
{
    MqttSecurity security;
    security.setUserName(userName);
    security.setPassword(QStringLiteral("secret"));
    return security;
}

} // namespace

// Lets the enum travel through QVariant, which the "cause" column and its QFETCH need. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(MqttSession::ConnectionError)

class TestMqttCauses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void failureNamed_data();
    void failureNamed();
    void qos2RefusedNamed();
    void clientIdStandsAlone_data();
    void clientIdStandsAlone();
    void warnedOncePerCause();

private:
    // Connects and waits for the attempt to fail; QTest checks.
    void connectAndFail(int port);

    // The process-wide session, not owned here. State left in it would reach the next test, which
    // is why cleanup() disconnects it and checks that no error remains.
    MqttSession *m_session = nullptr;
    AnsweringBroker m_broker;
};

// A failure here keeps QtTest from running the test functions, so they can rely on the broker's
// port being open.
void TestMqttCauses::initTestCase()
{
    m_session = MqttSession::getInstance();
    QVERIFY(m_broker.listen());
}

// Runs after every test function and every data row, failed ones included. Session and SDK
// settings are singletons, so what a row changed is put back here. The two checks at the end also
// show that disconnecting clears the cause and the text of the last failure.
void TestMqttCauses::cleanup()
{
    m_session->disconnectMqtt();
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttSecurity(MqttSecurity());
    sdk->setMqttConnectTimeout(0);
    sdk->setMqttQos(2);
    sdk->setMqttAutoReconnect(false);
    m_broker.setAnswer(AnsweringBroker::Accept);
    QCOMPARE(m_session->connectionError(), MqttSession::NoConnectionError);
    QCOMPARE(m_session->errorString(), QString());
}

// The spy exists before connectMqtt() is called, so an early break is counted as well. A failed
// check returns from this helper only, and the caller then goes on to its own comparisons.
void TestMqttCauses::connectAndFail(int port)
{
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    m_session->connectMqtt(QStringLiteral("127.0.0.1"), port, QString(), QString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
}

void TestMqttCauses::failureNamed_data()
{
    QTest::addColumn<int>("answer"); // AnsweringBroker::Answer; -1: nothing listens
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<MqttSession::ConnectionError>("cause");
    QTest::addColumn<QString>("text"); // %1: the broker's address

    // With -1 failureNamed takes a port from RefusingPort instead of the scripted broker's, and
    // leaves the broker's answer alone.
    QTest::newRow("nothing listens") << -1 << 0 << QString() << MqttSession::ConnectionRefused
                                     << "connection refused: nothing listens at %1";
    // The 300 ms in the expected text is the connect timeout failureNamed sets, so the two have to
    // change together.
    QTest::newRow("accepts TCP, never answers")
        << int(AnsweringBroker::Silent) << 0 << QString() << MqttSession::BrokerNotAnswering
        << "no answer from %1: it accepts the connection but does not answer as a broker (stopped or overloaded?) "
           "(no answer within 300 ms)";
    QTest::newRow("an HTTP server") << int(AnsweringBroker::Http) << 0 << QString() << MqttSession::NotAnMqttBroker
                                    << "not an MQTT broker at %1 (its answer is not MQTT); a WebSocket, HTTP or TLS "
                                       "port?";
    QTest::newRow("protocol version") << int(AnsweringBroker::Refuse) << 1 << QString()
                                      << MqttSession::ProtocolVersionRefused
                                      << "the broker at %1 refused MQTT 3.1.1 (unacceptable protocol version)";
    QTest::newRow("empty client id") << int(AnsweringBroker::Refuse) << 2 << QString() << MqttSession::ClientIdRefused
                                     << "the broker at %1 refuses empty client ids; set one "
                                        "(SdkSession::setMqttClientId)";
    QTest::newRow("unavailable") << int(AnsweringBroker::Refuse) << 3 << QString() << MqttSession::BrokerUnavailable
                                 << "the broker at %1 is unavailable (it refuses connections for now)";
    // Codes 4 and 5 each come twice, with a user name and without. The broker's answer is the
    // same, so the session has to choose between CredentialsRefused and CredentialsRequired by
    // what it sent itself.
    QTest::newRow("bad password") << int(AnsweringBroker::Refuse) << 4 << "teacher" << MqttSession::CredentialsRefused
                                  << "the broker at %1 refused the credentials (bad user name or password)";
    QTest::newRow("user not authorised") << int(AnsweringBroker::Refuse) << 5 << "teacher"
                                         << MqttSession::CredentialsRefused
                                         << "the broker at %1 refused the credentials (not authorised)";
    QTest::newRow("no credentials, code 4") << int(AnsweringBroker::Refuse) << 4 << QString()
                                            << MqttSession::CredentialsRequired
                                            << "the broker at %1 requires credentials and none were given (bad user "
                                               "name or password)";
    QTest::newRow("no credentials, code 5") << int(AnsweringBroker::Refuse) << 5 << QString()
                                            << MqttSession::CredentialsRequired
                                            << "the broker at %1 requires credentials and none were given (not "
                                               "authorised)";
}

void TestMqttCauses::failureNamed()
{
    QFETCH(int, answer);
    QFETCH(int, code);
    QFETCH(QString, userName);
    QFETCH(MqttSession::ConnectionError, cause);
    QFETCH(QString, text);
    SdkSession *sdk = SdkSession::getInstance();
    if (!userName.isEmpty())
        sdk->setMqttSecurity(withUser(userName));
    sdk->setMqttConnectTimeout(300);
    // Built for every row and kept until the function returns, though only the row with answer -1
    // connects to its port.
    const MosquittoLaunch::RefusingPort nothingListens;
    const int port = answer < 0 ? nothingListens.port() : m_broker.port();
    if (answer >= 0)
        m_broker.setAnswer(AnsweringBroker::Answer(answer), code);
    QList<MqttSession::ConnectionError> causeWhenReported;
    // Context object of the connection below. It is declared after causeWhenReported and so
    // destroyed before it, which ends the connection before the list the lambda writes to is gone.
    QObject listening;
    // Reads the cause at the moment state 0 is signalled. A session that set the cause only after
    // the signal would put a wrong value in the list, even if the later check of connectionError()
    // passed.
    connect(m_session, &MqttSession::stateChanged, &listening, [&causeWhenReported, this](int state) {
        if (state == 0)
            causeWhenReported << m_session->connectionError();
    });

    connectAndFail(port);
    QCOMPARE(causeWhenReported, (QList<MqttSession::ConnectionError>{cause}));
    QCOMPARE(m_session->connectionError(), cause);
    QCOMPARE(m_session->errorString(), text.arg(QStringLiteral("127.0.0.1:%1").arg(port)));
    QVERIFY(!m_session->errorString().contains(QLatin1String("secret")));
}

// The broker accepts the connection and answers the QoS 2 publish with
// PUBACK; at QoS 1 the same broker is fine.
void TestMqttCauses::qos2RefusedNamed()
{
    QVERIFY(connectSession(m_session, QStringLiteral("127.0.0.1"), m_broker.port()));
    QSignalSpy breaks(m_session, &MqttSession::connectBreak);
    // The connection is already accepted here, so the failure comes from the PUBACK to this
    // publication and not from the connection attempt.
    m_session->pushMessage(QStringLiteral("lumo/test/causes"), "exactly once?", MqttSession::QOS_HIGH, false);
    QTRY_COMPARE_WITH_TIMEOUT(breaks.count(), 1, Timeout);
    QCOMPARE(m_session->connectionError(), MqttSession::QosNotSupported);
    QCOMPARE(m_session->errorString(),
             QStringLiteral("the broker at 127.0.0.1:%1 does not support QoS 2 (exactly once); use QoS 1 "
                            "(SdkSession::setMqttQos(1))").arg(m_broker.port()));
}

void TestMqttCauses::clientIdStandsAlone_data()
{
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<bool>("persistent");
    // As mosquitto logs the connection and the subscription; empty: refused.
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("subscription");
    QTest::newRow("no id") << QString() << false << QString() << QString();
    // The expected pieces are the start of mosquitto's connection details, where c1 is a clean
    // session and c0 a kept one, and the client id with the subscription's QoS. The test appends
    // the topic to the latter.
    QTest::newRow("id, clean session") << "console-7" << false << "as console-7 (p2, c1" << "console-7 0 ";
    QTest::newRow("id, persistent session") << "console-8" << true << "as console-8 (p2, c0" << "console-8 1 ";
}

// A broker that refuses empty client ids takes one set by the application,
// and the id changes nothing else: clean session and subscriptions at QoS 0
// unless the session is persistent.
void TestMqttCauses::clientIdStandsAlone()
{
    QFETCH(QString, clientId);
    QFETCH(bool, persistent);
    QFETCH(QString, connection);
    QFETCH(QString, subscription);
    // Runs per row, so without mosquitto each row is reported as skipped and not as passed.
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    // The first option makes this mosquitto refuse empty ids. The log types have to include
    // subscribe, since the last check looks for that line.
    MosquittoBroker mosquitto({QStringLiteral("allow_zero_length_clientid false"), QStringLiteral("log_type error"),
                               QStringLiteral("log_type warning"), QStringLiteral("log_type notice"),
                               QStringLiteral("log_type information"), QStringLiteral("log_type subscribe")});
    QVERIFY2(mosquitto.start(), qPrintable(mosquitto.errorString()));
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttClientId(clientId);
    sdk->setMqttPersistentSession(persistent);
    // A guard, because a failing check returns early and cleanup() does not reset these two
    // settings.
    const auto restore = qScopeGuard([sdk] {
        sdk->setMqttClientId(QString());
        sdk->setMqttPersistentSession(false);
    });

    if (connection.isEmpty()) {
        connectAndFail(mosquitto.port());
        QCOMPARE(m_session->connectionError(), MqttSession::ClientIdRefused);
        QCOMPARE(m_session->errorString(),
                 QStringLiteral("the broker at 127.0.0.1:%1 refuses empty client ids; set one "
                                "(SdkSession::setMqttClientId)").arg(mosquitto.port()));
        return;
    }
    QVERIFY(connectSession(m_session, QStringLiteral("127.0.0.1"), mosquitto.port()));
    QVERIFY(subscribeAndProbe(m_session, QStringLiteral("lumo/test/causes/id")));
    QVERIFY2(mosquitto.log().contains(connection.toUtf8()), mosquitto.log().constData());
    // For console-7 the text looked for is "console-7 0 lumo/test/causes/id". The log is searched
    // after the probe, when connection and subscription are both done.
    QVERIFY2(mosquitto.log().contains((subscription + QStringLiteral("lumo/test/causes/id")).toUtf8()),
             mosquitto.log().constData());
}

// A reconnecting session meets the same cause on every attempt: one warning.
// After an accepted connection the same cause is news again.
void TestMqttCauses::warnedOncePerCause()
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttAutoReconnect(true);
    // Short delays, so that three failed attempts fit into the wait below.
    sdk->setMqttReconnectDelays(50, 100);
    m_broker.setAnswer(AnsweringBroker::Refuse, 3);
    LogCapture log;
    QSignalSpy states(m_session, &MqttSession::stateChanged);
    m_session->connectMqtt(QStringLiteral("127.0.0.1"), m_broker.port(), QString(), QString(), QString());
    // Each failed attempt ends in state 0, so three of them mean the refusal was met at least
    // three times while one warning is allowed.
    QTRY_VERIFY_WITH_TIMEOUT(intsOf(states).count(0) >= 3, Timeout);
    const QString warning = QStringLiteral("mqtt broker connection failed: the broker at 127.0.0.1:%1 is unavailable")
                                .arg(m_broker.port());
    QCOMPARE(log.count(warning), 1);

    // No new connectMqtt() call: the session's own next retry meets the changed answer and reaches
    // state 2.
    m_broker.setAnswer(AnsweringBroker::Accept);
    QTRY_VERIFY_WITH_TIMEOUT(intsOf(states).contains(2), Timeout);
    QCOMPARE(m_session->connectionError(), MqttSession::NoConnectionError);
    // The refusal is set before the connection is dropped. The other way round, the retry could be
    // accepted and no second warning would come.
    m_broker.setAnswer(AnsweringBroker::Refuse, 3);
    m_session->abandonConnection();
    QTRY_VERIFY_WITH_TIMEOUT(log.count(warning) == 2, Timeout);
    // cleanup() leaves the reconnect delays alone, so they are put back here.
    sdk->setMqttReconnectDelays(0, 0);
}

QTEST_GUILESS_MAIN(TestMqttCauses)
#include "tst_mqtt_causes.moc"
