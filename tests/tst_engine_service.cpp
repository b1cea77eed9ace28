// Service mode of the loopback engine: the in-memory classroom service that
// answers logins, rooms, messages and histories, its scripted participants,
// and the synthetic media. With LUMO_TEST_ENGINE=net the same tests run on
// the networked engine against a real classroom service, except those about
// what only the loopback has (media, scripted failures and timeouts).

#include "tst_engine_classroom.h"

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediasdk.h>

#include <QtTest>

#include <chrono>
#include <mutex>

namespace lb = rtc::loopback;

// Lets the vector travel through QVariant, which the "expected" column of the history test needs
// for addColumn, newRow and QFETCH. The macro has to stand at global scope, ahead of the first use
// of the type in a column.
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

const std::string Room = "room_video";
// Sent as userInfo by the joinRoom() helper. The service hands it back unchanged as the extInfo of
// the joined user, which the join test compares byte for byte.
const std::string TeacherJson = "{\"userId\":\"teacher\",\"role\":1}";

// Built on the first call, which comes from initTestCase() and so after the application object
// exists. All tests share this one instance; init() resets it between them instead of building
// another.
EngineClassroom &classroom()
{
    static EngineClassroom instance;
    return instance;
}

rtc::RtcMediaSdk *engine()
{
    return classroom().engine();
}

// Wall clock milliseconds since the epoch, because the result is compared with the createTime of
// stored messages. A steady clock has no fixed epoch and would not do here; the frame test, which
// measures a duration, uses one instead.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Builds a message as if it had been sent at createTime. The content is derived from the id, so
// "g1" carries "content of g1", and a test can tell that an answer paired the right content with
// the right id.
lb::Message stored(lb::MsgKind kind, const std::string &id, const std::string &sender, const std::string &receiver,
                   int type, std::int64_t createTime)
{
    lb::Message message;
    message.kind = kind;
    message.msg.msgId = id;
    message.msg.sender = sender;
    message.msg.receiver = receiver;
    message.msg.type = type;
    message.msg.content = "content of " + id;
    message.msg.createTime = createTime;
    return message;
}

// Keeps the order of the list, so comparing the result with an expected vector checks the order of
// an answer as well as its members.
std::vector<std::string> ids(const std::list<rtc::MsgInfo> &msgs)
{
    std::vector<std::string> result;
    for (const rtc::MsgInfo &msg : msgs)
        result.push_back(msg.msgId);
    return result;
}

// Reads the store through the classroom rather than the loopback namespace, so that the tests
// using it can run on either engine. The order of the store is kept, and the deletion test relies
// on it.
std::vector<std::string> storedIds()
{
    std::vector<std::string> result;
    for (const lb::Message &message : classroom().storedMessages())
        result.push_back(message.msg.msgId);
    return result;
}

} // namespace

class TestEngineService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectLoginAndLoginList();
    void otherLoginsAreNotified();
    void joinRoomDeliversTheJoinSequence_data();
    void joinRoomDeliversTheJoinSequence();
    void leaveRoom();
    void emptyIdsAreRefused();
    void scriptedParticipant();
    void participantDeparture_data();
    void participantDeparture();
    void profileUpdates();
    void sendWritesMsgIdAcknowledgesStoresAndDelivers_data();
    void sendWritesMsgIdAcknowledgesStoresAndDelivers();
    void participantAnswersThroughTheObserver();
    void historyIsAnsweredFromTheStore_data();
    void historyIsAnsweredFromTheStore();
    void deletionRemovesMatchingMessages();
    void framesAtTheSetRateAndSize();

private:
    std::string loginAs(const std::string &userId);
    void joinRoom(const std::string &roomId, bool isGroup = false);
    std::vector<std::string> namesOnThread(int thread) const;
    std::vector<std::string> signallingNames() const;

    // Receives the callbacks of the engine for the whole run. It keeps its events from one test to
    // the next unless cleared, which is why init() empties it.
    Recorder m_recorder;
};

// A QSKIP in initTestCase() skips the whole class, so a classroom that cannot be started yields
// skipped tests and not failed ones.
void TestEngineService::initTestCase()
{
    QString error;
    if (!classroom().start(&error))
        QSKIP(qPrintable(error));
}

// Runs before each test and each data row. When the reset fails, QVERIFY2 leaves this function and
// Qt Test does not run the test itself, so no test starts on the state of the one before.
void TestEngineService::init()
{
    QString error;
    QVERIFY2(classroom().reset(&error), qPrintable(error));
    engine()->setCallback(&m_recorder);
    // Cleared after the reset, so that waiting for the first event of a name and reading at(0)
    // cannot pick up something left by an earlier test.
    m_recorder.clear();
    // The frame test installs a handler and does not take it away itself. Without this line the
    // handler would go on pushing local frames in later tests.
    m_recorder.onEvent = nullptr;
}

// Qt Test calls this after a failed check too. A failing QCOMPARE returns from the test function
// at once, so code at the end of a test would not be reached.
void TestEngineService::cleanup()
{
    classroom().finish();
}

// Logs in and waits for the answer. Returns the login id from the answer's record, or an empty
// string when no answer arrives. It does not check whether the login succeeded, so a caller
// expecting a refusal has to read the recorded event.
std::string TestEngineService::loginAs(const std::string &userId)
{
    rtc::LoginUserInfo info;
    info.userId = userId;
    info.userName = userId + " name";
    // Counted before the call, because a test may log in more than once. With one earlier answer
    // recorded, the wait is for the second, and back() below then reads the new one.
    const std::size_t before = m_recorder.count("onLoginCallBack");
    engine()->login(info);
    if (!m_recorder.waitFor("onLoginCallBack", before + 1))
        return std::string();
    return m_recorder.events("onLoginCallBack").back().arg<rtc::LoginUserInfo>(2).loginId;
}

// Joins with the teacher's JSON as user info. There is no result: tests read the recorded
// onJoinRoomCallBack, and a refused join is a valid outcome here, as after a logout.
void TestEngineService::joinRoom(const std::string &roomId, bool isGroup)
{
    rtc::JoinRoomInfo info;
    info.roomId = roomId;
    info.userInfo = TeacherJson;
    info.isGroup = isGroup;
    engine()->joinRoom(info);
    // Callers look at the join events straight after this helper without waiting for them, so the
    // flush must stay the last step.
    classroom().flush();
}

// Leaves it to the classroom to pick out the signalling events, so the caller works with both
// engines. namesOnThread() needs a thread index of the loopback.
std::vector<std::string> TestEngineService::signallingNames() const
{
    return classroom().signallingNames(m_recorder);
}

// Filters the events by the engine thread that delivered them and keeps their order. Signalling
// and media run on separate threads whose events may interleave differently from run to run, so a
// fixed sequence can be expected for one thread at a time.
std::vector<std::string> TestEngineService::namesOnThread(int thread) const
{
    std::vector<std::string> names;
    for (const Event &event : m_recorder.events()) {
        if (event.engineThread == thread)
            names.push_back(event.name);
    }
    return names;
}

