// lumo-server: one command starts a private broker and the classroom
// service with generated configurations; engines hold a lesson through it,
// its ACL keeps a bare client from other engines' topics, SIGTERM stops both
// children, and what was stored is there after a new start. With media it
// also runs a private Janus, started again when it ends, stopped with the
// others. Told so, it uses an existing broker and database instead, and
// leaves that broker running when it stops.

#include "mqttpeer.h"
#include "tst_engine_classroom.h"

#include "../tools/common/januslaunch.h"
#include "../tools/common/mosquittolaunch.h"

#include <wirerecords.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>

class TestClassroomServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lessonThroughOneCommand();
    void storedMessagesOutliveARestart();
    void privateMediaServerLivesWithIt();
    void existingBrokerAndDatabase();
    void brokerMayOpenAsManyFilesAsAllowed();
    void turnRelayReachesTheMediaServer_data();
    void turnRelayReachesTheMediaServer();
    void refusesAnUnusableBroker_data();
    void refusesAnUnusableBroker();

private:
    // turnPassword: LUMO_SERVER_TURN_PASSWORD for the server, unless empty.
    bool startServer(const QStringList &media = {QStringLiteral("--no-media")}, const QString &turnPassword = {});
    bool stopServer();
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }

    QTemporaryDir m_data;
    QProcess m_server;
    int m_port = 0;
    std::string m_storedId;
};

void TestClassroomServer::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    m_port = MosquittoLaunch::freeLoopbackPort();
    QVERIFY(m_port > 0);
}

bool TestClassroomServer::startServer(const QStringList &media, const QString &turnPassword)
{
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LUMO_SERVER_TURN_PASSWORD"));
    if (!turnPassword.isEmpty())
        environment.insert(QStringLiteral("LUMO_SERVER_TURN_PASSWORD"), turnPassword);
    m_server.setProcessEnvironment(environment);
    m_server.start(QStringLiteral(LUMO_SERVER_PATH),
                   QStringList{QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"), QString::number(m_port)}
                       + media);
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains("lumo-server ready")) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning() << output + m_server.readAll();
            return false;
        }
        output += m_server.readAll();
    }
    return output.contains(QByteArray("mqtt://127.0.0.1:") + QByteArray::number(m_port));
}

bool TestClassroomServer::stopServer()
{
    m_server.terminate();
    return m_server.waitForFinished(15000) && m_server.exitStatus() == QProcess::NormalExit
        && m_server.exitCode() == 0;
}

void TestClassroomServer::lessonThroughOneCommand()
{
    QVERIFY(startServer());
    NetConsole teacher(url());
    NetConsole student(url());
    QVERIFY(!teacher.logIn("mira").loginId.empty());
    QVERIFY(!student.logIn("noah").loginId.empty());
    QVERIFY(teacher.join("room-m"));
    QVERIFY(student.join("room-m"));
    teacher.engine->sendGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, "welcome", rtc::MSG_GROUP_SAVE_ALWAYS,
                                     m_storedId, false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(student.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).content, std::string("welcome"));

    // A bare client reads nothing of the engines' traffic and cannot
    // speak for the service.
    MqttPeer spy;
    QVERIFY(spy.connectToBroker(QStringLiteral("127.0.0.1"), m_port));
    QVERIFY(spy.subscribe(QStringLiteral("lumo/v1/client/#")));
    QVERIFY(spy.subscribe(QStringLiteral("lumo/v1/service/#")));
    QVERIFY(spy.publish(QStringLiteral("lumo/v1/client/anyone"), "forged", 1));
    teacher.engine->sendGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, "again", rtc::MSG_GROUP_SAVE_NONE, m_storedId,
                                     false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg", 2));
    rtc::net::flush(student.engine.get(), 5000);
    QCOMPARE(spy.messages().size(), 0);

    teacher.drop();
    student.drop();
    QVERIFY(stopServer());
    // Both children are gone: nothing listens on the port any more.
    QVERIFY(!MosquittoLaunch::acceptsConnections(m_port));
}

