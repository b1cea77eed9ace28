// The classroom service's limits other than the message size, each on a
// service of its own started with that one limit set low: engines served
// at once, rooms, members of a room, stored messages of a room and requests
// of an engine per second. A request over a limit gets an error answer and
// the service goes on serving.

#include "tst_engine_classroom.h"

#include <QtTest>

#include <algorithm>
#include <memory>

class TestClassroomLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void clientsBeyondTheLimitAreRefused();
    void roomsBeyondTheLimitAreRefused();
    void aFullRoomRefusesTheNextMember();
    void storedMessagesPerRoomKeepTheNewest_data();
    void storedMessagesPerRoomKeepTheNewest();
    void requestsBeyondTheRateAreRefused();

private:
    bool startService(const QString &option, int value);
    std::unique_ptr<NetConsole> console();

    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    std::unique_ptr<ClassroomdProcess> m_service;
};

void TestClassroomLimits::initTestCase()
{
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
}

void TestClassroomLimits::init()
{
    m_service = std::make_unique<ClassroomdProcess>();
}

void TestClassroomLimits::cleanup()
{
    if (m_service)
        QVERIFY(m_service->terminate());
    m_service.reset();
}

bool TestClassroomLimits::startService(const QString &option, int value)
{
    return m_service->start(m_broker.host(), m_broker.port(), {QLatin1String("--") + option, QString::number(value)});
}

std::unique_ptr<NetConsole> TestClassroomLimits::console()
{
    return std::make_unique<NetConsole>("mqtt://127.0.0.1:" + std::to_string(m_broker.port()));
}

void TestClassroomLimits::clientsBeyondTheLimitAreRefused()
{
    QVERIFY2(startService(QStringLiteral("max-clients"), 2), qPrintable(m_service->errorString()));
    auto first = console();
    auto second = console();
    auto third = console();
    QVERIFY(!first->logIn("c1").loginId.empty());
    QVERIFY(!second->logIn("c2").loginId.empty());
    third->engine->startConnect();
    QVERIFY(third->recorder.waitFor("onConnectResult"));
    const Event refused = third->recorder.events("onConnectResult").at(0);
    QCOMPARE(refused.arg<bool>(0), false);
    QCOMPARE(refused.arg<std::string>(1), std::string("too many clients"));

    // A place that becomes free is given to the next engine.
    first->drop();
    auto fourth = console();
    QTRY_VERIFY_WITH_TIMEOUT(!fourth->logIn("c4").loginId.empty(), 10000);
}

void TestClassroomLimits::roomsBeyondTheLimitAreRefused()
{
    QVERIFY2(startService(QStringLiteral("max-rooms"), 2), qPrintable(m_service->errorString()));
    auto teacher = console();
    auto other = console();
    QVERIFY(!teacher->logIn("r1").loginId.empty());
    QVERIFY(!other->logIn("r2").loginId.empty());
    QVERIFY(teacher->join("room-1"));
    QVERIFY(teacher->join("room-2"));
    // Joining a room that exists is no new room.
    QVERIFY(other->join("room-2"));
    QVERIFY(!other->join("room-3"));
    QCOMPARE(other->recorder.events("onJoinRoomCallBack").back().arg<std::string>(2), std::string("too many rooms"));

    // A room that empties is gone, and its place is free again.
    QVERIFY(teacher->leave("room-1"));
    QVERIFY(other->join("room-3"));
}

void TestClassroomLimits::aFullRoomRefusesTheNextMember()
{
    QVERIFY2(startService(QStringLiteral("max-members"), 2), qPrintable(m_service->errorString()));
    auto a = console();
    auto b = console();
    auto c = console();
    QVERIFY(!a->logIn("m1").loginId.empty());
    QVERIFY(!b->logIn("m2").loginId.empty());
    QVERIFY(!c->logIn("m3").loginId.empty());
    QVERIFY(a->join("room-m"));
    QVERIFY(b->join("room-m"));
    QVERIFY(!c->join("room-m"));
    QCOMPARE(c->recorder.events("onJoinRoomCallBack").back().arg<std::string>(2), std::string("room full"));
    // A member joining again keeps its place.
    QVERIFY(b->join("room-m"));
    QVERIFY(b->leave("room-m"));
    QVERIFY(c->join("room-m"));
}

void TestClassroomLimits::storedMessagesPerRoomKeepTheNewest_data()
{
    QTest::addColumn<bool>("group");
    QTest::newRow("room chat") << true;
    QTest::newRow("private chat") << false;
}