// Walks through one session in order: connect, a send that comes too early, a refused login, a
// good login, the list of logins, logout, and a join that must fail. Later steps depend on the
// state left by earlier ones.
void TestEngineService::connectLoginAndLoginList()
{
    QCOMPARE(engine()->startConnect(), 0);
    QVERIFY(m_recorder.waitFor("onConnectResult"));
    QCOMPARE(m_recorder.events("onConnectResult").at(0).arg<bool>(0), true);

    // Sending before a login is answered with a failure.
    std::string msgId;
    engine()->sendGroupChatMsg(Room, rtc::CHAT_TYPE_TEXT, "early", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    QVERIFY(m_recorder.waitFor("onGroupChatMsgAck"));
    QCOMPARE(m_recorder.events("onGroupChatMsgAck").at(0).arg<bool>(0), false);
    QCOMPARE(m_recorder.events("onGroupChatMsgAck").at(0).arg<std::string>(1), std::string("not logged in"));

    if (classroom().scriptsFailures()) {
        lb::setFailure("login", "wrong password");
        loginAs("teacher");
        // The first login answer of this test, since init() emptied the recorder. It has to be
        // read before the second login below adds another.
        const Event failed = m_recorder.events("onLoginCallBack").at(0);
        QCOMPARE(failed.arg<bool>(0), false);
        QCOMPARE(failed.arg<std::string>(1), std::string("wrong password"));
        QVERIFY(!lb::localLogin());
        // Withdraws the scripted refusal. It would otherwise also meet the login that follows,
        // which has to succeed.
        lb::setFailure("login", std::string());
    }

    const std::string loginId = loginAs("teacher");
    // Numbering starts again with every reset, and a refused login uses up no number: this is the
    // first id even where a failure was scripted just before.
    QCOMPARE(loginId, std::string("login-1"));
    const auto record = m_recorder.events("onLoginCallBack").back().arg<rtc::LoginUserInfo>(2);
    QCOMPARE(record.userId, std::string("teacher"));
    QCOMPARE(record.userName, std::string("teacher name"));
    if (!classroom().networked())
        QCOMPARE(lb::localLogin()->loginId, loginId);

    // A second login of the same user with another client type. It must appear in the list next to
    // the desktop login, while the student's login added below must not.
    rtc::LoginUserInfo tablet;
    tablet.userId = "teacher";
    tablet.clientType = 2;
    const std::string tabletLogin = classroom().addLogin(tablet);
    rtc::LoginUserInfo stranger;
    stranger.userId = "student";
    classroom().addLogin(stranger);

    engine()->getLoginUserList("teacher");
    QVERIFY(m_recorder.waitFor("onGetLoginUserList"));
    const Event list = m_recorder.events("onGetLoginUserList").at(0);
    QCOMPARE(list.arg<bool>(0), true);
    const auto logins = list.arg<std::list<rtc::LoginUserInfo>>(2);
    // Three logins exist by now, two of them the teacher's. They are listed in the order in which
    // they were made: the engine's own first, the tablet last.
    QCOMPARE(logins.size(), std::size_t(2));
    QCOMPARE(logins.front().loginId, loginId);
    QCOMPARE(logins.back().loginId, tabletLogin);
    QCOMPARE(logins.back().clientType, 2);

    engine()->logout();
    QVERIFY(m_recorder.waitFor("onLogoutCallBack"));
    QCOMPARE(m_recorder.events("onLogoutCallBack").at(0).arg<bool>(0), true);
    if (!classroom().networked())
        QVERIFY(!lb::localLogin());
    // The logout must also take away the right to join. The join is still answered, with false as
    // its second argument, so the event can be read by index.
    joinRoom(Room);
    QCOMPARE(m_recorder.events("onJoinRoomCallBack").at(0).arg<bool>(1), false);
}

// Logins made elsewhere are reported to the engine only when they belong to its own user. The
// phone login causes a notification and the student's does not; the same pair of callbacks later
// reports the phone's departure and the displacement of the engine's own login.
void TestEngineService::otherLoginsAreNotified()
{
    const std::string loginId = loginAs("teacher");
    // The full record of the engine's own login, as the service returned it. removeLogin() takes
    // it along with the id of the login to remove.
    const rtc::LoginUserInfo local = m_recorder.events("onLoginCallBack").back().arg<rtc::LoginUserInfo>(2);
    // Another kind of client: a second desktop login would conflict.
    rtc::LoginUserInfo phone;
    phone.userId = "teacher";
    phone.deviceId = "phone";
    phone.clientType = 3;
    const std::string phoneLogin = classroom().addLogin(phone);
    rtc::LoginUserInfo stranger;
    stranger.userId = "student";
    classroom().addLogin(stranger);
    QVERIFY(m_recorder.waitFor("onLoginNotify"));

    QVERIFY(classroom().removeLogin(phoneLogin, 1, local));
    QVERIFY(m_recorder.waitFor("onLogoutNotify"));
    // A conflicting login displaces this one.
    QVERIFY(classroom().removeLogin(loginId, 5, local));
    // An id that no login has is refused and must not produce a notification, so the count of two
    // below covers this call too.
    QVERIFY(!classroom().removeLogin("login-99", 1, local));
    QVERIFY(m_recorder.waitFor("onLogoutNotify", 2));
    // Two notifications are enough to end the wait above. The flush gives a surplus one the chance
    // to arrive, so that the exact counts below would notice it.
    classroom().flush();

    QCOMPARE(m_recorder.count("onLoginNotify"), std::size_t(1));
    QCOMPARE(m_recorder.events("onLoginNotify").at(0).arg<rtc::LoginUserInfo>(0).loginId, phoneLogin);
    const auto notifications = m_recorder.events("onLogoutNotify");
    QCOMPARE(notifications.size(), std::size_t(2));
    QCOMPARE(notifications[0].arg<rtc::LoginUserInfo>(0).loginId, phoneLogin);
    const auto displaced = notifications[1].arg<rtc::LoginUserInfo>(0);
    QCOMPARE(displaced.loginId, loginId);
    QCOMPARE(displaced.logoutReason, 5);
    // The displaced login was the engine's own, so besides being notified the engine must have
    // dropped its local login.
    if (!classroom().networked())
        QVERIFY(!lb::localLogin());
}

// One row without errors and one for each side failing alone. The codes are passed as int and cast
// to the media enum in the test, which avoids registering that enum as a metatype.
void TestEngineService::joinRoomDeliversTheJoinSequence_data()
{
    QTest::addColumn<int>("publishError");
    QTest::addColumn<int>("playError");
    QTest::newRow("published and playing") << 0 << 0;
    QTest::newRow("publish timed out") << 2 << 0;
    QTest::newRow("play refused by the server") << 0 << 3;
}

// Checks that a join produces the same events in the same order whether or not publishing and
// playing succeed: the scripted errors change the arguments of the media results, not the
// sequence.
void TestEngineService::joinRoomDeliversTheJoinSequence()
{
    if (!classroom().hasMedia())
        QSKIP("the networked engine carries no media");
    QFETCH(int, publishError);
    QFETCH(int, playError);
    lb::MediaConfig media;
    media.publishError = rtc::RtcMediaCallback::MEDIAERRORCODE(publishError);
    media.playError = rtc::RtcMediaCallback::MEDIAERRORCODE(playError);
    // Has to be set before the join, which is what starts publishing and playing.
    lb::setMediaConfig(media);

    // The student is in the room before the teacher. The student is therefore reported through the
    // user list and not by an onUserIn, and stands first in that list.
    const std::string studentLogin = lb::joinParticipant(Room, "student", "{\"userId\":\"student\"}");
    const std::string loginId = loginAs("teacher");
    lb::flush();
    // The sequences below are compared as a whole, so the events of the login must be gone before
    // the join begins.
    m_recorder.clear();

    joinRoom(Room);
    // The last of the media events. joinRoom() has flushed already, but the exact media sequence
    // can be compared only once this one is in.
    QVERIFY(m_recorder.waitFor("onPlayResult"));
    const std::vector<std::string> sequence{"onJoinRoomCallBack", "onUserIn", "onGetGroupUserListCallBack",
                                            "onGroupUserNumChanged"};
    QCOMPARE(namesOnThread(lb::signallingThread()), sequence);
    const std::vector<std::string> mediaEvents{"onPublishResult", "onStreamCreate", "onPlayResult"};
    QCOMPARE(namesOnThread(lb::mediaThread()), mediaEvents);

    const Event joined = m_recorder.events("onJoinRoomCallBack").at(0);
    QCOMPARE(joined.arg<std::string>(0), Room);
    QCOMPARE(joined.arg<bool>(1), true);
    // The joining user is told of its own arrival: the one onUserIn of the sequence is about the
    // teacher and carries the user info given to joinRoom().
    const auto joiner = m_recorder.events("onUserIn").at(0).arg<rtc::GroupUserInfo>(1);
    QCOMPARE(joiner.userId, std::string("teacher"));
    QCOMPARE(joiner.loginId, loginId);
    QCOMPARE(joiner.extInfo, TeacherJson);
    const auto list = m_recorder.events("onGetGroupUserListCallBack").at(0).arg<rtc::GroupUserListRespond>(0);
    QCOMPARE(list.code, 0);
    QCOMPARE(list.roomId, Room);
    QCOMPARE(list.users.size(), std::size_t(2));
    QCOMPARE(list.users.front().loginId, studentLogin);
    QCOMPARE(list.users.back().extInfo, TeacherJson);
    // The number includes the joiner: the student already there and the teacher make 2.
    QCOMPARE(m_recorder.events("onGroupUserNumChanged").at(0).arg<unsigned int>(1), 2u);
    QCOMPARE(lb::members(Room).back().loginId, loginId);

    const Event published = m_recorder.events("onPublishResult").at(0);
    // The success flag and the error code must agree. The row with publishError 2 expects false
    // and code 2, while the row with playError 3 still expects a successful publish with code 0.
    QCOMPARE(published.arg<bool>(0), publishError == 0);
    QCOMPARE(published.arg<std::string>(2), Room);
    QCOMPARE(published.arg<rtc::MediaType>(4), rtc::MEDIA_TYPE_AUDIO_VIDEO);
    QCOMPARE(int(published.arg<rtc::RtcMediaCallback::MEDIAERRORCODE>(5)), publishError);
    const Event played = m_recorder.events("onPlayResult").at(0);
    QCOMPARE(played.arg<std::string>(3), std::string("student"));
    QCOMPARE(int(played.arg<rtc::RtcMediaCallback::MEDIAERRORCODE>(6)), playError);
}

// Leaving a room twice gives two answers, one success and one refusal. The student stays a member,
// which shows that only the caller was removed.
void TestEngineService::leaveRoom()
{
    loginAs("teacher");
    classroom().joinParticipant(Room, "student", "{}");
    joinRoom(Room);
    m_recorder.clear();

    engine()->leaveRoom(Room);
    engine()->leaveRoom(Room);
    // Waits for both answers, since the code below reads index 0 and index 1. They are expected in
    // the order of the calls.
    QVERIFY(m_recorder.waitFor("onLeaveRoomCallBack", 2));
    const auto answers = m_recorder.events("onLeaveRoomCallBack");
    QCOMPARE(answers[0].arg<bool>(1), true);
    QCOMPARE(answers[1].arg<bool>(1), false);
    QCOMPARE(answers[1].arg<std::string>(2), std::string("not in room"));
    if (!classroom().networked()) {
        QCOMPARE(lb::members(Room).size(), std::size_t(1));
        QCOMPARE(lb::members(Room).front().userId, std::string("student"));
    }
}

// Both engines refuse a login, a join and sends without an id alike: the
// engine's answer says "empty id", and nothing is stored.
void TestEngineService::emptyIdsAreRefused()
{
    rtc::LoginUserInfo nobody;
    nobody.userName = "nobody";
    engine()->login(nobody);
    QVERIFY(m_recorder.waitFor("onLoginCallBack"));
    QCOMPARE(m_recorder.events("onLoginCallBack").at(0).arg<bool>(0), false);
    QCOMPARE(m_recorder.events("onLoginCallBack").at(0).arg<std::string>(1), std::string("empty id"));

    // A valid login first, so that the refusals that follow are due to the empty ids. Without it a
    // send is answered with "not logged in" instead.
    loginAs("teacher");
    rtc::JoinRoomInfo noRoom;
    engine()->joinRoom(noRoom);
    std::string chatId;
    std::string rpcId;
    engine()->sendChatMsg("", rtc::CHAT_TYPE_TEXT, "to nobody", rtc::MSG_USER_SAVE_ALWAYS, chatId, false);
    engine()->sendUserMsg("", 3, "{}", false, rpcId, false, rtc::MSG_USER_SAVE_ALWAYS);
    // The order of these waits does not matter: an event recorded before waitFor() is called
    // counts as well, so the acknowledgement of the last call can be awaited first.
    QVERIFY(m_recorder.waitFor("onUserMsgAck"));
    QVERIFY(m_recorder.waitFor("onJoinRoomCallBack"));
    QVERIFY(m_recorder.waitFor("onChatMsgAck"));
    QCOMPARE(m_recorder.events("onJoinRoomCallBack").at(0).arg<std::string>(2), std::string("empty id"));
    for (const char *ack : {"onChatMsgAck", "onUserMsgAck"}) {
        const Event answer = m_recorder.events(ack).at(0);
        QCOMPARE(answer.arg<bool>(0), false);
        QCOMPARE(answer.arg<std::string>(1), std::string("empty id"));
    }
    // Covers both sends at once, as the store was empty when the test began.
    QVERIFY(storedIds().empty());
}

// A participant acts entirely by script while the teacher listens. Every kind of action is sent
// first and the results are checked afterwards, so the checks also depend on the order of the
// actions, such as the renaming before the first chat.
void TestEngineService::scriptedParticipant()
{
    if (!classroom().hasMedia())
        QSKIP("the participant's streams are media, which the networked engine does not carry");
    loginAs("teacher");
    joinRoom(Room);
    m_recorder.clear();

    const std::string samLogin = lb::joinParticipant(Room, "sam", "{\"userId\":\"sam\"}", "Sam");
    QVERIFY(m_recorder.waitFor("onPlayResult"));
    lb::flush();
    QCOMPARE(m_recorder.events("onUserIn").at(0).arg<rtc::GroupUserInfo>(1).loginId, samLogin);
    // The teacher was in the room already, so sam's arrival brings the number to 2.
    QCOMPARE(m_recorder.events("onGroupUserNumChanged").at(0).arg<unsigned int>(1), 2u);
    QCOMPARE(m_recorder.events("onStreamCreate").at(0).arg<std::string>(1), std::string("sam"));

    QVERIFY(lb::updateParticipant(Room, "sam", "{\"userId\":\"sam\",\"video\":true}"));
    QVERIFY(lb::renameParticipant("sam", "Samuel"));
    const std::string chatId = lb::participantChat(Room, "sam", "hello class");
    lb::participantChatToUser("sam", "teacher", "hello teacher");
    // Addressed to someone else: it is stored but must not reach the teacher. The count of one
    // onChatMsg below proves the second half, the size of the store the first.
    lb::participantChatToUser("sam", "somebody else", "not for us");
    lb::participantUserMsg("sam", "teacher", 9, "{\"rpc\":1}");
    // The length is given because the data holds a zero byte. Built from the literal alone, the
    // string would end after its first byte, and the test would not show that paint data survives
    // binary content.
    const std::string board("\x01\x00\x02", 3);
    lb::participantPaint(Room, "sam", 4, board);
    lb::participantGroupMsg(Room, "sam", 8, "{\"raise\":true}");
    // The group message is scripted last, so its arrival means that the signalling events before
    // it are in as well.
    QVERIFY(m_recorder.waitFor("onGroupMsg"));
    lb::flush();

    QCOMPARE(m_recorder.events("onUserUpdate").at(0).arg<rtc::GroupUserInfo>(1).extInfo,
             std::string("{\"userId\":\"sam\",\"video\":true}"));
    const auto renamed = m_recorder.events("OnUserNameSetNotify").at(0).arg<rtc::UserNameSetNotify>(0);
    QCOMPARE(renamed.loginId, samLogin);
    QCOMPARE(renamed.userName, std::string("Samuel"));

    const Event chat = m_recorder.events("onGroupChatMsg").at(0);
    QCOMPARE(chat.arg<std::string>(0), Room);
    const auto msg = chat.arg<rtc::MsgInfo>(1);
    QCOMPARE(msg.msgId, chatId);
    QCOMPARE(msg.sender, std::string("sam"));
    // The new name, because the rename was scripted before the chat. The name is looked up when
    // the message is sent, not when the participant joins.
    QCOMPARE(msg.senderName, std::string("Samuel"));
    QCOMPARE(msg.receiver, Room);
    QCOMPARE(msg.content, std::string("hello class"));
    QCOMPARE(m_recorder.count("onChatMsg"), std::size_t(1));
    QCOMPARE(m_recorder.events("onChatMsg").at(0).arg<rtc::MsgInfo>(0).content, std::string("hello teacher"));
    QCOMPARE(m_recorder.events("onUserMsg").at(0).arg<rtc::MsgInfo>(0).type, 9);
    const auto paint = m_recorder.events("onGroupPaintMsg").at(0).arg<rtc::MsgInfo>(1);
    QCOMPARE(paint.content, board);
    QVERIFY(paint.binary);
    // Everything the participant sent is stored: one room chat, two user chats, one user message,
    // one paint message and one group message make 6.
    QCOMPARE(lb::storedMessages().size(), std::size_t(6));
}

void TestEngineService::participantDeparture_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("leaves") << int(rtc::OFF_REASON_LEAVE);
    QTest::newRow("times out") << int(rtc::OFF_REASON_TIMEOUT);
    QTest::newRow("loses the network") << int(rtc::OFF_REASON_NETWORK);
}

