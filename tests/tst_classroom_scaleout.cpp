// The classroom service scaled out: two lumo-classroomd instances over one
// PostgreSQL and a two-node RabbitMQ cluster, each instance on its own node
// and every engine given both nodes. An instance killed mid-lesson leaves
// its clients to the other without a message lost, doubled or out of order;
// a broker node killed mid-lesson sends its engines and its instance to the
// other node; an engine gone silent leaves its room.

#include "handengine.h"
#include "postgrescluster.h"
#include "rabbitmqnode.h"
#include "tst_engine_classroom.h"

#include <wirerecords.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// The lesson's messages travel the shortest way, so that they are still
// arriving when something is killed.
constexpr int LessonMessages = 12;
constexpr int PaceMs = 150;
// Above the engines' 10 s answer timeout: a shard moves in about 2 s here.
constexpr int RecoveryMs = 15000;
// How often engines tell the instances they are there.
constexpr int HeartbeatMs = 1000;

} // namespace

class TestClassroomScaleOut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void killedInstanceLosesNoMessage();
    void killedBrokerNodeMovesItsEngines();
    void silentSessionEnds();

private:
    bool startInstance(int index);
    // Engines on one node first, then the other.
    std::string engineUrl(int firstNode) const;
    // Which instance serves the engine that made this message id.
    int instanceServing(const std::string &msgId);
    // The shards each instance holds a lease on.
    QList<int> shardsHeld();
    // Runs `probe` on a connection to the district's database.
    template<typename Probe>
    void withDatabase(Probe probe);
    // The texts of one kind of message the console heard in the room, in
    // order of arrival.
    static QStringList heard(const NetConsole &console, const std::string &roomId);
    static void chat(NetConsole &from, const std::string &roomId, const QString &prefix);

    PostgresCluster m_postgres;
    RabbitMqNode m_nodes[2];
    ClassroomdProcess m_instances[2];
};

void TestClassroomScaleOut::initTestCase()
{
    if (const QString reason = RabbitMqNode::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the scale-out test needs a RabbitMQ cluster: ") + reason));
    if (PostgresCluster::binDirectory().isEmpty())
        QSKIP("the scale-out test needs PostgreSQL: initdb and postgres are not installed");
    QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
    const char *const names[] = {"lumoscale-a", "lumoscale-b"};
    for (int index = 0; index < 2; ++index) {
        RabbitMqNode &node = m_nodes[index];
        node.setName(QLatin1String(names[index]));
        if (index > 0) {
            node.shareEpmdOf(m_nodes[0]);
            node.joinAtStart(m_nodes[0]);
        }
        QVERIFY2(node.start(), qPrintable(node.errorString()));
    }
    // An MQTT client's QoS 1 subscriptions are a durable queue on the node
    // it first connected to; a client moving off a dead node could not
    // subscribe again while that queue has no live copy. A district mirrors
    // them to every node.
    QVERIFY2(m_nodes[0].control({QStringLiteral("set_policy"), QStringLiteral("--apply-to"), QStringLiteral("queues"),
                                 QStringLiteral("lumo-mqtt-mirrored"), QStringLiteral("^mqtt-subscription-"),
                                 QStringLiteral("{\"ha-mode\":\"all\"}")}),
             qPrintable(m_nodes[0].errorString()));
    for (int index : {0, 1}) {
        m_instances[index].setDatabase(m_postgres.url());
        QVERIFY(startInstance(index));
    }
    // The lessons start once each instance holds its half.
    QTRY_COMPARE_WITH_TIMEOUT(shardsHeld(), (QList<int>{rtc::net::ShardCount / 2, rtc::net::ShardCount / 2}),
                              RecoveryMs);
}

void TestClassroomScaleOut::cleanupTestCase()
{
    for (ClassroomdProcess &instance : m_instances)
        instance.kill();
}

// What the instances said, when a test failed.
void TestClassroomScaleOut::cleanup()
{
    if (!QTest::currentTestFailed())
        return;
    for (ClassroomdProcess &instance : m_instances)
        qWarning().noquote() << "-- an instance's log:\n" << QString::fromUtf8(instance.output().right(6000));
    for (const RabbitMqNode &node : m_nodes)
        qWarning().noquote() << "-- a broker node's log:\n" << QString::fromUtf8(node.recentLog());
}

bool TestClassroomScaleOut::startInstance(int index)
{
    ClassroomdProcess &instance = m_instances[index];
    // Each instance on its own node first, then the other.
    const RabbitMqNode &other = m_nodes[1 - index];
    const bool started = instance.start(m_nodes[index].host(), m_nodes[index].port(),
                                        {QStringLiteral("--brokers"),
                                         QStringLiteral("%1:%2,%3:%4")
                                             .arg(m_nodes[index].host())
                                             .arg(m_nodes[index].port())
                                             .arg(other.host())
                                             .arg(other.port()),
                                         QStringLiteral("--scale-out"), QStringLiteral("--client-id"),
                                         QStringLiteral("lumo-classroomd-%1").arg(index),
                                         QStringLiteral("--shard-lease-ms"), QStringLiteral("1500"),
                                         QStringLiteral("--session-heartbeat-ms"), QString::number(HeartbeatMs)});
    if (!started)
        qWarning().noquote() << instance.errorString();
    return started;
}

std::string TestClassroomScaleOut::engineUrl(int firstNode) const
{
    const RabbitMqNode &first = m_nodes[firstNode];
    const RabbitMqNode &second = m_nodes[1 - firstNode];
    return QStringLiteral("mqtt://%1:%2,%3:%4")
        .arg(first.host())
        .arg(first.port())
        .arg(second.host())
        .arg(second.port())
        .toStdString();
}

template<typename Probe>
void TestClassroomScaleOut::withDatabase(Probe probe)
{
    const QUrl url(m_postgres.url());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("scaleout-probe"));
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
        if (db.open()) {
            QSqlQuery query(db);
            probe(query);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("scaleout-probe"));
}