void TestClassroomServer::storedMessagesOutliveARestart()
{
    QVERIFY(startServer());
    NetConsole teacher(url());
    QVERIFY(!teacher.logIn("mira").loginId.empty());
    QVERIFY(teacher.join("room-m"));
    std::string cursor;
    teacher.engine->getSaveGroupChatMsg("room-m", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback"));
    const auto page = teacher.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(page.count, 1);
    QCOMPARE(page.msgs.front().content, std::string("welcome"));
    teacher.drop();
    QVERIFY(stopServer());
}

// No engine publishes here (the media itself is tst_net_media's): Janus
// serves its API, comes back after a crash and ends with lumo-server.
void TestClassroomServer::privateMediaServerLivesWithIt()
{
    if (JanusLaunch::executable().isEmpty() || JanusLaunch::moduleDirectory().isEmpty())
        QSKIP("janus is not installed");
    const int janusPort = MosquittoLaunch::freeLoopbackPort();
    const int rtpLow = 30000 + int(QCoreApplication::applicationPid() % 500) * 20;
    QVERIFY(startServer({QStringLiteral("--janus-port"), QString::number(janusPort), QStringLiteral("--rtp-ports"),
                         QStringLiteral("%1-%2").arg(rtpLow).arg(rtpLow + 19), QStringLiteral("--media-address"),
                         QStringLiteral("127.0.0.1")}));
    QVERIFY(MosquittoLaunch::acceptsConnections(janusPort));
    const QString janusDir = m_data.filePath(QStringLiteral("janus"));
    QVERIFY(QFile::exists(janusDir + QStringLiteral("/plugins/libjanus_videoroom.so")));
    QVERIFY(!QFile::exists(janusDir + QStringLiteral("/plugins/libjanus_textroom.so")));

    // A crashed media server is started again.
    QFile pidFile(janusDir + QStringLiteral("/janus.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const qint64 pid = pidFile.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!MosquittoLaunch::acceptsConnections(janusPort), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(MosquittoLaunch::acceptsConnections(janusPort), 10000);

    QVERIFY(stopServer());
    QVERIFY(!MosquittoLaunch::acceptsConnections(janusPort));
    QVERIFY(!MosquittoLaunch::acceptsConnections(m_port));
}

void TestClassroomServer::existingBrokerAndDatabase()
{
    MosquittoBroker broker;
    QVERIFY(broker.start());
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    const QString database = elsewhere.filePath(QStringLiteral("lessons.db"));
    const QString address = QStringLiteral("%1:%2").arg(broker.host()).arg(broker.port());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(LUMO_SERVER_PATH),
                 {QStringLiteral("--data"), data.path(), QStringLiteral("--no-media"), QStringLiteral("--broker"),
                  QStringLiteral("mqtt://") + address, QStringLiteral("--database"), database});
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += server.readAll()).contains("lumo-server ready"), output.constData(), 15000);
    QVERIFY2(output.contains("engines connect to mqtt://" + address.toUtf8()), output.constData());
    // No private broker: nothing of one was written.
    QVERIFY(!QFile::exists(data.filePath(QStringLiteral("mosquitto.conf"))));

    {
        NetConsole teacher("mqtt://" + address.toStdString());
        QVERIFY(!teacher.logIn("mira").loginId.empty());
        QVERIFY(teacher.join("room-x"));
        std::string id;
        teacher.engine->sendGroupChatMsg("room-x", rtc::CHAT_TYPE_TEXT, "kept", rtc::MSG_GROUP_SAVE_ALWAYS, id, false);
        QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck"));
        teacher.drop();
    }
    server.terminate();
    QVERIFY(server.waitForFinished(15000));
    QCOMPARE(server.exitCode(), 0);
    QVERIFY(QFile::exists(database));
    QVERIFY(!QFile::exists(data.filePath(QStringLiteral("classroom.db"))));
    // The broker is not lumo-server's to stop.
    QVERIFY(MosquittoLaunch::acceptsConnections(broker.port()));
}

void TestClassroomServer::turnRelayReachesTheMediaServer_data()
{
    QTest::addColumn<QString>("relay");
    QTest::addColumn<QString>("passwordVariable");
    QTest::newRow("password in the URL") << "turn://lumo:relay-secret@127.0.0.1:3479" << QString();
    // Off the command line, which every user of the machine can read.
    QTest::newRow("password from the environment") << "turn://lumo@127.0.0.1:3479" << "relay-secret";
}

