// The networked engine against a real lumo-classroomd and a real mosquitto:
// logins and conflicts, rooms and members, the message kinds, offline
// messages, histories, bad input from a bare client, and a service restart.

#include "handengine.h"
#include "mqttpeer.h"
#include "postgrescluster.h"
#include "tst_engine_classroom.h"

#include <wirerecords.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <memory>


// Drives several console engines at once through one broker and one service process, which start
// before the first test and are shared by the tests that follow. A test gives an order to an
// engine, waits until that console's recorder holds the expected callback, and then reads the
// callback's arguments by position. Stored messages and logins outlive a single test function, so
// each function works with user and room names of its own. Two tests kill the service and start it
// again themselves, and must leave it running for whatever comes next. Where the engine would not
// send the wanted traffic, a bare MQTT peer or a hand-driven engine publishes it instead.
class TestClassroomService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order declared here, with initTestCase first and
    // cleanupTestCase last whatever their place. A slot ending in _data is not a test: it fills
    // the table of rows for the slot of the same name without the suffix, which then runs once per
    // row.
    void initTestCase();
    void cleanupTestCase();

    void loginsAreAssignedListedAndNotified();
    void conflictingLoginDisplacesTheOlder();
    void roomsMembersAndProfiles();
    void killedConsoleLeavesAbnormally();
    void messagesOfEveryKind_data();
    void messagesOfEveryKind();
    void oversizedMessageIsRefused();
    void offlineMessageWaitsForTheLogin();
    void historyPagesThroughTheStore();
    void historyOfLargeMessagesFitsOneAnswer();
    void badRequestsAreAnsweredAndSurvived_data();
    void badRequestsAreAnsweredAndSurvived();
    void aclKeepsEnginesToTheirTopics();
    void willOfAnEarlierConnectionKeepsTheSession_data();
    void willOfAnEarlierConnectionKeepsTheSession();
    void serviceRestartKeepsMessagesAndEnginesRecover();
    void serviceKilledMidLessonBothEnginesRejoinAndChat();

private:
    // Reads the port at the time of the call, so it belongs in test bodies, which run after
    // initTestCase has started the broker.
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(m_broker.port()); }

    // Members are destroyed in reverse order, so the service goes first, then the database, then
    // the broker it was connected to. Keep that order when adding one. The option turns off the
    // batching of small TCP packets in the broker, which would otherwise add delays to short
    // request and answer exchanges.
    MosquittoBroker m_broker{QStringList{QStringLiteral("set_tcp_nodelay true")}};
    PostgresCluster m_postgres;
    ClassroomdProcess m_service;
};

// Starts things in the order of their dependence: broker, then the optional database, then the
// service that needs both. A failed check returns from here at once, and Qt Test then runs none of
// the tests.
void TestClassroomService::initTestCase()
{
    // A skip in initTestCase skips the whole class, so a machine without the broker reports
    // skipped tests and not failures.
    if (MosquittoBroker::executable().isEmpty())
        QSKIP("mosquitto is not installed");
    QVERIFY2(m_broker.start(), qPrintable(m_broker.errorString()));
    // LUMO_TEST_DATABASE=postgres: the same tests on a private PostgreSQL.
    if (qEnvironmentVariable("LUMO_TEST_DATABASE") == QLatin1String("postgres")) {
        QVERIFY2(m_postgres.start(), qPrintable(m_postgres.errorString()));
        // Has to come before the service starts, and after the cluster has started. Without the
        // environment variable this call is left out and the service uses its own default.
        m_service.setDatabase(m_postgres.url());
    }
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));
}

void TestClassroomService::cleanupTestCase()
{
    // The result is checked, so a service that cannot be ended in the orderly way fails the run
    // even when the tests themselves passed.
    QVERIFY(m_service.terminate());
}

// Covers two logins of one user that may stand side by side: how the older one hears of the newer,
// what the login list holds and in which order, and what a second logout is told.
void TestClassroomService::loginsAreAssignedListedAndNotified()
{
    NetConsole desktop(url());
    NetConsole tablet(url());
    QVERIFY(desktop.engine);
    desktop.engine->startConnect();
    QVERIFY(desktop.recorder.waitFor("onConnectResult"));
    // Events are numbered from 0 by callback name, so at(0) is the first onConnectResult, and
    // arg<bool>(0) is its first argument, the success flag.
    QCOMPARE(desktop.recorder.events("onConnectResult").at(0).arg<bool>(0), true);

    const rtc::LoginUserInfo first = desktop.logIn("ann");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: "login-7" passes, "my-login-7" does not.
    QVERIFY(first.loginId.rfind("login-", 0) == 0);
    QCOMPARE(first.userName, std::string("ann name"));
    // The same user with client type 2 on another device. This login does not displace the first,
    // unlike two logins of the same type in the next test.
    const rtc::LoginUserInfo second = tablet.logIn("ann", 2, "tablet-1");
    QVERIFY(!second.loginId.empty());
    QVERIFY(second.loginId != first.loginId);
    QVERIFY(desktop.recorder.waitFor("onLoginNotify"));
    QCOMPARE(desktop.recorder.events("onLoginNotify").at(0).arg<rtc::LoginUserInfo>(0).loginId, second.loginId);

    tablet.engine->getLoginUserList("ann");
    QVERIFY(tablet.recorder.waitFor("onGetLoginUserList"));
    const auto logins = tablet.recorder.events("onGetLoginUserList").at(0).arg<std::list<rtc::LoginUserInfo>>(2);
    QCOMPARE(logins.size(), std::size_t(2));
    // The newest login comes first in the list: the tablet, which logged in second, is at the
    // front and the desktop at the back.
    QCOMPARE(logins.front().loginId, second.loginId);
    QCOMPARE(logins.front().deviceId, std::string("tablet-1"));
    QCOMPARE(logins.front().clientType, 2);
    QCOMPARE(logins.back().loginId, first.loginId);

    tablet.engine->logout();
    QVERIFY(tablet.recorder.waitFor("onLogoutCallBack"));
    QCOMPARE(tablet.recorder.events("onLogoutCallBack").at(0).arg<bool>(0), true);
    QVERIFY(desktop.recorder.waitFor("onLogoutNotify"));
    // A logout without a login is still answered. Waiting for a count of 2 and reading index 1
    // picks this second answer, since the first logout's callback stays in the recorder.
    tablet.engine->logout();
    QVERIFY(tablet.recorder.waitFor("onLogoutCallBack", 2));
    QCOMPARE(tablet.recorder.events("onLogoutCallBack").at(1).arg<std::string>(1), std::string("not logged in"));
}