// Whatever the reason, a departure gives the same two signalling events, and the reason itself is
// passed on in onUserOut.
void TestEngineService::participantDeparture()
{
    QFETCH(int, reason);
    if (reason == rtc::OFF_REASON_TIMEOUT && !classroom().canTimeOutParticipants())
        QSKIP("a networked participant cannot be made to time out");
    loginAs("teacher");
    const std::string samLogin = classroom().joinParticipant(Room, "sam", "{\"userId\":\"sam\"}");
    joinRoom(Room);
    m_recorder.clear();

    QVERIFY(classroom().leaveParticipant(Room, "sam", rtc::EOffReason(reason)));
    // The participant is gone after the first call, so the second finds nobody and returns false.
    // It must not add events either, which the exact sequence below checks.
    QVERIFY(!classroom().leaveParticipant(Room, "sam", rtc::EOffReason(reason)));
    // The event to wait for depends on the engine. With media the end of sam's stream is awaited,
    // without media the changed number is the last thing to expect.
    QVERIFY(m_recorder.waitFor(classroom().hasMedia() ? "onStreamDestory" : "onGroupUserNumChanged"));
    classroom().flush();
    const std::vector<std::string> signalling{"onUserOut", "onGroupUserNumChanged"};
    QCOMPARE(signallingNames(), signalling);
    const Event out = m_recorder.events("onUserOut").at(0);
    QCOMPARE(out.arg<rtc::GroupUserInfo>(1).loginId, samLogin);
    QCOMPARE(int(out.arg<rtc::EOffReason>(2)), reason);
    // Two were in the room, so the teacher alone remains.
    QCOMPARE(m_recorder.events("onGroupUserNumChanged").at(0).arg<unsigned int>(1), 1u);
    if (!classroom().networked())
        QCOMPARE(lb::members(Room).size(), std::size_t(1));
}

