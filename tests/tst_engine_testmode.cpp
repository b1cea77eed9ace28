// Test mode of the loopback engine: every call is recorded with its
// arguments and answered by nobody; results, msgId write-back and the wait
// for a call are under the test's control.

#include "tst_engine_recorder.h"

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediasdk.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <thread>

namespace lb = rtc::loopback;

namespace {

rtc::RtcMediaSdk *engine()
{
    return rtc::RtcMediaSdk::getInstance();
}

rtc::LoginUserInfo loginRecord(const std::string &userId)
{
    rtc::LoginUserInfo info;
    info.appName = "Orvanta";
    info.userId = userId;
    info.userName = "Zoë";
    info.clientType = 4;
    return info;
}

// One call of every operation that answers in service mode, by name.
std::map<QString, std::function<int()>> operations()
{
    // The lambdas run after this function has returned, so the objects they pass by reference or
    // pointer are static. All entries share this one string: an id written back by one operation
    // is what the next one passes in.
    static std::string msgId;
    // Six bytes hold a 2 x 2 picture at one and a half bytes per pixel: 2 * 2 * 3 / 2 = 6. The
    // push entry below passes the same numbers.
    static unsigned char frame[6] = {};
    // Captured by value in its entry, because this local is gone by the time the entry is called.
    rtc::JoinRoomInfo join;
    join.roomId = "room_video";
    rtc::MsgDeleteRequest deletion;
    deletion.targetType = 2;
    deletion.roomId = "room_video";
    // The keys are also passed to setResult and callCount, so each must equal the name the engine
    // records for the call. A map iterates by key, so the calls are made in name order, not in the
    // order written here.
    return {
        {"startConnect", [] { return engine()->startConnect(); }},
        {"disConnect", [] { return engine()->disConnect(); }},
        {"login", [] { return engine()->login(loginRecord("teacher")); }},
        {"logout", [] { return engine()->logout(); }},
        {"getLoginUserList", [] { return engine()->getLoginUserList("teacher"); }},
        {"joinRoom", [join] { return engine()->joinRoom(join); }},
        {"leaveRoom", [] { return engine()->leaveRoom("room_video"); }},
        {"getGroupList", [] { return engine()->getGroupList(rtc::GroupListRequest()); }},
        {"updateLoginUserName", [] { return engine()->updateLoginUserName("n", "login-1", true); }},
        {"updateGroupUserInfo", [] { return engine()->updateGroupUserInfo("room_video", "{}", "", true); }},
        {"sendChatMsg", [] { return engine()->sendChatMsg("u", rtc::CHAT_TYPE_TEXT, "c", rtc::MSG_USER_SAVE_ALWAYS, msgId, true); }},
        {"sendGroupChatMsg", [] { return engine()->sendGroupChatMsg("room_video", rtc::CHAT_TYPE_TEXT, "c", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, true); }},
        {"sendUserMsg", [] { return engine()->sendUserMsg("u", 1, "d", false, msgId, true, rtc::MSG_USER_SAVE_ALWAYS); }},
        {"sendGroupMsg", [] { return engine()->sendGroupMsg("room_video", 1, "d", false, msgId, true, rtc::MSG_GROUP_SAVE_ALWAYS, true); }},
        {"sendGroupPaintMsg", [] { return engine()->sendGroupPaintMsg("room_video", 1, "d", true, msgId, true, rtc::MSG_GROUP_SAVE_ALWAYS, true); }},
        {"getSaveUserChatMsg", [] { return engine()->getSaveUserChatMsg("u", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, msgId); }},
        {"getSaveGroupChatMsg", [] { return engine()->getSaveGroupChatMsg("room_video", rtc::CHAT_TYPE_TEXT, 0, 0, 10, 0, msgId); }},
        {"getSaveUserMsg", [] { return engine()->getSaveUserMsg("u", 1, 0, 0, 10, 0, msgId); }},
        {"getSaveGroupMsg", [] { return engine()->getSaveGroupMsg("room_video", 1, 0, 0, 10, 0, msgId); }},
        {"getSaveGroupPaintMsg", [] { return engine()->getSaveGroupPaintMsg("room_video", 1, 0, 0, 10, 0, msgId); }},
        {"deleteSaveChatMsg", [deletion] { return engine()->deleteSaveChatMsg(deletion); }},
        {"deleteSaveMsg", [deletion] { return engine()->deleteSaveMsg(deletion); }},
        {"pushPublishVideoData", [] { return engine()->pushPublishVideoData(frame, 6, 2, 2, "room_video", 0, 16); }},
    };
}

} // namespace

class TestEngineTestMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void callsAreRecordedWithTheirArguments();
    void testModeAnswersNothing();
    void configuredResultRefusesTheCall_data();
    void configuredResultRefusesTheCall();
    void msgIdOutArgument();
    void waitForCallKeepsTheEventLoopRunning();
    void testsDeliverCallbacksThemselves();

private:
    // One recorder serves all tests and the engine holds a pointer to it, so init empties it and
    // cleanup withdraws it.
    Recorder m_recorder;
};

// The call log and the recorder are emptied last, after the steps that set up the engine. Tests
// index the log from 0 and compare whole event lists, so a leftover of the set-up would shift or
// break them.
void TestEngineTestMode::init()
{
    lb::reset();
    lb::setMode(lb::Mode::Test);
    engine()->setCallback(&m_recorder);
    lb::clearCalls();
    m_recorder.clear();
}

// The recorder stays registered during the reset and is withdrawn afterwards; a reset alone keeps
// the registration.
void TestEngineTestMode::cleanup()
{
    lb::reset();
    engine()->setCallback(nullptr);
}

// Makes seven calls with distinct values first and inspects the log afterwards by position, so a
// new call in the first half shifts the indexes used in the second.
void TestEngineTestMode::callsAreRecordedWithTheirArguments()
{
    rtc::LoginUserInfo info = loginRecord("teacher");
    QCOMPARE(engine()->initSdk("Orvanta", "windows", 6, "text", 42, false, true), 0);
    QCOMPARE(engine()->login(info), 0);
    // If the log referred to the caller's record instead of owning one, log[1] would show this
    // text below.
    info.userId = "changed after the call";

    std::string msgId = "rpc-7";
    // The length is given because a string built from the literal alone would end at the zero byte
    // and hold only "a".
    QCOMPARE(engine()->sendGroupMsg("room_video", 12, std::string("a\0b", 3), true, msgId, false,
                                    rtc::MSG_GROUP_SAVE_ALWAYS, true), 0);
    std::string cursor = "msg-3";
    // The upper bound is 2^64 - 1, the largest uint64_t. It would come back changed if the log
    // narrowed it on the way.
    QCOMPARE(engine()->getSaveUserChatMsg("student", rtc::CHAT_TYPE_FILE, 1000, 18446744073709551615ull, 25, 1, cursor), 0);
    rtc::MsgDeleteRequest deletion;
    deletion.roomId = "room_video";
    deletion.deleteWay = 1;
    QCOMPARE(engine()->deleteSaveMsg(deletion), 0);
    unsigned char frame[12] = {};
    QCOMPARE(engine()->pushPublishVideoData(frame, 12, 4, 2, "room_video", 1, 16), 0);
    // A static getter of another class goes into the same log, and it still returns one camera
    // although the mode is Test.
    QCOMPARE(rtc::RtcDeviceInfo::getCameraList().size(), std::size_t(1));

    const std::vector<lb::Call> log = lb::calls();
    std::vector<std::string> names;
    for (const lb::Call &call : log)
        names.push_back(call.name);
    const std::vector<std::string> expected{"initSdk", "login", "sendGroupMsg", "getSaveUserChatMsg",
                                            "deleteSaveMsg", "pushPublishVideoData", "getCameraList"};
    // Comparing the whole list also rules out extra entries, and it guards the fixed indexes
    // log[0] to log[6] used from here on.
    QCOMPARE(names, expected);

    const lb::Call &init = log[0];
    QCOMPARE(init.args.size(), std::size_t(7));
    // The index is the position in the parameter list, counted from 0: for initSdk the 6 is
    // argument 2, the 42 is argument 4 and the final true is argument 6.
    QCOMPARE(lb::arg<std::string>(init, 0), std::string("Orvanta"));
    QCOMPARE(lb::arg<int>(init, 2), 6);
    QCOMPARE(lb::arg<int>(init, 4), 42);
    QCOMPARE(lb::arg<bool>(init, 6), true);

    // Records are copies taken at the call.
    const auto login = lb::arg<rtc::LoginUserInfo>(log[1], 0);
    QCOMPARE(login.userId, std::string("teacher"));
    QCOMPARE(login.userName, std::string("Zoë"));
    QCOMPARE(login.clientType, 4);

    const lb::Call &rpc = log[2];
    QCOMPARE(rpc.args.size(), std::size_t(8));
    QCOMPARE(lb::arg<int>(rpc, 1), 12);
    QCOMPARE(lb::arg<std::string>(rpc, 2), std::string("a\0b", 3));
    QCOMPARE(lb::arg<bool>(rpc, 3), true);
    QCOMPARE(lb::arg<std::string>(rpc, 4), std::string("rpc-7"));
    // Arguments are read back under the type they were stored with, so an enum is asked for as
    // that enum and not as int.
    QCOMPARE(lb::arg<rtc::MsgGroupSaveType>(rpc, 6), rtc::MSG_GROUP_SAVE_ALWAYS);
    // No out value has been configured, so the call leaves the caller's string as it was.
    QCOMPARE(msgId, std::string("rpc-7"));

    const lb::Call &history = log[3];
    QCOMPARE(lb::arg<rtc::ChatType>(history, 1), rtc::CHAT_TYPE_FILE);
    QCOMPARE(lb::arg<uint64_t>(history, 2), uint64_t(1000));
    QCOMPARE(lb::arg<uint64_t>(history, 3), uint64_t(18446744073709551615ull));
    QCOMPARE(lb::arg<int>(history, 4), 25);
    QCOMPARE(lb::arg<int>(history, 5), 1);
    QCOMPARE(lb::arg<std::string>(history, 6), std::string("msg-3"));

    QCOMPARE(lb::arg<rtc::MsgDeleteRequest>(log[4], 0).deleteWay, 1);
    // For a frame the log keeps the caller's pointer, not the bytes. It can be compared at any
    // time but read only while the caller's buffer lives.
    QCOMPARE(lb::arg<unsigned char *>(log[5], 0), static_cast<unsigned char *>(frame));
    QCOMPARE(lb::arg<int>(log[5], 6), 16);
    QVERIFY(log[6].args.empty());
    // Argument 4 of the push is the room name, a string. Asking for another type throws instead of
    // converting.
    QVERIFY_EXCEPTION_THROWN(lb::arg<int>(log[5], 4), std::bad_any_cast);

    lb::clearCalls();
    QVERIFY(lb::calls().empty());
}

