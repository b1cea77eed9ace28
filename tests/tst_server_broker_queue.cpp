// The broker that lumo-server configures queues towards the service the
// in-flight requests of every engine: while the service is held up (a long
// statement, a busy machine), more than mosquitto's default of 1000 requests
// wait, and every one is answered once it goes on, none dropped; and the
// service answers them all, and delivers every chat, even when they ask it
// to send more than its MQTT client holds at once.
#include "sanitizedbuild.h"
#include "tst_engine_classroom.h"

#include "../tools/common/mosquittolaunch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// The child of `parent` whose command name starts with `name`, or 0.
qint64 childNamed(qint64 parent, const QByteArray &name)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &pid : children.readAll().split(' ')) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(name))
            return pid.toLongLong();
    }
    return 0;
}

} // namespace

class TestServerBrokerQueue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void requestsOfAHeldUpServiceAreAllAnswered_data();
    void requestsOfAHeldUpServiceAreAllAnswered();

private:
    QTemporaryDir m_data;
    QProcess m_server;
    int m_port = 0;
};

void TestServerBrokerQueue::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    m_port = MosquittoLaunch::freeLoopbackPort();
    QVERIFY(m_port > 0);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // No media: a private Janus would want PORT + 1 too, which another
    // process may hold.
    m_server.start(QStringLiteral(LUMO_SERVER_PATH),
                   {QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"), QString::number(m_port),
                    QStringLiteral("--no-media")});
    QByteArray output;
    const QDeadlineTimer deadline(15000);
    while (!output.contains("lumo-server ready")) {
        QVERIFY2(!deadline.hasExpired() && m_server.waitForReadyRead(int(deadline.remainingTime())),
                 output.constData());
        output += m_server.readAll();
    }
}

void TestServerBrokerQueue::cleanupTestCase()
{
    m_server.terminate();
    QVERIFY(m_server.waitForFinished(15000));
}

void TestServerBrokerQueue::requestsOfAHeldUpServiceAreAllAnswered_data()
{
    QTest::addColumn<bool>("together");
    // 10 x 128 answers; or with every chat also delivered to the 9 others,
    // 12,800 publications, more than the client's 10,000 outgoing at once.
    QTest::newRow("each in a room of its own") << false;
    QTest::newRow("all in one room") << true;
}

void TestServerBrokerQueue::requestsOfAHeldUpServiceAreAllAnswered()
{
    QFETCH(bool, together);
    // Under a sanitizer the service works through the 1,280 held requests
    // (and, together, 11,520 deliveries) too slowly for the engines' 10 s
    // answer timeout, a wall-clock bound; the plain build holds the test.
    if (SanitizedBuild)
        QSKIP("too slow under a sanitizer for the engines' answer timeout");
    const qint64 service = childNamed(m_server.processId(), "lumo-classroom");
    QVERIFY(service > 0);
    constexpr int Engines = 10;
    constexpr int EachSends = 128; // an engine's whole in-flight window
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(m_port);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const auto roomOf = [&](int console) {
        return (together ? std::string("queue-room") : "queue-room-" + std::to_string(console)) + tag.toStdString();
    };
    std::vector<std::unique_ptr<NetConsole>> consoles;
    for (int i = 0; i < Engines; ++i) {
        consoles.push_back(std::make_unique<NetConsole>(url));
        QVERIFY(!consoles.back()->logIn("queued-" + std::to_string(i) + tag.toStdString()).loginId.empty());
        QVERIFY(consoles.back()->join(roomOf(i)));
    }

    QCOMPARE(::kill(pid_t(service), SIGSTOP), 0);
    for (int c = 0; c < Engines; ++c) {
        for (int i = 0; i < EachSends; ++i) {
            std::string id;
            consoles[std::size_t(c)]->engine->sendGroupChatMsg(roomOf(c), rtc::CHAT_TYPE_TEXT, "waiting",
                                                               rtc::MSG_GROUP_SAVE_NONE, id, false);
        }
    }
    // Long enough for every request to reach the broker, and short beside
    // the engines' 10 s answer timeout, which all must be answered within.
    QThread::msleep(500);
    QCOMPARE(::kill(pid_t(service), SIGCONT), 0);

    for (auto &console : consoles) {
        QVERIFY(console->recorder.waitFor("onGroupChatMsgAck", EachSends, 12000));
        for (const Event &ack : console->recorder.events("onGroupChatMsgAck"))
            QVERIFY2(ack.arg<bool>(0), ack.arg<std::string>(1).c_str());
        if (together)
            QVERIFY(console->recorder.waitFor("onGroupChatMsg", (Engines - 1) * EachSends, 8000));
    }
}

QTEST_GUILESS_MAIN(TestServerBrokerQueue)
#include "tst_server_broker_queue.moc"