// Both logins are for user bob with client type 1, and that is the conflict: the service keeps the
// newer and logs the older out.
void TestClassroomService::conflictingLoginDisplacesTheOlder()
{
    NetConsole first(url());
    NetConsole second(url());
    const rtc::LoginUserInfo displaced = first.logIn("bob", 1, "desk-a");
    const rtc::LoginUserInfo winner = second.logIn("bob", 1, "desk-b");
    QVERIFY(!winner.loginId.empty());
    QVERIFY(first.recorder.waitFor("onLogoutNotify"));
    // The notice describes the login that was ended, not the one that replaced it, hence the id
    // and device of the first console.
    const auto notice = first.recorder.events("onLogoutNotify").at(0).arg<rtc::LoginUserInfo>(0);
    QCOMPARE(notice.logoutReason, 5);
    QCOMPARE(notice.loginId, displaced.loginId);
    QCOMPARE(notice.deviceId, std::string("desk-a"));
    // The displaced console is logged out.
    std::string msgId;
    first.engine->sendChatMsg("bob", rtc::CHAT_TYPE_TEXT, "still here?", rtc::MSG_USER_SAVE_NONE, msgId, false);
    QVERIFY(first.recorder.waitFor("onChatMsgAck"));
    QCOMPARE(first.recorder.events("onChatMsgAck").at(0).arg<bool>(0), false);
    QCOMPARE(first.recorder.events("onChatMsgAck").at(0).arg<std::string>(1), std::string("not logged in"));
    // The winner must not be told of a logout. This is checked last, after the displaced console
    // has had its notice and a refused message, so the displacement is complete by then.
    QCOMPARE(second.recorder.count("onLogoutNotify"), std::size_t(0));
}