// A change of the user's own data comes back in two ways, as an answer with a code and as a
// notification carrying the new value. The test checks both, and that the service's own records
// have changed too.
void TestEngineService::profileUpdates()
{
    if (classroom().networked())
        QSKIP("the group list is scripted in the loopback engine only");
    const std::string loginId = loginAs("teacher");
    joinRoom(Room);
    // Joined as a group, this room becomes part of the group list. The room joined one line above
    // without that flag does not.
    joinRoom("group-7", true);
    lb::setGroupList("teacher", {rtc::GroupInfo{"group-1", "Maths", "", 3, 1}});
    m_recorder.clear();

    const std::string updated = "{\"userId\":\"teacher\",\"role\":1,\"audio\":true}";
    engine()->updateGroupUserInfo(Room, updated, std::string(), true);
    engine()->updateLoginUserName("Mrs Teacher", loginId, true);
    rtc::GroupListRequest request;
    request.userId = "teacher";
    engine()->getGroupList(request);
    // The request for the list comes last, so once it is answered the answers to the two updates
    // can be read without waits of their own.
    QVERIFY(m_recorder.waitFor("onGetGroupList"));

    QCOMPARE(m_recorder.events("OnSetGroupUserExtInfo").at(0).arg<rtc::GroupUserExtInfoSetRespond>(0).code, 0);
    const Event update = m_recorder.events("onUserUpdate").at(0);
    QCOMPARE(update.arg<std::string>(0), Room);
    QCOMPARE(update.arg<rtc::GroupUserInfo>(1).loginId, loginId);
    QCOMPARE(update.arg<rtc::GroupUserInfo>(1).extInfo, updated);
    QCOMPARE(lb::members(Room).at(0).extInfo, updated);

    QCOMPARE(m_recorder.events("onSetUserName").at(0).arg<rtc::UserNameSetRespond>(0).code, 0);
    const auto renamed = m_recorder.events("OnUserNameSetNotify").at(0).arg<rtc::UserNameSetNotify>(0);
    QCOMPARE(renamed.loginId, loginId);
    QCOMPARE(renamed.userName, std::string("Mrs Teacher"));
    QCOMPARE(lb::localLogin()->userName, std::string("Mrs Teacher"));

    const auto groups = m_recorder.events("onGetGroupList").at(0).arg<rtc::GroupListRespond>(0);
    QCOMPARE(groups.userId, std::string("teacher"));
    // The scripted "group-1" and the joined "group-7" make 2, with the joined one at the end.
    QCOMPARE(groups.groups.size(), std::size_t(2));
    QCOMPARE(groups.groups.back().groupId, std::string("group-7"));

    // Outside the room nothing is changed.
    engine()->updateGroupUserInfo("elsewhere", updated, std::string(), true);
    QVERIFY(m_recorder.waitFor("OnSetGroupUserExtInfo", 2));
    QCOMPARE(m_recorder.events("OnSetGroupUserExtInfo").at(1).arg<rtc::GroupUserExtInfoSetRespond>(0).code, -1);
    // Still the one update from the first call: the refused one was answered with -1 but announced
    // to nobody.
    QCOMPARE(m_recorder.count("onUserUpdate"), std::size_t(1));
}