void TestEngineTestMode::testModeAnswersNothing()
{
    for (const auto &[name, call] : operations())
        QCOMPARE(call(), 0);
    // Waits for the engine threads, so that an answer still in a queue would be in the recorder
    // before it is checked for being empty.
    lb::flush();
    QVERIFY(m_recorder.events().empty());
    // One record for each operation: being unanswered does not keep a call out of the log.
    QCOMPARE(lb::calls().size(), operations().size());
    // Nothing was applied to the service state either.
    QVERIFY(!lb::localLogin());
    QVERIFY(lb::storedMessages().empty());
    QVERIFY(lb::members("room_video").empty());
    // Pushed frames are counted in every mode.
    QCOMPARE(lb::pushStats().frames, std::uint64_t(1));
    // The totals are exact, so they also depend on a fresh count for each test: with the 12 bytes
    // pushed by the first test carried over, this would read 18.
    QCOMPARE(lb::pushStats().bytes, std::uint64_t(6));
}

// Each operation gets two rows, such as "login test" and "login service", so a refusal is checked
// both where nothing would answer anyway and where the engine normally would.
void TestEngineTestMode::configuredResultRefusesTheCall_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("service");
    for (const auto &[name, call] : operations()) {
        QTest::newRow(qPrintable(name + " test")) << name << false;
        QTest::newRow(qPrintable(name + " service")) << name << true;
    }
}

void TestEngineTestMode::configuredResultRefusesTheCall()
{
    QFETCH(QString, operation);
    QFETCH(bool, service);
    if (service) {
        // Replaces the Test mode set by init, for this row only, since init sets it again before
        // the next.
        lb::setMode(lb::Mode::Service);
        // Logged in and in the room, so that every operation would answer.
        engine()->login(loginRecord("teacher"));
        rtc::JoinRoomInfo join;
        join.roomId = "room_video";
        engine()->joinRoom(join);
        // The answers to login and join must be in before the recorder is cleared below; a late
        // one would look like an answer to the refused call.
        lb::flush();
    }
    lb::MediaConfig quiet;
    // With automatic streams off, the check for an empty recorder concerns the refused operation
    // alone.
    quiet.autoStreams = false;
    lb::setMediaConfig(quiet);
    // Taken before the call, so that the checks below compare against the state the set-up left
    // instead of assuming zero.
    const std::size_t storedBefore = lb::storedMessages().size();
    const std::uint64_t pushedBefore = lb::pushStats().frames;
    m_recorder.clear();
    lb::clearCalls();

    // The setting is keyed by operation name, and the call has to return the configured number
    // unchanged.
    lb::setResult(operation.toStdString(), -17);
    QCOMPARE(operations().at(operation)(), -17);
    lb::flush();
    QVERIFY(m_recorder.events().empty());
    // A refused call is still recorded; only its effects and its answer are missing.
    QCOMPARE(lb::callCount(operation.toStdString()), std::size_t(1));
    QCOMPARE(lb::storedMessages().size(), storedBefore);
    QCOMPARE(lb::pushStats().frames, pushedBefore);

    // Other operations are not affected; result 0 removes the setting.
    if (operation != "getLoginUserList")
        QCOMPARE(engine()->getLoginUserList("teacher"), 0);
    // The same operation is called once more to show that it succeeds again, in either mode.
    lb::setResult(operation.toStdString(), 0);
    QCOMPARE(operations().at(operation)(), 0);
}