// Each room (or pair of users) keeps its newest messages up to the limit,
// from the first message over it on, and other rooms keep theirs.
void TestClassroomLimits::storedMessagesPerRoomKeepTheNewest()
{
    QFETCH(bool, group);
    constexpr int limit = 3;
    QVERIFY2(startService(QStringLiteral("max-stored-per-room"), limit), qPrintable(m_service->errorString()));
    auto sender = console();
    auto receiver = console();
    QVERIFY(!sender->logIn("s1").loginId.empty());
    QVERIFY(!receiver->logIn("s2").loginId.empty());
    QVERIFY(sender->join("room-s"));
    QVERIFY(sender->join("room-t"));
    std::vector<std::string> ids;
    for (int i = 0; i < limit + 2; ++i) {
        std::string msgId;
        const std::string text = "message " + std::to_string(i);
        if (group)
            sender->engine->sendGroupChatMsg("room-s", rtc::CHAT_TYPE_TEXT, text, rtc::MSG_GROUP_SAVE_ALWAYS, msgId,
                                             false);
        else
            sender->engine->sendChatMsg("s2", rtc::CHAT_TYPE_TEXT, text, rtc::MSG_USER_SAVE_ALWAYS, msgId, false);
        ids.push_back(msgId);
    }
    std::string other;
    sender->engine->sendGroupChatMsg("room-t", rtc::CHAT_TYPE_TEXT, "elsewhere", rtc::MSG_GROUP_SAVE_ALWAYS, other,
                                     false);
    QVERIFY(sender->recorder.waitFor(group ? "onGroupChatMsgAck" : "onChatMsgAck", group ? limit + 3 : limit + 2));
    QVERIFY(rtc::net::flush(sender->engine.get(), 10000));

    std::string cursor;
    if (group)
        sender->engine->getSaveGroupChatMsg("room-s", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    else
        sender->engine->getSaveUserChatMsg("s2", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    const char *answer = group ? "onGroupChatSaveCallback" : "onUserChatSaveCallback";
    QVERIFY(sender->recorder.waitFor(answer));
    const auto page = sender->recorder.events(answer).at(0).arg<rtc::SaveMsgRespond>(0);
    std::vector<std::string> kept;
    for (const rtc::MsgInfo &msg : page.msgs)
        kept.push_back(msg.msgId);
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> newest(ids.end() - limit, ids.end());
    std::sort(newest.begin(), newest.end());
    QCOMPARE(kept, newest);

    cursor.clear();
    sender->engine->getSaveGroupChatMsg("room-t", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    QVERIFY(sender->recorder.waitFor("onGroupChatSaveCallback", group ? 2 : 1));
    QCOMPARE(sender->recorder.events("onGroupChatSaveCallback").back().arg<rtc::SaveMsgRespond>(0).count, 1);
}

void TestClassroomLimits::requestsBeyondTheRateAreRefused()
{
    constexpr int rate = 20;
    QVERIFY2(startService(QStringLiteral("max-requests-per-second"), rate), qPrintable(m_service->errorString()));
    auto flooder = console();
    auto quiet = console();
    QVERIFY(!flooder->logIn("f1").loginId.empty());
    QVERIFY(!quiet->logIn("f2").loginId.empty());
    constexpr int sent = 3 * rate;
    for (int i = 0; i < sent; ++i) {
        std::string msgId;
        flooder->engine->sendChatMsg("f2", rtc::CHAT_TYPE_TEXT, "flood", rtc::MSG_USER_SAVE_NONE, msgId, false);
    }
    QVERIFY(flooder->recorder.waitFor("onChatMsgAck", sent));
    int accepted = 0;
    for (const Event &ack : flooder->recorder.events("onChatMsgAck")) {
        if (ack.arg<bool>(0))
            ++accepted;
        else
            QCOMPARE(ack.arg<std::string>(1), std::string("too many requests"));
    }
    // The flood went out within a second or two, after the login's few
    // requests: about one window's worth, at most two.
    QVERIFY2(accepted >= rate / 2 && accepted <= 2 * rate, qPrintable(QString::number(accepted)));

    // Another engine is served meanwhile, and the flooder again later.
    std::string msgId;
    quiet->engine->sendChatMsg("f1", rtc::CHAT_TYPE_TEXT, "still served", rtc::MSG_USER_SAVE_NONE, msgId, false);
    QVERIFY(quiet->recorder.waitFor("onChatMsgAck"));
    QCOMPARE(quiet->recorder.events("onChatMsgAck").at(0).arg<bool>(0), true);
    QTest::qWait(1100);
    flooder->engine->sendChatMsg("f2", rtc::CHAT_TYPE_TEXT, "later", rtc::MSG_USER_SAVE_NONE, msgId, false);
    QVERIFY(flooder->recorder.waitFor("onChatMsgAck", sent + 1));
    QCOMPARE(flooder->recorder.events("onChatMsgAck").back().arg<bool>(0), true);
    QVERIFY(m_service->isRunning());
}

QTEST_GUILESS_MAIN(TestClassroomLimits)
#include "tst_classroom_limits.moc"