int TestClassroomScaleOut::instanceServing(const std::string &msgId)
{
    // Message ids are "msg-" + the client id's digits + "-" + a counter.
    const QString digits = QString::fromStdString(msgId).section(QLatin1Char('-'), 1, 1);
    const int shard = rtc::net::shardOf(QStringLiteral("lumo-") + digits);
    int owner = -1;
    withDatabase([&](QSqlQuery &query) {
        query.prepare(QStringLiteral("SELECT owner FROM shard_leases WHERE shard = ?"));
        query.addBindValue(shard);
        if (query.exec() && query.next())
            owner = query.value(0).toString().section(QLatin1Char('-'), -1).toInt();
    });
    return owner;
}

QList<int> TestClassroomScaleOut::shardsHeld()
{
    QList<int> held{0, 0};
    withDatabase([&](QSqlQuery &query) {
        if (!query.exec(QStringLiteral("SELECT owner, COUNT(*) FROM shard_leases WHERE owner IS NOT NULL GROUP BY owner")))
            return;
        while (query.next()) {
            const int index = query.value(0).toString().section(QLatin1Char('-'), -1).toInt();
            if (index == 0 || index == 1)
                held[index] = query.value(1).toInt();
        }
    });
    return held;
}

QStringList TestClassroomScaleOut::heard(const NetConsole &console, const std::string &roomId)
{
    QStringList texts;
    for (const Event &event : console.recorder.events("onGroupChatMsg")) {
        if (event.arg<std::string>(0) == roomId)
            texts << QString::fromStdString(event.arg<rtc::MsgInfo>(1).content);
    }
    return texts;
}