// Goes through three states of the setting: never set, set, and cleared. The first and the last
// must leave the caller's string alone.
void TestEngineTestMode::msgIdOutArgument()
{
    std::string msgId = "given";
    engine()->sendGroupChatMsg("room_video", rtc::CHAT_TYPE_TEXT, "c", rtc::MSG_GROUP_SAVE_ALWAYS, msgId, false);
    QCOMPARE(msgId, std::string("given"));

    // One value serves both kinds of call below: the id of a sent message and the cursor of a
    // history read.
    lb::setOutMsgId("engine-id");
    engine()->sendUserMsg("u", 1, "d", false, msgId, false, rtc::MSG_USER_SAVE_NONE);
    QCOMPARE(msgId, std::string("engine-id"));
    std::string cursor;
    engine()->getSaveGroupPaintMsg("room_video", 1, 0, 0, 5, 0, cursor);
    QCOMPARE(cursor, std::string("engine-id"));
    // Recorded as passed in.
    QCOMPARE(lb::arg<std::string>(lb::calls("sendUserMsg").at(0), 4), std::string("given"));

    // After clearing, the argument is left alone again rather than emptied.
    lb::clearOutMsgId();
    msgId = "kept";
    engine()->sendChatMsg("u", rtc::CHAT_TYPE_TEXT, "c", rtc::MSG_USER_SAVE_NONE, msgId, false);
    QCOMPARE(msgId, std::string("kept"));
}

void TestEngineTestMode::waitForCallKeepsTheEventLoopRunning()
{
    // The call is made by the event loop of the waiting thread.
    QTimer::singleShot(0, [] { engine()->getLoginUserList("teacher"); });
    // The test function runs outside an event loop, so the timer above fires only when waitForCall
    // runs this pump. Without it the wait would last the full 10 seconds and fail.
    const auto pump = [] { QCoreApplication::processEvents(); };
    const std::optional<lb::Call> call = lb::waitForCall("getLoginUserList", 10000, pump);
    QVERIFY(call);
    QCOMPARE(lb::arg<std::string>(*call, 0), std::string("teacher"));

    // From another thread, without a pump; the second occurrence.
    std::thread other([] {
        engine()->getLoginUserList("first");
        engine()->getLoginUserList("second");
    });
    // The last argument counts matching calls over the whole log, including those made before the
    // wait: the timer's call is 1, "first" is 2 and "second" is 3.
    const std::optional<lb::Call> second = lb::waitForCall("getLoginUserList", 10000, {}, 3);
    // Joined before the check, because a failing QVERIFY returns from the function, and destroying
    // a thread that is still joinable ends the process.
    other.join();
    QVERIFY(second);
    QCOMPARE(lb::arg<std::string>(*second, 0), std::string("second"));

    // No logout is made, so this runs into its 20 ms limit and gives an empty optional.
    QVERIFY(!lb::waitForCall("logout", 20));
}

void TestEngineTestMode::testsDeliverCallbacksThemselves()
{
    // The post only queues the callback, hence the wait on the next line. It also fixes the order
    // for the list at the end, since the join below goes to a different engine thread.
    lb::post([](rtc::RtcMediaCallback &cb) { cb.onLoginCallBack(true, std::string(), loginRecord("teacher")); });
    QVERIFY(m_recorder.waitFor("onLoginCallBack"));
    // Returns true only after the callback has run on thread 1, so the event can be read at once
    // without waiting.
    QVERIFY(lb::postAndWait([](rtc::RtcMediaCallback &cb) { cb.onJoinRoomCallBack("room_video", true, std::string()); }, 1));
    QCOMPARE(m_recorder.events("onJoinRoomCallBack").at(0).engineThread, 1);

    // Scripted participants work in test mode, without media side effects.
    lb::joinParticipant("room_video", "student", "{\"userId\":\"student\"}");
    // This callback follows onUserIn, so waiting for it covers both.
    QVERIFY(m_recorder.waitFor("onGroupUserNumChanged"));
    // Lets anything else the participant might have set off arrive, so that the exact list below
    // would show it.
    lb::flush();
    const std::vector<std::string> expected{"onLoginCallBack", "onJoinRoomCallBack", "onUserIn", "onGroupUserNumChanged"};
    QCOMPARE(m_recorder.names(), expected);
}

// The guiless main creates a QCoreApplication, which processEvents and the timer above need.
QTEST_GUILESS_MAIN(TestEngineTestMode)

#include "tst_engine_testmode.moc"