// The relay goes into the private Janus's configuration, which Janus
// still starts with; a relay that is not a turn:// URL is refused.
void TestClassroomServer::turnRelayReachesTheMediaServer()
{
    QFETCH(QString, relay);
    QFETCH(QString, passwordVariable);
    if (JanusLaunch::executable().isEmpty() || JanusLaunch::moduleDirectory().isEmpty())
        QSKIP("janus is not installed");
    QProcess refused;
    refused.start(QStringLiteral(LUMO_SERVER_PATH), {QStringLiteral("--data"), m_data.path(), QStringLiteral("--turn"),
                                                     QStringLiteral("stun://127.0.0.1:3478")});
    QVERIFY(refused.waitForFinished(10000));
    QCOMPARE(refused.exitCode(), 2);

    const int janusPort = MosquittoLaunch::freeLoopbackPort();
    const int rtpLow = 40000 + int(QCoreApplication::applicationPid() % 500) * 20;
    QVERIFY(startServer({QStringLiteral("--janus-port"), QString::number(janusPort), QStringLiteral("--rtp-ports"),
                         QStringLiteral("%1-%2").arg(rtpLow).arg(rtpLow + 19), QStringLiteral("--media-address"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("--turn"), relay},
                        passwordVariable));
    QVERIFY(MosquittoLaunch::acceptsConnections(janusPort));
    QFile config(m_data.filePath(QStringLiteral("janus/janus.jcfg")));
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray text = config.readAll();
    for (const char *line : {"turn_server = \"127.0.0.1\"", "turn_port = 3479", "turn_type = \"udp\"",
                             "turn_user = \"lumo\"", "turn_pwd = \"relay-secret\""})
        QVERIFY2(text.contains(line), text.constData());
    // It holds the relay's password: for the owner's eyes only.
    QCOMPARE(config.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QVERIFY(stopServer());
}

namespace {

// The soft and hard limits on open files of a process, from /proc.
QByteArrayList fileLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            return line.mid(int(qstrlen("Max open files"))).simplified().split(' ').mid(0, 2);
    }
    return {};
}

// The process ids of a process's children.
QList<qint64> childrenOf(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().simplified().split(' '))
            pids << child.toLongLong();
    }
    return pids;
}

} // namespace

// A broker of a thousand engines holds a thousand sockets: lumo-server
// lifts the soft limit it was started with to the hard one, for the broker
// it starts too.
void TestClassroomServer::brokerMayOpenAsManyFilesAsAllowed()
{
    rlimit files{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max <= 256)
        QSKIP("the hard limit on open files leaves nothing to lift");
    const rlimit started = files;
    files.rlim_cur = 256;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &files), 0);
    const bool running = startServer();
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &started), 0);
    QVERIFY(running);
    const QList<qint64> children = childrenOf(m_server.processId());
    QVERIFY(!children.isEmpty());
    for (const qint64 child : children) {
        const QByteArrayList limits = fileLimits(child);
        QCOMPARE(limits.size(), 2);
        QCOMPARE(limits.at(0), limits.at(1));
    }
    QVERIFY(stopServer());
}

void TestClassroomServer::refusesAnUnusableBroker_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("no scheme") << "127.0.0.1:1883";
    QTest::newRow("another scheme") << "http://127.0.0.1:1883";
    QTest::newRow("no host") << "mqtt://:1883";
    QTest::newRow("a path") << "mqtt://127.0.0.1:1883/x";
}

void TestClassroomServer::refusesAnUnusableBroker()
{
    QFETCH(QString, url);
    QTemporaryDir data;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(LUMO_SERVER_PATH),
                 {QStringLiteral("--data"), data.path(), QStringLiteral("--no-media"), QStringLiteral("--broker"), url});
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitCode(), 2);
    QVERIFY2(server.readAll().contains("--broker needs"), qPrintable(url));
}

QTEST_GUILESS_MAIN(TestClassroomServer)
#include "tst_classroom_server.moc"