void TestClassroomService::roomsMembersAndProfiles()
{
    NetConsole teacher(url());
    NetConsole student(url());
    const rtc::LoginUserInfo teacherLogin = teacher.logIn("carol");
    const rtc::LoginUserInfo studentLogin = student.logIn("dave");
    QVERIFY(teacher.join("room-c", R"({"userId":"carol"})"));
    // Empties both recorders so that index 0 and the full list of names below refer to the
    // student's join alone, without the logins and the teacher's own entry.
    teacher.recorder.clear();
    student.recorder.clear();

    QVERIFY(student.join("room-c", R"({"userId":"dave"})"));
    const std::vector<std::string> sequence{"onJoinRoomCallBack", "onUserIn", "onGetGroupUserListCallBack",
                                            "onGroupUserNumChanged"};
    // Compares the complete list of callbacks, so an extra, missing or reordered one fails. The
    // student gets the answer to the join first, then its own entry as onUserIn, then the member
    // list and the count.
    QCOMPARE(student.recorder.names(), sequence);
    const auto list = student.recorder.events("onGetGroupUserListCallBack").at(0).arg<rtc::GroupUserListRespond>(0);
    QCOMPARE(list.roomId, std::string("room-c"));
    QCOMPARE(list.users.size(), std::size_t(2));
    // Members are listed in the order they joined: carol at the front, dave at the back.
    QCOMPARE(list.users.front().loginId, teacherLogin.loginId);
    QCOMPARE(list.users.back().extInfo, std::string(R"({"userId":"dave"})"));
    QCOMPARE(student.recorder.events("onGroupUserNumChanged").at(0).arg<unsigned int>(1), 2u);
    QVERIFY(teacher.recorder.waitFor("onGroupUserNumChanged"));
    QCOMPARE(teacher.recorder.events("onUserIn").at(0).arg<rtc::GroupUserInfo>(1).loginId, studentLogin.loginId);

    // Two requests go out back to back and only the notice of the second is awaited. Requests of
    // one engine are handled in order, so by then the answer and the update for the first are in
    // the recorder too.
    student.engine->updateGroupUserInfo("room-c", R"({"userId":"dave","hand":true})", std::string(), true);
    student.engine->updateLoginUserName("David", studentLogin.loginId, true);
    QVERIFY(student.recorder.waitFor("OnUserNameSetNotify"));
    QCOMPARE(student.recorder.events("OnSetGroupUserExtInfo").at(0).arg<rtc::GroupUserExtInfoSetRespond>(0).code, 0);
    // The member who made the change gets the update as well, and exactly once.
    QCOMPARE(student.recorder.count("onUserUpdate"), std::size_t(1));
    QVERIFY(teacher.recorder.waitFor("OnUserNameSetNotify"));
    QCOMPARE(teacher.recorder.events("onUserUpdate").at(0).arg<rtc::GroupUserInfo>(1).extInfo,
             std::string(R"({"userId":"dave","hand":true})"));
    const auto renamed = teacher.recorder.events("OnUserNameSetNotify").at(0).arg<rtc::UserNameSetNotify>(0);
    QCOMPARE(renamed.loginId, studentLogin.loginId);
    QCOMPARE(renamed.userName, std::string("David"));

    // Another login's name is not this engine's to change.
    student.engine->updateLoginUserName("Mallory", teacherLogin.loginId, true);
    // The permitted rename above already produced one onSetUserName, so the refusal is the second,
    // at index 1, with code -1 where success gives 0.
    QVERIFY(student.recorder.waitFor("onSetUserName", 2));
    QCOMPARE(student.recorder.events("onSetUserName").at(1).arg<rtc::UserNameSetRespond>(0).code, -1);

    // The last argument makes this a group and not a room. The list asked for below must hold
    // group-c alone, although dave is at this point still a member of room-c.
    QVERIFY(student.join("group-c", "{}", true));
    rtc::GroupListRequest request;
    request.userId = "dave";
    student.engine->getGroupList(request);
    QVERIFY(student.recorder.waitFor("onGetGroupList"));
    const auto groups = student.recorder.events("onGetGroupList").at(0).arg<rtc::GroupListRespond>(0);
    QCOMPARE(groups.groups.size(), std::size_t(1));
    QCOMPARE(groups.groups.front().groupId, std::string("group-c"));

    // Leaves twice on purpose. Both calls get a callback: the first reports success, the second
    // fails with "not in room", and the teacher sees one departure with the reason for leaving by
    // choice.
    student.engine->leaveRoom("room-c");
    student.engine->leaveRoom("room-c");
    QVERIFY(student.recorder.waitFor("onLeaveRoomCallBack", 2));
    QCOMPARE(student.recorder.events("onLeaveRoomCallBack").at(0).arg<bool>(1), true);
    QCOMPARE(student.recorder.events("onLeaveRoomCallBack").at(1).arg<std::string>(2), std::string("not in room"));
    QVERIFY(teacher.recorder.waitFor("onUserOut"));
    const Event out = teacher.recorder.events("onUserOut").at(0);
    QCOMPARE(int(out.arg<rtc::EOffReason>(2)), int(rtc::OFF_REASON_LEAVE));
    QCOMPARE(out.arg<rtc::GroupUserInfo>(1).loginId, studentLogin.loginId);
}

// The counterpart to an orderly leave: the connection just ends, and the others must learn of it
// from the broker's will with the network as the reason.
void TestClassroomService::killedConsoleLeavesAbnormally()
{
    NetConsole teacher(url());
    auto student = std::make_unique<NetConsole>(url());
    teacher.logIn("erin");
    const rtc::LoginUserInfo studentLogin = student->logIn("frank");
    QVERIFY(teacher.join("room-e"));
    QVERIFY(student->join("room-e"));
    // Two entries, because a member is also told of its own: the teacher's, then the student's.
    // Only then is the student certain to be in the room the will must remove it from.
    QVERIFY(teacher.recorder.waitFor("onUserIn", 2));

    student->drop();
    // The broker gives the will at once: no keep-alive has to run out.
    QVERIFY(teacher.recorder.waitFor("onUserOut", 1, 5000));
    const Event out = teacher.recorder.events("onUserOut").at(0);
    QCOMPARE(int(out.arg<rtc::EOffReason>(2)), int(rtc::OFF_REASON_NETWORK));
    QCOMPARE(out.arg<rtc::GroupUserInfo>(1).loginId, studentLogin.loginId);
    // The third change of the count: 1 after the teacher's join, 2 after the student's, and 1
    // again after the loss. The last event is therefore the one to read.
    QVERIFY(teacher.recorder.waitFor("onGroupUserNumChanged", 3));
    QCOMPARE(teacher.recorder.events("onGroupUserNumChanged").back().arg<unsigned int>(1), 1u);
}

// The kind both selects the send call and becomes part of the user and room names, so a new row
// needs a kind that no other row has, and a branch in the test.
void TestClassroomService::messagesOfEveryKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("binary");
    QTest::newRow("user chat") << "userChat" << false;
    QTest::newRow("group chat") << "groupChat" << false;
    QTest::newRow("user rpc, binary") << "userRpc" << true;
    QTest::newRow("group rpc, text") << "groupRpc" << false;
    QTest::newRow("group paint, binary") << "groupPaint" << true;
}