void TestClassroomScaleOut::chat(NetConsole &from, const std::string &roomId, const QString &prefix)
{
    for (int i = 0; i < LessonMessages; ++i) {
        std::string msgId;
        from.engine->sendGroupChatMsg(roomId, rtc::CHAT_TYPE_TEXT, QStringLiteral("%1 %2").arg(prefix).arg(i).toStdString(),
                                      rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
        QTest::qWait(PaceMs);
    }
}

void TestClassroomScaleOut::killedInstanceLosesNoMessage()
{
    NetConsole teacher(engineUrl(0));
    NetConsole student(engineUrl(1));
    QVERIFY(!teacher.logIn("tess").loginId.empty());
    QVERIFY(!student.logIn("stan").loginId.empty());
    QVERIFY(teacher.join("room-scale"));
    QVERIFY(student.join("room-scale"));

    std::string firstId;
    teacher.engine->sendGroupChatMsg("room-scale", rtc::CHAT_TYPE_TEXT, "hello", rtc::MSG_GROUP_SAVE_ALWAYS, firstId,
                                     false);
    QTRY_COMPARE_WITH_TIMEOUT(heard(student, "room-scale"), QStringList{QStringLiteral("hello")}, 5000);
    // The teacher's own instance goes: its requests have to move.
    const int serving = instanceServing(firstId);
    QVERIFY2(serving == 0 || serving == 1, "no instance holds the teacher's shard");
    m_instances[serving].kill();
    chat(teacher, "room-scale", QStringLiteral("line"));

    QStringList expected{QStringLiteral("hello")};
    for (int i = 0; i < LessonMessages; ++i)
        expected << QStringLiteral("line %1").arg(i);
    QTRY_COMPARE_WITH_TIMEOUT(heard(student, "room-scale").size(), expected.size(), RecoveryMs);
    QTest::qWait(500); // a copy delivered twice would arrive by now
    // A request lost with the instance comes again after those the engine
    // sent once the shard had moved; the instance taking over puts it back
    // in its place: every line once, in the order said.
    QCOMPARE(heard(student, "room-scale"), expected);
    QTRY_COMPARE_WITH_TIMEOUT(int(teacher.recorder.count("onGroupChatMsgAck")), LessonMessages + 1, RecoveryMs);
    for (const Event &ack : teacher.recorder.events("onGroupChatMsgAck"))
        QVERIFY2(ack.arg<bool>(0), ack.arg<std::string>(1).c_str());
    QCOMPARE(int(teacher.recorder.count("onDisconnect")), 0);

    // Stored once each.
    std::string cursor;
    student.engine->getSaveGroupChatMsg("room-scale", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    QVERIFY(student.recorder.waitFor("onGroupChatSaveCallback"));
    QCOMPARE(student.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0).count,
             LessonMessages + 1);
    QVERIFY(startInstance(serving));
}

void TestClassroomScaleOut::killedBrokerNodeMovesItsEngines()
{
    NetConsole teacher(engineUrl(0));
    NetConsole student(engineUrl(1));
    QVERIFY(!teacher.logIn("tina").loginId.empty());
    QVERIFY(!student.logIn("saul").loginId.empty());
    QVERIFY(teacher.join("room-node"));
    QVERIFY(student.join("room-node"));
    std::string msgId;
    teacher.engine->sendGroupChatMsg("room-node", rtc::CHAT_TYPE_TEXT, "before", rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                     false);
    QTRY_COMPARE_WITH_TIMEOUT(heard(student, "room-node"), QStringList{QStringLiteral("before")}, 5000);

    // Node B carries the student and the second instance.
    m_nodes[1].stop();
    QVERIFY(student.recorder.waitFor("onDisconnect", 1, 5000));
    QVERIFY(student.recorder.waitFor("onJoinRoomCallBack", 2, RecoveryMs));
    QVERIFY(student.recorder.events("onJoinRoomCallBack").at(1).arg<bool>(1));

    teacher.engine->sendGroupChatMsg("room-node", rtc::CHAT_TYPE_TEXT, "after", rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                     false);
    QTRY_VERIFY_WITH_TIMEOUT(heard(student, "room-node").contains(QStringLiteral("after")), RecoveryMs);
    student.engine->sendGroupChatMsg("room-node", rtc::CHAT_TYPE_TEXT, "back", rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                     false);
    QTRY_VERIFY_WITH_TIMEOUT(heard(teacher, "room-node").contains(QStringLiteral("back")), RecoveryMs);
    QCOMPARE(heard(student, "room-node").count(QStringLiteral("after")), 1);
    QCOMPARE(int(teacher.recorder.count("onDisconnect")), 0);
    // The instance of node B moved to node A and serves its half again.
    QTRY_COMPARE_WITH_TIMEOUT(shardsHeld(), (QList<int>{rtc::net::ShardCount / 2, rtc::net::ShardCount / 2}),
                              RecoveryMs);
}

// An engine that goes silent without a will reaching an instance (it died
// while no instance read its shard) leaves its room after three heartbeats;
// the engines that beat stay.
void TestClassroomScaleOut::silentSessionEnds()
{
    NetConsole teacher(engineUrl(0));
    QVERIFY(!teacher.logIn("tom").loginId.empty());
    QVERIFY(teacher.join("room-silent"));
    HandEngine ghost;
    QVERIFY(ghost.connectToBroker(m_nodes[0].host(), m_nodes[0].port()));
    QVERIFY(ghost.enter(1, "gus", "room-silent"));
    QVERIFY(teacher.recorder.waitFor("onUserIn"));

    QVERIFY(teacher.recorder.waitFor("onUserOut", 1, RecoveryMs));
    const Event out = teacher.recorder.events("onUserOut").at(0);
    QCOMPARE(out.arg<rtc::GroupUserInfo>(1).userId, std::string("gus"));
    QCOMPARE(out.arg<rtc::EOffReason>(2), rtc::OFF_REASON_TIMEOUT);
    QCOMPARE(ghost.request(QStringLiteral("ping")).value("error").toString(),
             QStringLiteral("no session: say hello first"));
    std::string msgId;
    teacher.engine->sendGroupChatMsg("room-silent", rtc::CHAT_TYPE_TEXT, "still here", rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                     false);
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck"));
    QVERIFY(teacher.recorder.events("onGroupChatMsgAck").at(0).arg<bool>(0));
}

QTEST_GUILESS_MAIN(TestClassroomScaleOut)
#include "tst_classroom_scaleout.moc"