// Crosses the five send operations with self off and on, which gives ten rows. Each operation is
// tied to the kind under which its message is stored, the callback that acknowledges it and the
// callback that would deliver it.
void TestEngineService::sendWritesMsgIdAcknowledgesStoresAndDelivers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("ack");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<bool>("self");
    const struct {
        const char *operation;
        lb::MsgKind kind;
        const char *ack;
        const char *delivery;
    } sends[] = {
        {"sendChatMsg", lb::MsgKind::UserChat, "onChatMsgAck", "onChatMsg"},
        {"sendGroupChatMsg", lb::MsgKind::GroupChat, "onGroupChatMsgAck", "onGroupChatMsg"},
        {"sendUserMsg", lb::MsgKind::UserRpc, "onUserMsgAck", "onUserMsg"},
        {"sendGroupMsg", lb::MsgKind::GroupRpc, "onGroupMsgAck", "onGroupMsg"},
        {"sendGroupPaintMsg", lb::MsgKind::GroupPaint, "onGroupPaintMsgAck", "onGroupPaintMsg"},
    };
    for (const auto &send : sends) {
        for (bool self : {false, true}) {
            QTest::newRow(qPrintable(QString("%1%2").arg(send.operation, self ? " to self" : "")))
                << send.operation << int(send.kind) << send.ack << send.delivery << self;
        }
    }
}

// Follows one message through every stage: the id written by the call, the acknowledgement, the
// stored record, the copy to the sender if asked for and, on the loopback, the observer. The same
// id must turn up at each of them.
void TestEngineService::sendWritesMsgIdAcknowledgesStoresAndDelivers()
{
    QFETCH(QString, operation);
    QFETCH(int, kind);
    QFETCH(QString, ack);
    QFETCH(QString, delivery);
    QFETCH(bool, self);

    loginAs("teacher");
    joinRoom(Room);
    classroom().joinParticipant(Room, "student", "{}");
    std::mutex mutex;
    std::vector<lb::Message> observed;
    std::vector<int> observedOn;
    lb::setMessageObserver([&](const lb::Message &message) {
        // The observer runs on the signalling thread while the vectors belong to the test's
        // thread, so both sides take the lock.
        std::lock_guard<std::mutex> lock(mutex);
        observed.push_back(message);
        observedOn.push_back(lb::engineThreadIndex());
    });
    // The flush brings in the events of the joins so that clear() can drop them. The self rows
    // count every event recorded after this point.
    classroom().flush();
    m_recorder.clear();

    const std::int64_t before = nowMs();
    // Given a value beforehand, so that the later check for the "msg-" prefix shows the call
    // replaced it and did not merely fill an empty string.
    std::string msgId = "given";
    // Eight bytes with a zero in the middle: three, the zero, four. The explicit length keeps what
    // follows the zero, and comparing the stored content shows that nothing on the way treats it
    // as a C string.
    const std::string content("pay\0load", 8);
    const int type = 3;
    // Messages to a user go to the student, the others to the room. The same string is expected
    // back as the receiver, in the acknowledgement and in the store.
    const std::string target = lb::MsgKind(kind) == lb::MsgKind::UserChat || lb::MsgKind(kind) == lb::MsgKind::UserRpc
        ? "student" : Room;
    int result = -1;
    if (operation == "sendChatMsg")
        result = engine()->sendChatMsg(target, rtc::ChatType(type), content, rtc::MSG_USER_SAVE_ALWAYS, msgId, self);
    else if (operation == "sendGroupChatMsg")
        result = engine()->sendGroupChatMsg(target, rtc::ChatType(type), content, rtc::MSG_GROUP_SAVE_ALWAYS, msgId, self);
    else if (operation == "sendUserMsg")
        result = engine()->sendUserMsg(target, type, content, true, msgId, self, rtc::MSG_USER_SAVE_ALWAYS);
    else if (operation == "sendGroupMsg")
        result = engine()->sendGroupMsg(target, type, content, true, msgId, self, rtc::MSG_GROUP_SAVE_ALWAYS, true);
    else
        result = engine()->sendGroupPaintMsg(target, type, content, true, msgId, self, rtc::MSG_GROUP_SAVE_ALWAYS, true);
    const std::int64_t after = nowMs();
    QCOMPARE(result, 0);
    // Written before the call returned, and a new id.
    QVERIFY(msgId.rfind("msg-", 0) == 0);

    QVERIFY(m_recorder.waitFor(ack.toStdString()));
    // The networked engine's service stamps a message when it receives it.
    const std::int64_t latest = classroom().networked() ? nowMs() : after;
    // In the rows without self no copy may come. The flush gives an unwanted one time to be
    // recorded before the copies are counted.
    classroom().flush();
    const Event acknowledged = m_recorder.events(ack.toStdString()).at(0);
    QCOMPARE(acknowledged.arg<bool>(0), true);
    QCOMPARE(acknowledged.arg<std::string>(3), target);
    QCOMPARE(acknowledged.arg<std::string>(4), msgId);

    const lb::Message last = classroom().storedMessages().back();
    QCOMPARE(int(last.kind), kind);
    QCOMPARE(last.msg.msgId, msgId);
    QCOMPARE(last.msg.sender, std::string("teacher"));
    QCOMPARE(last.msg.senderName, std::string("teacher name"));
    QCOMPARE(last.msg.receiver, target);
    QCOMPARE(last.msg.content, content);
    QCOMPARE(last.msg.type, type);
    // Both ends are included, as the call can begin and end within the same millisecond.
    QVERIFY(last.msg.createTime >= before && last.msg.createTime <= latest);

    // The copy for the sender follows its acknowledgement.
    const std::vector<Event> copies = m_recorder.events(delivery.toStdString());
    QCOMPARE(copies.size(), std::size_t(self ? 1 : 0));
    if (self) {
        const std::vector<std::string> names = m_recorder.names();
        // The acknowledgement and the copy, and nothing else since the recorder was cleared. With
        // two names in all, the copy being last proves the order.
        QCOMPARE(names.size(), std::size_t(2));
        QCOMPARE(names.back(), delivery.toStdString());
    }

    if (classroom().networked())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(observed.size(), std::size_t(1));
    QCOMPARE(observed[0].msg.msgId, msgId);
    QCOMPARE(observedOn[0], lb::signallingThread());
}