// Sends one message of the row's kind and follows it on both sides: the acknowledgement and copy
// at the sender, the delivery at the receiver. The branches differ only in the call and in the
// callback names; the checks after them are common.
void TestClassroomService::messagesOfEveryKind()
{
    QFETCH(QString, kind);
    QFETCH(bool, binary);
    NetConsole sender(url());
    NetConsole receiver(url());
    // Gives each row its own users and room, such as "sender-userChat" and "room-groupRpc", since
    // the service carries its state over from one row to the next.
    const std::string suffix = kind.toStdString();
    const std::string room = "room-" + suffix;
    sender.logIn("sender-" + suffix);
    receiver.logIn("receiver-" + suffix);
    QVERIFY(sender.join(room));
    QVERIFY(receiver.join(room));
    // Waits for the receiver's entry after the sender's own, so that a group message cannot go out
    // before the receiver is a member.
    QVERIFY(sender.recorder.waitFor("onUserIn", 2));

    // The length 9 must be given: the content starts with a zero byte, at which a plain C string
    // would end and leave nothing. It counts three raw bytes, a space and the five letters of
    // "paint". The text variant has two accented letters of two bytes each in UTF-8, so 11
    // characters travel as 13 bytes.
    const std::string content = binary ? std::string("\x00\xff\x01 paint", 9) : std::string("hello \xc3\xa9l\xc3\xa8ve");
    const std::string peer = "receiver-" + suffix;
    std::string msgId;
    std::string ack;
    std::string delivery;
    int result = -1;
    if (kind == "userChat") {
        // In each branch the true right after msgId asks for a copy to the sender. The checks
        // below wait for that copy, so a new branch has to ask for it too.
        result = sender.engine->sendChatMsg(peer, rtc::CHAT_TYPE_TEXT, content, rtc::MSG_USER_SAVE_ALWAYS, msgId, true);
        ack = "onChatMsgAck";
        delivery = "onChatMsg";
    } else if (kind == "groupChat") {
        result = sender.engine->sendGroupChatMsg(room, rtc::CHAT_TYPE_TEXT, content, rtc::MSG_GROUP_SAVE_ALWAYS, msgId, true);
        ack = "onGroupChatMsgAck";
        delivery = "onGroupChatMsg";
    } else if (kind == "userRpc") {
        result = sender.engine->sendUserMsg(peer, 9, content, binary, msgId, true, rtc::MSG_USER_SAVE_NONE);
        ack = "onUserMsgAck";
        delivery = "onUserMsg";
    } else if (kind == "groupRpc") {
        result = sender.engine->sendGroupMsg(room, 8, content, binary, msgId, true, rtc::MSG_GROUP_SAVE_NONE, true);
        ack = "onGroupMsgAck";
        delivery = "onGroupMsg";
    } else {
        result = sender.engine->sendGroupPaintMsg(room, 4, content, binary, msgId, true, rtc::MSG_GROUP_SAVE_ALWAYS, true);
        ack = "onGroupPaintMsgAck";
        delivery = "onGroupPaintMsg";
    }
    QCOMPARE(result, 0);
    // The id is filled in by the send call itself, before any answer has arrived. That lets a
    // caller match the later acknowledgement to its message.
    QVERIFY(msgId.rfind("msg-", 0) == 0);

    // Waiting for the copy is enough to read the acknowledgement without a wait of its own,
    // because it comes earlier.
    QVERIFY(sender.recorder.waitFor(delivery));
    const Event acknowledged = sender.recorder.events(ack).at(0);
    QCOMPARE(acknowledged.arg<bool>(0), true);
    QCOMPARE(acknowledged.arg<std::string>(4), msgId);
    // The copy for the sender follows its acknowledgement.
    const std::vector<std::string> names = sender.recorder.names();
    // The copy must be the last event and the acknowledgement the one directly before it, so no
    // other callback may come between them.
    QCOMPARE(names.back(), delivery);
    QCOMPARE(names.at(names.size() - 2), ack);

    QVERIFY(receiver.recorder.waitFor(delivery));
    const Event received = receiver.recorder.events(delivery).at(0);
    // The group callbacks carry the message as their second argument and the user ones as their
    // first, so "groupPaint" reads index 1 and "userRpc" index 0.
    const auto msg = received.arg<rtc::MsgInfo>(kind.startsWith("group") ? 1 : 0);
    QCOMPARE(msg.msgId, msgId);
    QCOMPARE(msg.content, content);
    QCOMPARE(msg.binary, binary);
    QCOMPARE(msg.sender, "sender-" + suffix);
    // The display name comes from the login, where the console helper names a user after its id:
    // "ann" became "ann name" in the first test.
    QCOMPARE(msg.senderName, "sender-" + suffix + " name");
    QVERIFY(msg.createTime > 0);
}

