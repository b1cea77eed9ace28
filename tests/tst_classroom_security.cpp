// Engines reach the classroom service through a guarded broker: with broker
// credentials in the engine address (a password, or a token given as the
// password), and over TLS with mqtts:// and a test authority made with
// openssl, also through LUMO_ENGINE in a console's environment. Wrong
// credentials and an unknown authority are refused.

#include "testpki.h"
#include "tst_e2e_process.h"
#include "tst_engine_classroom.h"

#include "../tools/common/mosquittolaunch.h"

#include <sdkuser.h>

#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

const QString ServiceUser = QStringLiteral("classroomd");
const QString ServicePassword = QStringLiteral("service-secret");
const char ServicePasswordVariable[] = "LUMO_TEST_CLASSROOMD_PASSWORD";
const QString Teacher = QStringLiteral("ada");
// Characters that the address must carry percent-encoded.
const QString TeacherPassword = QStringLiteral("p@ss:w/rd?");
const QString TokenUser = QStringLiteral("token");
const QString Token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZGEifQ.c2lnbmVk-_x==");

std::string address(const QString &scheme, int port, const QString &user = QString(),
                    const QString &password = QString(), const QString &ca = QString())
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port);
    url.setUserName(user);
    url.setPassword(password);
    if (!ca.isEmpty())
        url.setQuery(QStringLiteral("ca=") + ca);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

class TestClassroomSecurity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void brokerCredentials_data();
    void brokerCredentials();
    void lessonOverTls();
    void unknownAuthorityIsRefused();
    void consoleOnMqttsFromTheEnvironment();

private:
    // Connects an engine; its connect result.
    static bool connects(NetConsole &console, std::string *error = nullptr);

    TestPki m_pki;
    TestPki m_stranger;
    std::unique_ptr<MosquittoBroker> m_locked;
    std::unique_ptr<MosquittoBroker> m_tls;
    int m_plainPort = 0; // the TLS broker's plain listener, for the service
    ClassroomdProcess m_lockedService;
    ClassroomdProcess m_tlsService;
};

void TestClassroomSecurity::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty() || MosquittoBroker::passwordToolExecutable().isEmpty())
        QSKIP("mosquitto and mosquitto_passwd are needed");
    if (TestPki::opensslExecutable().isEmpty())
        QSKIP("openssl is not installed: no certificates can be made for the TLS broker");
    QVERIFY2(m_pki.createAuthority(QStringLiteral("Lumo classroom test authority")), qPrintable(m_pki.errorString()));
    QVERIFY2(m_pki.issue(QStringLiteral("broker"), {QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")}),
             qPrintable(m_pki.errorString()));
    QVERIFY2(m_stranger.createAuthority(QStringLiteral("Stranger authority")), qPrintable(m_stranger.errorString()));

    // A broker for accounts only, the service's among them.
    QString error;
    const QString passwords = m_pki.filePath(QStringLiteral("passwords"));
    QVERIFY2(MosquittoBroker::writePasswordFile(
                 passwords, {{ServiceUser, ServicePassword}, {Teacher, TeacherPassword}, {TokenUser, Token}}, &error),
             qPrintable(error));
    m_locked = std::make_unique<MosquittoBroker>(QStringList{QStringLiteral("allow_anonymous false"),
                                                             QStringLiteral("password_file ") + passwords,
                                                             QStringLiteral("set_tcp_nodelay true")});
    QVERIFY2(m_locked->start(), qPrintable(m_locked->errorString()));
    qputenv(ServicePasswordVariable, ServicePassword.toUtf8());
    QVERIFY2(m_lockedService.start(m_locked->host(), m_locked->port(),
                                   {QStringLiteral("--user"), ServiceUser, QStringLiteral("--password-env"),
                                    QLatin1String(ServicePasswordVariable)}),
             qPrintable(m_lockedService.errorString()));

    // A broker whose main listener speaks TLS only; the service comes in
    // through a plain listener of its own.
    m_plainPort = MosquittoLaunch::freeLoopbackPort();
    m_tls = std::make_unique<MosquittoBroker>(QStringList{
        QStringLiteral("cafile ") + m_pki.caFile(), QStringLiteral("certfile ") + m_pki.certificateFile("broker"),
        QStringLiteral("keyfile ") + m_pki.keyFile("broker"), QStringLiteral("set_tcp_nodelay true"),
        QStringLiteral("listener %1 127.0.0.1").arg(m_plainPort), QStringLiteral("set_tcp_nodelay true")});
    QVERIFY2(m_tls->start(), qPrintable(m_tls->errorString()));
    QVERIFY2(m_tlsService.start(m_tls->host(), m_plainPort), qPrintable(m_tlsService.errorString()));
}

bool TestClassroomSecurity::connects(NetConsole &console, std::string *error)
{
    console.engine->startConnect();
    if (!console.recorder.waitFor("onConnectResult"))
        return false;
    const Event result = console.recorder.events("onConnectResult").at(0);
    if (error)
        *error = result.arg<std::string>(1);
    return result.arg<bool>(0);
}

void TestClassroomSecurity::brokerCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("password") << Teacher << TeacherPassword << true;
    QTest::newRow("token as the password") << TokenUser << Token << true;
    QTest::newRow("wrong password") << Teacher << QStringLiteral("guess") << false;
    QTest::newRow("no credentials") << QString() << QString() << false;
}