void TestEngineService::participantAnswersThroughTheObserver()
{
    if (classroom().networked())
        QSKIP("the message observer belongs to the loopback engine");
    loginAs("teacher");
    joinRoom(Room);
    lb::joinParticipant(Room, "student", "{}", "Stu");
    // Shows how a test can script a partner that reacts: the observer sees the teacher's message
    // and makes the student answer in the same room. It acts from within the engine's own
    // callback, on the signalling thread.
    lb::setMessageObserver([](const lb::Message &message) {
        if (message.kind == lb::MsgKind::GroupChat)
            lb::participantChat(message.msg.receiver, "student", "echo: " + message.msg.content);
    });
    std::string msgId;
    // Sent without a copy to self, so the first onGroupChatMsg recorded can only be the student's
    // answer.
    engine()->sendGroupChatMsg(Room, rtc::CHAT_TYPE_TEXT, "question", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    QVERIFY(m_recorder.waitFor("onGroupChatMsg"));
    const auto answer = m_recorder.events("onGroupChatMsg").at(0).arg<rtc::MsgInfo>(1);
    QCOMPARE(answer.sender, std::string("student"));
    QCOMPARE(answer.senderName, std::string("Stu"));
    QCOMPARE(answer.content, std::string("echo: question"));
}

// The rows name messages of the store that the test fills. For chat of type 0 in room R that is
// g1, g3, g4 and g5, at times 1000, 3000, 4000 and 5000; g2 at 2000 has type 1. Results are
// expected oldest first, whatever the direction of paging.
void TestEngineService::historyIsAnsweredFromTheStore_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("type");
    QTest::addColumn<qulonglong>("startTime");
    QTest::addColumn<qulonglong>("endTime");
    QTest::addColumn<int>("maxNum");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<std::vector<std::string>>("expected");
    QTest::addColumn<QString>("cursorAfter");

    using V = std::vector<std::string>;
    const int chat = int(lb::MsgKind::GroupChat);
    // With maxNum 0 there is no limit, and with both times 0 no window. The cursor left behind is
    // the oldest message returned, from which the next older page would continue.
    QTest::newRow("one type") << chat << "R" << 0 << 0ull << 0ull << 0 << 0 << "" << V{"g1", "g3", "g4", "g5"} << "g1";
    QTest::newRow("other type") << chat << "R" << 1 << 0ull << 0ull << 0 << 0 << "" << V{"g2"} << "g2";
    // Both limits are included: g4 at exactly 4000 is in, and the next row finds g3 at exactly its
    // start time of 3000.
    QTest::newRow("time window") << chat << "R" << 0 << 2000ull << 4000ull << 0 << 0 << "" << V{"g3", "g4"} << "g3";
    // An end of 0 means no end, not an empty window, so everything from 3000 on is returned.
    QTest::newRow("open end") << chat << "R" << 0 << 3000ull << 0ull << 0 << 0 << "" << V{"g3", "g4", "g5"} << "g3";
    // The limit keeps the newest: of four matches g4 and g5 remain, still oldest first.
    QTest::newRow("newest maxNum") << chat << "R" << 0 << 0ull << 0ull << 2 << 0 << "" << V{"g4", "g5"} << "g4";
    // Option 0 pages towards older messages. The cursor itself is left out, so from g4 the two
    // before it are g3 and g1, and g1 is the new cursor.
    QTest::newRow("older page") << chat << "R" << 0 << 0ull << 0ull << 2 << 0 << "g4" << V{"g1", "g3"} << "g1";
    // Option 1 pages towards newer messages. After g1 come g3 and g4, and here the cursor becomes
    // the newest one returned, so that the following page would begin with g5.
    QTest::newRow("newer page") << chat << "R" << 0 << 0ull << 0ull << 2 << 1 << "g1" << V{"g3", "g4"} << "g4";
    // With no match the cursor stays as it was given; a caller that pages does not lose its place
    // on an empty answer.
    QTest::newRow("nothing matches") << chat << "R" << 3 << 0ull << 0ull << 0 << 0 << "keep" << V{} << "keep";
    QTest::newRow("other room") << chat << "other" << 0 << 0ull << 0ull << 0 << 0 << "" << V{"o1"} << "o1";
    // Type -1 matches any type: r1 has type 5 and r2 type 6.
    QTest::newRow("rpc of any type") << int(lb::MsgKind::GroupRpc) << "R" << -1 << 0ull << 0ull << 0 << 0 << "" << V{"r1", "r2"} << "r1";
    // A conversation has two directions: u1 was sent by the teacher and u2 by the student. u3 and
    // u4 each involve only one of the two and are left out.
    QTest::newRow("conversation") << int(lb::MsgKind::UserChat) << "student" << 0 << 0ull << 0ull << 0 << 0 << "" << V{"u1", "u2"} << "u1";
    QTest::newRow("paint") << int(lb::MsgKind::GroupPaint) << "R" << 4 << 0ull << 0ull << 1 << 0 << "" << V{"p2"} << "p2";
}