// Two refusals with different causes. 300 KiB is too much for one message, while the 250 KiB used
// in the test of large histories is accepted, so the limit lies between them.
void TestClassroomService::oversizedMessageIsRefused()
{
    NetConsole sender(url());
    sender.logIn("gina");
    QVERIFY(sender.join("room-g"));
    std::string msgId;
    sender.engine->sendGroupChatMsg("room-g", rtc::CHAT_TYPE_TEXT, std::string(300 * 1024, 'x'),
                                    rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    sender.engine->sendGroupChatMsg("room-other", rtc::CHAT_TYPE_TEXT, "not a member", rtc::MSG_GROUP_SAVE_ALWAYS,
                                    msgId, false);
    QVERIFY(sender.recorder.waitFor("onGroupChatMsgAck", 2));
    const auto acks = sender.recorder.events("onGroupChatMsgAck");
    // The acknowledgements come in the order of sending, so index 0 is the large message and index
    // 1 the one to a room never joined.
    QCOMPARE(acks[0].arg<bool>(0), false);
    QCOMPARE(acks[0].arg<std::string>(1), std::string("message too large"));
    QCOMPARE(acks[1].arg<std::string>(1), std::string("not in room"));
}

// A message to a user who has no login is accepted and acknowledged at once, then handed over when
// that user logs in, under the id its sender was given.
void TestClassroomService::offlineMessageWaitsForTheLogin()
{
    NetConsole sender(url());
    sender.logIn("hank");
    std::string msgId;
    sender.engine->sendChatMsg("ivy", rtc::CHAT_TYPE_TEXT, "while you were away", rtc::MSG_USER_SAVE_OFFLINE, msgId,
                               false);
    QVERIFY(sender.recorder.waitFor("onChatMsgAck"));
    QCOMPARE(sender.recorder.events("onChatMsgAck").at(0).arg<bool>(0), true);

    NetConsole receiver(url());
    receiver.logIn("ivy");
    QVERIFY(receiver.recorder.waitFor("onChatMsg"));
    const auto msg = receiver.recorder.events("onChatMsg").at(0).arg<rtc::MsgInfo>(0);
    QCOMPARE(msg.msgId, msgId);
    QCOMPARE(msg.content, std::string("while you were away"));
    // Delivered once: a second login finds nothing waiting.
    NetConsole again(url());
    again.logIn("ivy", 2);
    // Something that must not happen cannot be waited for, so this leaves a wrongly repeated
    // delivery a moment to arrive before the count is read.
    QTest::qWait(200);
    QCOMPARE(again.recorder.count("onChatMsg"), std::size_t(0));
}

// Walks a room's history backwards, two messages at a time, and then deletes it. Pages go from new
// to old, but the messages within a page run from old to new.
void TestClassroomService::historyPagesThroughTheStore()
{
    NetConsole teacher(url());
    teacher.logIn("jane");
    QVERIFY(teacher.join("room-j"));
    // Sized up front: each send writes its id straight into ids[i], which later tells which
    // messages a page holds.
    std::vector<std::string> ids(5);
    for (std::size_t i = 0; i < ids.size(); ++i)
        teacher.engine->sendGroupChatMsg("room-j", rtc::CHAT_TYPE_TEXT, "line " + std::to_string(i),
                                         rtc::MSG_GROUP_SAVE_ALWAYS, ids[i], false);
    std::string unsaved;
    teacher.engine->sendGroupChatMsg("room-j", rtc::CHAT_TYPE_TEXT, "not kept", rtc::MSG_GROUP_SAVE_NONE, unsaved, false);
    // Six acknowledgements: five for the saved messages and one for the unsaved, which is
    // confirmed like the others. Asking earlier could find the store incomplete.
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck", 6));

    std::string cursor;
    teacher.engine->getSaveGroupChatMsg("room-j", rtc::CHAT_TYPE_TEXT, 0, 0, 2, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback"));
    auto page = teacher.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(page.code, 0);
    QCOMPARE(page.count, 2);
    QCOMPARE(page.msgs.front().msgId, ids[3]);
    QCOMPARE(page.msgs.back().msgId, ids[4]);
    // The cursor comes back in the answer, not in the caller's msgId.
    QVERIFY(cursor.empty());
    QCOMPARE(page.msgId, ids[3]);

    // The cursor is the oldest message of the page just read and is itself left out of the next:
    // from ids[3] the two before it are ids[1] and ids[2].
    cursor = page.msgId;
    teacher.engine->getSaveGroupChatMsg("room-j", rtc::CHAT_TYPE_TEXT, 0, 0, 2, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback", 2));
    page = teacher.recorder.events("onGroupChatSaveCallback").at(1).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(page.msgs.front().msgId, ids[1]);
    QCOMPARE(page.msgs.back().msgId, ids[2]);
    QCOMPARE(page.msgs.front().content, std::string("line 1"));

    rtc::MsgDeleteRequest deletion;
    deletion.targetType = 2;
    deletion.roomId = "room-j";
    teacher.engine->deleteSaveChatMsg(deletion);
    QVERIFY(teacher.recorder.waitFor("onDeleteSaveChatCallback"));
    const auto deleted = teacher.recorder.events("onDeleteSaveChatCallback").at(0).arg<rtc::MsgDeleteRespond>(0);
    QCOMPARE(deleted.code, 0);
    QCOMPARE(deleted.field2, std::string("room-j"));
    // The number of deleted messages, given as text: the five saved ones. The unsaved message does
    // not count.
    QCOMPARE(deleted.field3, std::string("5"));
}

// When a page would be too large for one answer, the service returns fewer messages than asked
// for, and the cursor lets the caller fetch the rest without a gap.
void TestClassroomService::historyOfLargeMessagesFitsOneAnswer()
{
    NetConsole teacher(url());
    teacher.logIn("otto");
    QVERIFY(teacher.join("room-o"));
    // 70 messages of 250 KiB: more than an engine reads of one payload.
    constexpr int Count = 70;
    std::vector<std::string> ids(Count);
    // The letters repeat after 26 messages, so message 0 and message 26 have the same content. The
    // checks below therefore go by id.
    for (int i = 0; i < Count; ++i)
        teacher.engine->sendGroupChatMsg("room-o", rtc::CHAT_TYPE_TEXT, std::string(250 * 1024, char('a' + i % 26)),
                                         rtc::MSG_GROUP_SAVE_ALWAYS, ids[std::size_t(i)], false);
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck", Count, 30000));

    std::string cursor;
    // Asks for 100, more than the 70 there are, so a count below 70 can come only from the size of
    // the answer and not from the page limit.
    teacher.engine->getSaveGroupChatMsg("room-o", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback", 1, 30000));
    const auto newest = teacher.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(newest.code, 0);
    QVERIFY(newest.count > 0 && newest.count < Count);
    // The messages next to the cursor (here: the newest) are the ones kept.
    QCOMPARE(newest.msgs.back().msgId, ids.back());
    // The cursor has to name the oldest message that was really included, not the oldest that was
    // asked for; otherwise the next page would skip those left out.
    QCOMPARE(newest.msgId, newest.msgs.front().msgId);

    cursor = newest.msgId;
    teacher.engine->getSaveGroupChatMsg("room-o", rtc::CHAT_TYPE_TEXT, 0, 0, 100, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback", 2, 30000));
    const auto older = teacher.recorder.events("onGroupChatSaveCallback").at(1).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(older.code, 0);
    // The second page must end right before the first began. If the first held 60 messages,
    // ids[10] to ids[69], the second ends at index 70 - 60 - 1 = 9.
    QCOMPARE(older.msgs.back().msgId, ids[std::size_t(Count - newest.count - 1)]);
}

// Each row is one raw payload with the error it must cause. Whether the sender can get an answer
// depends on the id in the payload, which the test works out for itself.
void TestClassroomService::badRequestsAreAnsweredAndSurvived_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");
    QTest::newRow("not json") << QByteArray("{{{") << "malformed request";
    QTest::newRow("not an object") << QByteArray("[1,2]") << "malformed request";
    QTest::newRow("wrong version") << QByteArray(R"({"v":9,"id":1,"op":"hello"})") << "unsupported version";
    QTest::newRow("unknown operation") << QByteArray(R"({"v":1,"id":2,"op":"format disk"})") << "unknown operation";
    QTest::newRow("before hello") << QByteArray(R"({"v":1,"id":3,"op":"login","user":{"userId":"x"}})")
                                  << "no session: say hello first";
    // The id is there but is a string, so no answer can be matched to it. The error is then looked
    // for in the service's log alone.
    QTest::newRow("id of the wrong type") << QByteArray(R"({"v":1,"id":"7","op":"hello"})") << "malformed request";
    QTest::newRow("oversized") << QByteArray(2 * 1024 * 1024, ' ') << "request too large";
}

// Publishes the payload from a client that never logged in, checks the answer or the log, and then
// logs a normal console in to show that the service still works for others.
void TestClassroomService::badRequestsAreAnsweredAndSurvived()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    MqttPeer rogue;
    // The id appears in the topic names, and the random number keeps one row from receiving the
    // answers meant for another.
    const QString clientId = QStringLiteral("rogue-") + QString::number(QRandomGenerator::global()->generate());
    QVERIFY(rogue.connectToBroker(m_broker.host(), m_broker.port()));
    // Subscribes before publishing, since the broker does not hold an ordinary message for someone
    // who subscribes after it has passed.
    QVERIFY(rogue.subscribe(rtc::net::clientTopic(clientId)));
    QVERIFY(rogue.publish(rtc::net::serviceTopic(clientId), payload, 1));
    // Answered when the request carried a usable id, else only logged; either
    // way the service goes on serving.
    const bool answerable = payload.contains("\"id\":") && !payload.contains("\"id\":\"");
    if (answerable) {
        QVERIFY(rogue.waitForMessage(rtc::net::clientTopic(clientId)));
        const QJsonObject answer = QJsonDocument::fromJson(rogue.payloads(rtc::net::clientTopic(clientId)).at(0)).object();
        QCOMPARE(answer.value("code").toInt(), -1);
        QCOMPARE(answer.value("error").toString(), error);
    }
    QVERIFY(m_service.isRunning());
    // The log line comes through the service's pipe, which may lag behind
    // the broker's answer, or be all there is for a request without an id.
    if (error != QLatin1String("request too large"))
        QTRY_VERIFY_WITH_TIMEOUT(m_service.output().contains(error.toUtf8()), 5000);

    NetConsole console(url());
    QVERIFY(!console.logIn("kim").loginId.empty());
}

// Lets the service program write the access rules, checks their text, and then runs a second
// broker under them. The shared broker has no such rules, and the service takes no part in the
// second half.
void TestClassroomService::aclKeepsEnginesToTheirTopics()
{
    QTemporaryDir dir;
    const QString aclPath = dir.filePath(QStringLiteral("acl"));
    QProcess writer;
    writer.start(ClassroomdProcess::executable(), {QStringLiteral("--write-acl"), aclPath, QStringLiteral("--user"),
                                                   QStringLiteral("classroom")});
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitCode(), 0);
    QFile acl(aclPath);
    QVERIFY(acl.open(QIODevice::ReadOnly));
    const QByteArray text = acl.readAll();
    // In a pattern line the broker replaces %c with the id of the connected client. One line thus
    // lets each engine write to its own service topic, and the next lets it read its own client
    // topic.
    QVERIFY(text.contains("pattern write lumo/v1/service/%c"));
    QVERIFY(text.contains("pattern read lumo/v1/client/%c"));
    QVERIFY(text.contains("user classroom"));
    // The broker may run as another user.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(acl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    // A broker with the ACL: an engine cannot read another's answers.
    MosquittoBroker guarded{QStringList{QStringLiteral("set_tcp_nodelay true"),
                                        QStringLiteral("acl_file ") + aclPath}};
    QVERIFY2(guarded.start(), qPrintable(guarded.errorString()));
    MqttPeer spy;
    MqttPeer victim;
    QVERIFY(spy.connectToBroker(guarded.host(), guarded.port()));
    QVERIFY(victim.connectToBroker(guarded.host(), guarded.port()));
    // The subscription to everything is itself accepted. The rules show their effect in what gets
    // delivered, which is why the test counts messages and does not expect a refusal here.
    QVERIFY(spy.subscribe(QStringLiteral("lumo/v1/#")));
    QVERIFY(victim.publish(QStringLiteral("lumo/v1/client/someone-else"), "forged", 1));
    QVERIFY(victim.publish(QStringLiteral("lumo/v1/service/someone-else"), "forged", 1));
    // Leaves time for a message that should not come; an immediate count would be 0 in either
    // case.
    QTest::qWait(300);
    QCOMPARE(spy.messages().size(), 0);
}

// A will counts against the session unless it names an earlier connection. With the session on
// connection 5, the number 4 is ignored, 5 and 6 end it, and 0, which stands for no number, ends
// it as well.
void TestClassroomService::willOfAnEarlierConnectionKeepsTheSession_data()
{
    QTest::addColumn<qint64>("willOf");
    QTest::addColumn<bool>("sessionEnds");
    // The session came over connection 5.
    QTest::newRow("an earlier connection's, published late") << qint64(4) << false;
    QTest::newRow("the session's own connection's") << qint64(5) << true;
    QTest::newRow("a later connection's, which never said hello") << qint64(6) << true;
    QTest::newRow("an engine's that numbers no connection") << qint64(0) << true;
}

// A broker publishes the will of a connection the engine had given up on
// (or another node publishes it late) after the engine's next connection
// said hello: that session and its room stay.
void TestClassroomService::willOfAnEarlierConnectionKeepsTheSession()
{
    QFETCH(qint64, willOf);
    QFETCH(bool, sessionEnds);
    // Each row has its own room, such as "room-will-4", so the members left from one row do not
    // show up in the next.
    const std::string roomId = "room-will-" + std::to_string(willOf);
    NetConsole watcher(url());
    QVERIFY(!watcher.logIn("wanda").loginId.empty());
    QVERIFY(watcher.join(roomId));
    HandEngine engine;
    QVERIFY(engine.connectToBroker(m_broker.host(), m_broker.port()));
    QVERIFY(engine.enter(5, "will", roomId));
    QVERIFY(watcher.recorder.waitFor("onUserIn"));

    // The will is published by hand while the engine stays connected. A real one would need the
    // connection to break, and the engine could then not ask about its session afterwards.
    QVERIFY(engine.publishWill(willOf));
    // Handled in the order published: the will first.
    const QJsonObject pinged = engine.request(QStringLiteral("ping"));
    QVERIFY(!pinged.isEmpty());
    // The answer to the ping shows the state of the session, and the watcher shows that of the
    // room; both have to agree in either case.
    if (sessionEnds) {
        QCOMPARE(pinged.value("error").toString(), QStringLiteral("no session: say hello first"));
        QVERIFY(watcher.recorder.waitFor("onUserOut"));
        QCOMPARE(watcher.recorder.events("onUserOut").at(0).arg<rtc::EOffReason>(2), rtc::OFF_REASON_NETWORK);
    } else {
        // The default of -1 matters: without it a missing code would read as 0 and pass for
        // success.
        QCOMPARE(pinged.value("code").toInt(-1), 0);
        QCOMPARE(int(watcher.recorder.count("onUserOut")), 0);
    }
}

// Only the service dies here; the broker runs on. The test checks that the engine notices the
// loss, comes back without being told to, and finds the saved message again.
void TestClassroomService::serviceRestartKeepsMessagesAndEnginesRecover()
{
    NetConsole teacher(url());
    const rtc::LoginUserInfo before = teacher.logIn("lena");
    QVERIFY(teacher.join("room-l"));
    std::string msgId;
    teacher.engine->sendGroupChatMsg("room-l", rtc::CHAT_TYPE_TEXT, "kept", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck"));
    // More answers than the broker keeps in flight towards one client.
    for (int i = 0; i < 40; ++i) {
        // The last argument asks for a copy of each message, so 40 copies come back and the wait
        // below can count them. The first message was sent without a copy and is not among them.
        std::string unsaved;
        teacher.engine->sendGroupChatMsg("room-l", rtc::CHAT_TYPE_TEXT, "chatter", rtc::MSG_GROUP_SAVE_NONE, unsaved,
                                         true);
    }
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsg", 40));

    m_service.kill();
    QVERIFY(teacher.recorder.waitFor("onDisconnect", 1, 5000));
    // The broker connection is still up, so the reason given is the loss of the server.
    QCOMPARE(teacher.recorder.events("onDisconnect").at(0).arg<int>(0), int(rtc::RtcMediaCallback::MEDIA_ERROR_SERVER));
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));

    // The engine logs in and joins again by itself.
    QVERIFY(teacher.recorder.waitFor("startReLogin"));
    // The count of 2 includes the login made by the test itself, so index 1 is the one the engine
    // made on its own.
    QVERIFY(teacher.recorder.waitFor("onLoginCallBack", 2));
    const auto again = teacher.recorder.events("onLoginCallBack").at(1);
    QCOMPARE(again.arg<bool>(0), true);
    // A restart gives the user a new login id. Code that holds on to the old one would refer to a
    // login that is gone.
    QVERIFY(again.arg<rtc::LoginUserInfo>(2).loginId != before.loginId);
    QVERIFY(teacher.recorder.waitFor("onJoinRoomCallBack", 2));
    QCOMPARE(teacher.recorder.events("onJoinRoomCallBack").at(1).arg<bool>(1), true);

    std::string cursor;
    teacher.engine->getSaveGroupChatMsg("room-l", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, cursor);
    QVERIFY(teacher.recorder.waitFor("onGroupChatSaveCallback"));
    const auto page = teacher.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    // One message out of 41: the 40 lines of chatter were sent as not to be saved.
    QCOMPARE(page.count, 1);
    QCOMPARE(page.msgs.front().msgId, msgId);
}

// Two engines in a lesson: the service is killed and started again on the
// same database; both log in and join again by themselves, what was said
// meanwhile goes out after the login and the join (not refused as "not
// logged in"), they chat both ways afterwards, and nothing stored is lost.
void TestClassroomService::serviceKilledMidLessonBothEnginesRejoinAndChat()
{
    NetConsole teacher(url());
    NetConsole student(url());
    QVERIFY(!teacher.logIn("tara").loginId.empty());
    QVERIFY(!student.logIn("sid").loginId.empty());
    QVERIFY(teacher.join("room-k"));
    QVERIFY(student.join("room-k"));
    std::string storedId;
    teacher.engine->sendGroupChatMsg("room-k", rtc::CHAT_TYPE_TEXT, "before", rtc::MSG_GROUP_SAVE_ALWAYS, storedId,
                                     false);
    QVERIFY(student.recorder.waitFor("onGroupChatMsg"));
    // Stored once acknowledged: the receivers may have it a moment before
    // its commit, which a kill could still undo.
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck"));
    QVERIFY(teacher.recorder.events("onGroupChatMsgAck").at(0).arg<bool>(0));

    m_service.kill();
    for (NetConsole *console : {&teacher, &student})
        QVERIFY(console->recorder.waitFor("onDisconnect", 1, 5000));
    // Said while the service is down: it goes out once the engine is back
    // in the room.
    std::string duringId;
    // The call returns with duringId set although nobody can answer yet. Its acknowledgement comes
    // after the restart, as the second one in the teacher's recorder.
    teacher.engine->sendGroupChatMsg("room-k", rtc::CHAT_TYPE_TEXT, "during", rtc::MSG_GROUP_SAVE_ALWAYS, duringId,
                                     false);
    // Down for longer than the engine's sweep of its answer deadlines (half
    // a second), so that "during" is still waiting when a sweep runs.
    QTest::qWait(1500);
    QVERIFY2(m_service.start(m_broker.host(), m_broker.port()), qPrintable(m_service.errorString()));

    // Checks both consoles in turn. Events are kept in the recorder, so it does not matter which
    // engine is back first.
    for (NetConsole *console : {&teacher, &student}) {
        QVERIFY(console->recorder.waitFor("startReLogin"));
        QVERIFY(console->recorder.waitFor("onLoginCallBack", 2));
        QCOMPARE(console->recorder.events("onLoginCallBack").at(1).arg<bool>(0), true);
        QVERIFY(console->recorder.waitFor("onJoinRoomCallBack", 2));
        QCOMPARE(console->recorder.events("onJoinRoomCallBack").at(1).arg<bool>(1), true);
    }

    QVERIFY(teacher.recorder.waitFor("onGroupChatMsgAck", 2));
    const Event during = teacher.recorder.events("onGroupChatMsgAck").at(1);
    // On failure this prints the error text carried by the acknowledgement, which tells a refusal
    // for a missing login from other causes.
    QVERIFY2(during.arg<bool>(0), during.arg<std::string>(1).c_str());
    QCOMPARE(during.arg<std::string>(4), duringId);

    // Whether the student was back in the room for "during" is a race; for
    // what follows it is.
    const auto heard = [&student](const std::string &text) {
        for (const Event &event : student.recorder.events("onGroupChatMsg")) {
            if (event.arg<rtc::MsgInfo>(1).content == text)
                return true;
        }
        return false;
    };
    std::string msgId;
    teacher.engine->sendGroupChatMsg("room-k", rtc::CHAT_TYPE_TEXT, "after", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    QTRY_VERIFY_WITH_TIMEOUT(heard("after"), 10000);
    student.engine->sendGroupChatMsg("room-k", rtc::CHAT_TYPE_TEXT, "back", rtc::MSG_GROUP_SAVE_NONE, msgId, false);
    // The teacher asked for no copies of its own three messages, so the first group message it
    // ever receives is the student's "back", at index 0.
    QVERIFY(teacher.recorder.waitFor("onGroupChatMsg"));
    QCOMPARE(teacher.recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1).content, std::string("back"));

    std::string cursor;
    student.engine->getSaveGroupChatMsg("room-k", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, cursor);
    QVERIFY(student.recorder.waitFor("onGroupChatSaveCallback"));
    const auto page = student.recorder.events("onGroupChatSaveCallback").at(0).arg<rtc::SaveMsgRespond>(0);
    // The three are "before", "during" and "after"; "back" was sent as not to be saved. They come
    // from both sides of the kill, so the restarted service reads the same store.
    QCOMPARE(page.count, 3);
    QVERIFY(std::any_of(page.msgs.begin(), page.msgs.end(),
                        [&](const rtc::MsgInfo &msg) { return msg.msgId == storedId && msg.content == "before"; }));
}

// Supplies a main function with an event loop but no graphical interface, so the tests also run on
// a machine without a display.
QTEST_GUILESS_MAIN(TestClassroomService)

#include "tst_classroom_service.moc"