void TestClassroomSecurity::brokerCredentials()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    NetConsole console(address(QStringLiteral("mqtt"), m_locked->port(), user, password));
    QVERIFY(console.engine);
    std::string error;
    QCOMPARE(connects(console, &error), accepted);
    if (!accepted) {
        QVERIFY2(error == "BadUsernameOrPassword" || error == "NotAuthorized", error.c_str());
        return;
    }
    QVERIFY(!console.logIn("ada").loginId.empty());
    QVERIFY(console.join("room-locked"));
}

void TestClassroomSecurity::lessonOverTls()
{
    const std::string url = address(QStringLiteral("mqtts"), m_tls->port(), QString(), QString(), m_pki.caFile());
    NetConsole teacher(url);
    NetConsole student(url);
    QVERIFY(connects(teacher));
    QVERIFY(!teacher.logIn("tls-teacher").loginId.empty());
    QVERIFY(!student.logIn("tls-student").loginId.empty());
    QVERIFY(teacher.join("room-tls"));
    QVERIFY(student.join("room-tls"));
    std::string msgId;
    teacher.engine->sendGroupChatMsg("room-tls", rtc::CHAT_TYPE_TEXT, "over TLS", rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                     false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(student.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).content, std::string("over TLS"));
}

void TestClassroomSecurity::unknownAuthorityIsRefused()
{
    NetConsole console(address(QStringLiteral("mqtts"), m_tls->port(), QString(), QString(), m_stranger.caFile()));
    QVERIFY(console.engine);
    QVERIFY(!connects(console));
}

// The SDK's engine chosen by LUMO_ENGINE, with an mqtts:// address.
void TestClassroomSecurity::consoleOnMqttsFromTheEnvironment()
{
#ifndef LUMO_CONSOLE_PATH
    QSKIP("the tools are not built (LUMO_BUILD_TOOLS is off)");
#else
    const std::string url = address(QStringLiteral("mqtts"), m_tls->port(), QString(), QString(), m_pki.caFile());
    qputenv("LUMO_ENGINE", QByteArray::fromStdString(url));
    ChildProcess console(QStringLiteral(LUMO_CONSOLE_PATH));
    qunsetenv("LUMO_ENGINE");
    NetConsole student(url);
    QVERIFY(!student.logIn("env-student").loginId.empty());
    const Sdk::User record(QStringLiteral("env-student"), 0, QStringLiteral("Bo"), false, true, false, false, false,
                           false, false);
    QVERIFY(student.join("env-room_video", record.toJson().toStdString()));

    QVERIFY(console.start({QStringLiteral("shell")}));
    console.write("connect\nlogin env-teacher Ada\njoin env-room\nsay hello over TLS\nleave\nlogout\nquit\n");
    console.closeInput();
    QVERIFY(console.waitForExit());
    QVERIFY2(console.exitCode() == 0, tail(console.output()).constData());
    QVERIFY2(console.output().contains("list of 2: Bo, Ada"), tail(console.output()).constData());
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(student.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).content,
             std::string("hello over TLS"));
#endif
}

QTEST_GUILESS_MAIN(TestClassroomSecurity)
#include "tst_classroom_security.moc"