// Fills the store with messages of several kinds, rooms and partners mixed together, then asks one
// question of it. Each row thus also shows that the messages it does not name are filtered out.
void TestEngineService::historyIsAnsweredFromTheStore()
{
    QFETCH(int, kind);
    QFETCH(QString, target);
    QFETCH(int, type);
    QFETCH(qulonglong, startTime);
    QFETCH(qulonglong, endTime);
    QFETCH(int, maxNum);
    QFETCH(int, option);
    QFETCH(QString, cursor);
    QFETCH(std::vector<std::string>, expected);
    QFETCH(QString, cursorAfter);

    // A conversation is looked up between the logged-in user and the target, so the history of
    // user chats depends on who is logged in.
    loginAs("teacher");
    using K = lb::MsgKind;
    for (const lb::Message &message : {
             stored(K::GroupChat, "g1", "student", "R", 0, 1000),
             stored(K::UserChat, "u1", "teacher", "student", 0, 1500),
             stored(K::GroupChat, "g2", "student", "R", 1, 2000),
             stored(K::GroupChat, "o1", "student", "other", 0, 2500),
             stored(K::UserChat, "u2", "student", "teacher", 0, 2500),
             stored(K::UserChat, "u3", "student", "somebody", 0, 2600),
             stored(K::UserChat, "u4", "teacher", "somebody", 0, 2700),
             stored(K::GroupChat, "g3", "teacher", "R", 0, 3000),
             stored(K::GroupRpc, "r1", "student", "R", 5, 3500),
             stored(K::GroupRpc, "r2", "student", "R", 6, 3600),
             stored(K::GroupChat, "g4", "student", "R", 0, 4000),
             stored(K::GroupPaint, "p1", "student", "R", 4, 4100),
             stored(K::GroupPaint, "p2", "student", "R", 4, 4200),
             stored(K::GroupChat, "g5", "student", "R", 0, 5000),
         }) {
        classroom().storeMessage(message);
    }
    m_recorder.clear();

    // Passed by reference to the call: it goes in as the cursor to page from and, depending on the
    // engine, comes back as the new one.
    std::string msgId = cursor.toStdString();
    const std::string where = target.toStdString();
    std::string answer;
    // Every kind has its own query and its own answering callback, but the answers share one type,
    // so all the checks after the switch are common.
    switch (K(kind)) {
    case K::GroupChat:
        engine()->getSaveGroupChatMsg(where, rtc::ChatType(type), startTime, endTime, maxNum, option, msgId);
        answer = "onGroupChatSaveCallback";
        break;
    case K::UserChat:
        engine()->getSaveUserChatMsg(where, rtc::ChatType(type), startTime, endTime, maxNum, option, msgId);
        answer = "onUserChatSaveCallback";
        break;
    case K::GroupRpc:
        engine()->getSaveGroupMsg(where, type, startTime, endTime, maxNum, option, msgId);
        answer = "onGroupMsgSaveCallback";
        break;
    case K::UserRpc:
        engine()->getSaveUserMsg(where, type, startTime, endTime, maxNum, option, msgId);
        answer = "onUserMsgSaveCallback";
        break;
    case K::GroupPaint:
        engine()->getSaveGroupPaintMsg(where, type, startTime, endTime, maxNum, option, msgId);
        answer = "onGroupPaintMsgSaveCallback";
        break;
    }
    // The cursor is written back before the call returns (by the loopback;
    // the networked engine leaves it and gives it in the answer).
    QCOMPARE(msgId, classroom().writesCursorAtCall() ? cursorAfter.toStdString() : cursor.toStdString());

    QVERIFY(m_recorder.waitFor(answer));
    const auto respond = m_recorder.events(answer).at(0).arg<rtc::SaveMsgRespond>(0);
    QCOMPARE(respond.code, 0);
    QCOMPARE(ids(respond.msgs), expected);
    QCOMPARE(respond.count, int(expected.size()));
    QCOMPARE(respond.msgId, cursorAfter.toStdString());
    const bool group = K(kind) != K::UserChat && K(kind) != K::UserRpc;
    // An answer about a room names it in roomId, one about a conversation names the partner in
    // userId.
    QCOMPARE(group ? respond.roomId : respond.userId, where);
    // The row without matches has an empty list, on which front() must not be called.
    if (!respond.msgs.empty())
        QCOMPARE(respond.msgs.front().content, "content of " + respond.msgs.front().msgId);
}

// Runs one deletion after another on the same store and compares what is left each time. The steps
// build on each other, so changing one means changing the expected lists of all that follow.
void TestEngineService::deletionRemovesMatchingMessages()
{
    loginAs("teacher");
    using K = lb::MsgKind;
    for (const lb::Message &message : {
             stored(K::GroupChat, "g1", "student", "R", 0, 1000),
             stored(K::GroupChat, "g2", "student", "R", 1, 1500),
             stored(K::GroupChat, "g3", "student", "R", 0, 2000),
             stored(K::GroupChat, "g4", "student", "R", 0, 3000),
             stored(K::GroupChat, "o1", "student", "other", 0, 2000),
             stored(K::UserChat, "u1", "teacher", "student", 0, 1000),
             stored(K::UserChat, "u2", "student", "teacher", 0, 1100),
             stored(K::UserChat, "u3", "teacher", "somebody", 0, 1200),
             stored(K::UserRpc, "ur7", "teacher", "student", 7, 1300),
             stored(K::UserRpc, "ur8", "teacher", "student", 8, 1400),
             stored(K::GroupRpc, "gr7", "teacher", "R", 7, 1500),
         }) {
        classroom().storeMessage(message);
    }
    // The answer to one deletion; code -99 if none arrives.
    const auto erase = [this](bool chat, const rtc::MsgDeleteRequest &request) {
        const std::string answer = chat ? "onDeleteSaveChatCallback" : "onDeleteSaveMsgCallback";
        // Several deletions share one callback name, so the wait is for one answer more than
        // before and the newest is read.
        const std::size_t before = m_recorder.count(answer);
        const int result = chat ? engine()->deleteSaveChatMsg(request) : engine()->deleteSaveMsg(request);
        rtc::MsgDeleteRespond respond;
        respond.code = -99;
        if (result == 0 && m_recorder.waitFor(answer, before + 1))
            respond = m_recorder.events(answer).back().arg<rtc::MsgDeleteRespond>(0);
        return respond;
    };

    rtc::MsgDeleteRequest roomWindow;
    roomWindow.targetType = 2;
    roomWindow.roomId = "R";
    roomWindow.type = 0;
    roomWindow.startTime = 1500;
    roomWindow.endTime = 2500;
    // Of the type 0 chats in R only g3, at 2000, lies between 1500 and 2500. g2 is inside the
    // window but has type 1, and o1 has the right time but belongs to another room.
    rtc::MsgDeleteRespond respond = erase(true, roomWindow);
    QCOMPARE(respond.code, 0);
    QCOMPARE(respond.field2, std::string("R"));
    // The number of deleted messages, given as text.
    QCOMPARE(respond.field3, std::string("1"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"g1", "g2", "g4", "o1", "u1", "u2", "u3", "ur7", "ur8", "gr7"}));

    rtc::MsgDeleteRequest wholeRoom = roomWindow;
    // Both times 0 lift the window, as in the history queries. That takes g1 and g4, the type 0
    // chats still in the room, while g2 stays because of its type.
    wholeRoom.startTime = 0;
    wholeRoom.endTime = 0;
    QCOMPARE(erase(true, wholeRoom).field3, std::string("2"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"g2", "o1", "u1", "u2", "u3", "ur7", "ur8", "gr7"}));

    rtc::MsgDeleteRequest conversation;
    conversation.targetType = 1;
    conversation.field1 = "student";
    conversation.type = 0;
    // Both directions of the conversation go, u1 sent and u2 received. u3 went to somebody else,
    // and the RPCs with the student stay since this deletes chat only.
    QCOMPARE(erase(true, conversation).field3, std::string("2"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"g2", "o1", "u3", "ur7", "ur8", "gr7"}));

    // As the SDK deletes the RPCs of a type: of the user, then of a room.
    rtc::MsgDeleteRequest userRpc;
    userRpc.targetType = 1;
    userRpc.type = 7;
    userRpc.deleteWay = 1;
    userRpc.deleteType = 2;
    // No partner is named here, only the type: ur7 goes, ur8 has another type, and gr7 is a room
    // message although its type matches.
    QCOMPARE(erase(false, userRpc).field3, std::string("1"));
    rtc::MsgDeleteRequest groupRpc = userRpc;
    groupRpc.targetType = 2;
    groupRpc.roomId = "R";
    groupRpc.deleteType = 0;
    // The same type, now aimed at the room, takes gr7 and leaves ur8 as the last RPC in the store.
    QCOMPARE(erase(false, groupRpc).field3, std::string("1"));
    QCOMPARE(storedIds(), (std::vector<std::string>{"g2", "o1", "u3", "ur8"}));
}

// Runs all the frame sources asked for at once, on small frames at a high rate to keep the test
// short, then checks timing, contents and what came back through publishing.
void TestEngineService::framesAtTheSetRateAndSize()
{
    if (!classroom().hasMedia())
        QSKIP("the networked engine carries no media");
    lb::MediaConfig media;
    media.width = 64;
    media.height = 48;
    // 50 frames a second makes a period of 20 ms, the figure used in the timing check below.
    media.fps = 50;
    lb::setMediaConfig(media);
    loginAs("teacher");
    lb::joinParticipant(Room, "student", "{}");
    joinRoom(Room);
    m_recorder.clear();
    // As the SDK does: every local frame is handed back for publishing.
    m_recorder.onEvent = [](const Event &event) {
        if (event.name == "onLocalYuv") {
            engine()->pushPublishVideoData(event.arg<unsigned char *>(2), event.arg<int>(3), event.arg<int>(4),
                                           event.arg<int>(5), event.arg<std::string>(0), event.arg<int>(1), 16);
        }
    };

    const auto started = std::chrono::steady_clock::now();
    // Audio from remote users is left out on purpose: the count of zero further down checks that a
    // source not asked for stays silent.
    lb::startFrames(lb::LocalVideo | lb::LocalCamera | lb::RemoteVideo | lb::LocalAudio);
    constexpr int Frames = 11;
    QVERIFY(m_recorder.waitFor("onLocalYuv", Frames));
    // Stopped and flushed before anything is read, so that the number of recorded frames and the
    // push statistics no longer change. More than the 11 awaited frames may have arrived by then.
    lb::stopFrames();
    lb::flush();

    // One byte of brightness per pixel and half as much again for colour: 3072 + 1536 = 4608
    // bytes.
    const int len = 64 * 48 * 3 / 2;
    const std::vector<Event> local = m_recorder.events("onLocalYuv");
    // Frame n is due n periods after the start, never earlier.
    QVERIFY(local[Frames - 1].time - started >= std::chrono::milliseconds(20) * (Frames - 1));
    for (std::size_t n = 0; n < local.size(); ++n) {
        const Event &frame = local[n];
        QCOMPARE(frame.engineThread, lb::mediaThread());
        QCOMPARE(frame.arg<std::string>(0), Room);
        QCOMPARE(frame.arg<int>(3), len);
        QCOMPARE(frame.arg<int>(4), 64);
        QCOMPARE(frame.arg<int>(5), 48);
        // One engine buffer, rewritten for every frame.
        QCOMPARE(frame.arg<unsigned char *>(2), local[0].arg<unsigned char *>(2));
        // The bytes as the recorder kept them at the time of the event. The pointer checked above
        // is the same for all frames, so reading through it now could not show the earlier ones.
        const auto bytes = frame.arg<Recorder::Bytes>(6);
        // The picture changes with the frame number. In frame 3 the byte at column 4 of the top
        // row is 3, and column 3 of the bottom row, at 64 * 47 + 3 = 3011, is 131.
        QCOMPARE(int(bytes[(n + 1) % 64]), int(n % 256));
        QCOMPARE(int(bytes[64 * 47 + n % 64]), int((n + 128) % 256));
        // The first byte after the 3072 of brightness, and below it the last of the frame. Both
        // are 128, the neutral value for colour, so the picture is grey.
        QCOMPARE(int(bytes[64 * 48]), 128);
        QCOMPARE(int(bytes.back()), 128);
    }

    const std::vector<Event> remote = m_recorder.events("onRemoteYuv");
    QVERIFY(remote.size() >= std::size_t(Frames));
    QCOMPARE(remote[0].arg<std::string>(1), std::string("student"));
    QCOMPARE(remote[0].arg<int>(5), len);
    const std::vector<Event> camera = m_recorder.events("onLocalCameraYuv");
    QVERIFY(camera.size() >= std::size_t(Frames));
    // Camera frames have a buffer of their own and do not overwrite the local video frame.
    QVERIFY(camera[0].arg<unsigned char *>(1) != local[0].arg<unsigned char *>(2));
    const std::vector<Event> audio = m_recorder.events("localAudioFrame");
    QVERIFY(!audio.empty());
    // A hundredth of a second at 16000 samples a second is 160 samples, at two bytes each 320
    // bytes.
    QCOMPARE(audio[0].arg<int>(1), 16000 / 100 * 2);
    QCOMPARE(audio[0].arg<int>(2), 1);
    QCOMPARE(audio[0].arg<int>(3), 16000);
    QCOMPARE(m_recorder.count("remoteAudioFrame"), std::size_t(0));

    const lb::PushStats pushed = lb::pushStats();
    // Each local frame was pushed exactly once by the handler. For 11 frames that makes 11 * 4608
    // = 50688 bytes in the check below.
    QCOMPARE(pushed.frames, std::uint64_t(local.size()));
    QCOMPARE(pushed.bytes, std::uint64_t(local.size()) * len);
    QCOMPARE(pushed.width, 64);
    QCOMPARE(pushed.roomId, Room);
    QCOMPARE(pushed.format, 16);
}

// Provides a main() with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestEngineService)

#include "tst_engine_service.moc"
