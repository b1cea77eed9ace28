// The engine callback bridge, driven through the loopback engine's own
// threads: which signal each callback emits, which log line it writes, and
// that everything a receiver gets is an owned copy.
#include "logcapture.h"
#include "metatypename.h"
#include "rtcsipdispatcher.h"
#include "sdksession.h"

#include <loopback/loopbackcontrol.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace lb = rtc::loopback;

namespace {

// Records every signal of the bridge, whatever thread emits it.
class BridgeRecorder
{
public:
    // Makes one QSignalSpy for each signal of the bridge's meta-object, so a signal added to the
    // bridge later is recorded without a change here. The spies count from construction on, so a
    // test must create its recorder before it calls deliver().
    BridgeRecorder()
    {
        const QMetaObject &meta = LumoSdk::RtcSipDispatcher::staticMetaObject;
        // Starting at methodOffset() leaves out methods inherited from the base classes, such as
        // QObject's own destroyed(), which would otherwise be spied on too.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // Name and spy are appended together, after the check for signals, so that both lists
            // keep the same index for the same signal.
            m_names.append(QString::fromLatin1(method.name()));
            // A spy connects directly and so records on the emitting engine thread. Tests read the
            // results only after deliver() has returned, when that callback is over.
            m_spies.emplace_back(std::make_unique<QSignalSpy>(LumoSdk::RtcSipDispatcher::getInstance(), method));
        }
    }

    // Names of the signals emitted, one entry per emission.
    QStringList emitted() const
    {
        // The order is that of the signals' declaration, not of time: if B, A and B are emitted
        // and A is declared first, the result is A, B, B. Compare it as a whole only where a
        // single emission is expected, or use its size.
        QStringList names;
        for (size_t i = 0; i < m_spies.size(); ++i) {
            for (int n = 0; n < m_spies[i]->count(); ++n)
                names.append(m_names.at(int(i)));
        }
        return names;
    }

    // Gives the arguments of the first emission, or an empty list when the signal was not emitted,
    // so at() on the result needs an emission to have happened. The name must be one the
    // constructor collected, since the index found is used unchecked.
    QList<QVariant> arguments(const QString &signal) const
    {
        const int i = m_names.indexOf(signal);
        return m_spies[size_t(i)]->isEmpty() ? QList<QVariant>() : m_spies[size_t(i)]->first();
    }

private:
    // Parallel to m_spies: entry i names the signal that spy i records.
    QStringList m_names;
    // Held by pointer because a QSignalSpy is a QObject, which can be neither copied nor moved
    // when the vector grows.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// One row of everyCallback(). A null marker or signal is an expectation too: the callback must
// then write no line at all, or emit nothing.
struct CallbackCase {
    const char *name;
    std::function<void(rtc::RtcMediaCallback &)> call;
    const char *marker; // first word of the log line, or nullptr for none
    const char *signal; // signal emitted, or nullptr for none
};

// Shared by the rows that pass a frame and by missingFrameBuffers(), which needs a valid pointer
// to go with a negative length. It isn't const because the tests pass it on as a plain unsigned
// char pointer.
unsigned char frameBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The table is built once and lives until the program ends, so the tests can keep references to
// its rows and hand over just a row number as their test data. A std::function would need a
// registered meta-type to be a data column.
const std::vector<CallbackCase> &callbackCases()
{
    using CB = rtc::RtcMediaCallback;
    // Each lambda builds its arguments only when it runs, on the engine thread. Markers are
    // compared as prefixes, so "sdkcallback===logout" would also accept a line that starts with
    // "sdkcallback===logoutnotify"; the signal column and the full lines in logCases() tell those
    // two apart. The onUserOut row covers an ordinary leave, and departures() covers the other
    // reasons.
    static const std::vector<CallbackCase> cases = {
        {"onConnectResult", [](CB &c) { c.onConnectResult(true, "e"); }, "sdkcallback===connect", "connectResult"},
        {"onLoginCallBack", [](CB &c) { c.onLoginCallBack(true, "e", rtc::LoginUserInfo()); }, "sdkcallback===login", "loginResult"},
        {"onGetLoginUserList", [](CB &c) { c.onGetLoginUserList(true, "e", {}); }, nullptr, "loginUserList"},
        {"onLoginNotify", [](CB &c) { c.onLoginNotify(rtc::LoginUserInfo()); }, "sdkcallback===notify", "loginNotify"},
        {"onLogoutCallBack", [](CB &c) { c.onLogoutCallBack(true, "e"); }, "sdkcallback===logout", "logoutResult"},
        {"onLogoutNotify", [](CB &c) { c.onLogoutNotify(rtc::LoginUserInfo()); }, "sdkcallback===logoutnotify", "logoutNotify"},
        {"onGetGroupList", [](CB &c) { c.onGetGroupList(rtc::GroupListRespond()); }, "sdkcallback===getgrouplist", "userGroupList"},
        {"onSetUserName", [](CB &c) { c.onSetUserName(rtc::UserNameSetRespond()); }, nullptr, nullptr},
        {"OnSetUserExtInfo", [](CB &c) { c.OnSetUserExtInfo(rtc::UserExtInfoSetRespond()); }, nullptr, nullptr},
        {"OnSetGroupUserExtInfo", [](CB &c) { c.OnSetGroupUserExtInfo(rtc::GroupUserExtInfoSetRespond()); }, nullptr, nullptr},
        {"OnSetGroupExtInfo", [](CB &c) { c.OnSetGroupExtInfo(rtc::GroupExtInfoSetRespond()); }, nullptr, nullptr},
        {"OnUserNameSetNotify", [](CB &c) { c.OnUserNameSetNotify(rtc::UserNameSetNotify()); }, "sdkcallback===userNameSetNotify", "userNameNotify"},
        {"OnUserExtInfoSetNotify", [](CB &c) { c.OnUserExtInfoSetNotify(rtc::UserExtInfoSetNotify()); }, nullptr, nullptr},
        {"OnSetGroupUserRole", [](CB &c) { c.OnSetGroupUserRole(rtc::GroupUserRoleSetRespond()); }, nullptr, nullptr},
        {"OnGroupUserRoleSetNotify", [](CB &c) { c.OnGroupUserRoleSetNotify(rtc::GroupUserRoleSetNotify()); }, nullptr, nullptr},
        {"OnGroupUserExtInfoSetNotify", [](CB &c) { c.OnGroupUserExtInfoSetNotify(rtc::GroupUserExtInfoSetNotify()); }, "sdkcallback===OnGroupUserExtInfoSetNotify", nullptr},
        {"OnGroupExtInfoSetNotify", [](CB &c) { c.OnGroupExtInfoSetNotify(rtc::GroupExtInfoSetNotify()); }, nullptr, nullptr},
        {"onJoinRoomCallBack", [](CB &c) { c.onJoinRoomCallBack("r", true, "e"); }, nullptr, "joinRoom"},
        {"onLeaveRoomCallBack", [](CB &c) { c.onLeaveRoomCallBack("r", true, "e"); }, nullptr, "leaveRoom"},
        {"onGetGroupUserListCallBack", [](CB &c) { c.onGetGroupUserListCallBack(rtc::GroupUserListRespond()); }, "sdkcallback===userlist", "userList"},
        {"onUserIn", [](CB &c) { c.onUserIn("r", rtc::GroupUserInfo()); }, nullptr, "userIn"},
        {"onUserOut", [](CB &c) { c.onUserOut("r", rtc::GroupUserInfo(), rtc::OFF_REASON_LEAVE); }, nullptr, "userOut"},
        {"onGroupUserNumChanged", [](CB &c) { c.onGroupUserNumChanged("r", 3); }, nullptr, "userNumChanged"},
        {"onUserUpdate", [](CB &c) { c.onUserUpdate("r", rtc::GroupUserInfo()); }, "sdkcallback===userupdate", "userUpdate"},
        {"onUserMsg", [](CB &c) { c.onUserMsg(rtc::MsgInfo()); }, "onUserMsg:", "userMsg"},
        {"onGroupMsg", [](CB &c) { c.onGroupMsg("r", rtc::MsgInfo()); }, "onGroupMsg:", "groupMsg"},
        {"onUserMsgAck", [](CB &c) { c.onUserMsgAck(true, "e", 1, "u", "m"); }, nullptr, "userMsgAck"},
        {"onGroupMsgAck", [](CB &c) { c.onGroupMsgAck(true, "e", 1, "r", "m"); }, nullptr, "groupMsgAck"},
        {"onChatMsg", [](CB &c) { c.onChatMsg(rtc::MsgInfo()); }, nullptr, "chatMsg"},
        {"onGroupChatMsg", [](CB &c) { c.onGroupChatMsg("r", rtc::MsgInfo()); }, nullptr, "groupChatMsg"},
        {"onUserPaintMsg", [](CB &c) { c.onUserPaintMsg(rtc::MsgInfo()); }, nullptr, nullptr},
        {"onGroupPaintMsg", [](CB &c) { c.onGroupPaintMsg("r", rtc::MsgInfo()); }, nullptr, "groupPaintMsg"},
        {"onUserPaintMsgAck", [](CB &c) { c.onUserPaintMsgAck(true, "e", 1, "u", "m"); }, nullptr, nullptr},
        {"onGroupPaintMsgAck", [](CB &c) { c.onGroupPaintMsgAck(true, "e", 1, "r", "m"); }, nullptr, nullptr},
        {"onChatMsgAck", [](CB &c) { c.onChatMsgAck(true, "e", rtc::CHAT_TYPE_FILE, "u", "m"); }, nullptr, "chatMsgAck"},
        {"onUserChatSaveCallback", [](CB &c) { c.onUserChatSaveCallback(rtc::SaveMsgRespond()); }, nullptr, "chatMsgHistory"},
        {"onGroupChatSaveCallback", [](CB &c) { c.onGroupChatSaveCallback(rtc::SaveMsgRespond()); }, nullptr, "groupChatMsgHistory"},
        {"onUserMsgSaveCallback", [](CB &c) { c.onUserMsgSaveCallback(rtc::SaveMsgRespond()); }, nullptr, "userMsgHistory"},
        {"onGroupMsgSaveCallback", [](CB &c) { c.onGroupMsgSaveCallback(rtc::SaveMsgRespond()); }, nullptr, "groupMsgMsgHistory"},
        {"onUserPaintMsgSaveCallback", [](CB &c) { c.onUserPaintMsgSaveCallback(rtc::SaveMsgRespond()); }, nullptr, nullptr},
        {"onGroupPaintMsgSaveCallback", [](CB &c) { c.onGroupPaintMsgSaveCallback(rtc::SaveMsgRespond()); }, nullptr, "groupPaintHistory"},
        {"onGroupChatMsgAck", [](CB &c) { c.onGroupChatMsgAck(true, "e", rtc::CHAT_TYPE_IMAGE, "r", "m"); }, nullptr, "groupChatMsgAck"},
        {"onDeleteSaveMsgCallback", [](CB &c) { c.onDeleteSaveMsgCallback(rtc::MsgDeleteRespond()); }, nullptr, nullptr},
        {"onDeleteSavePaintMsgCallback", [](CB &c) { c.onDeleteSavePaintMsgCallback(rtc::MsgDeleteRespond()); }, nullptr, nullptr},
        {"onDeleteSaveChatCallback", [](CB &c) { c.onDeleteSaveChatCallback(rtc::MsgDeleteRespond()); }, nullptr, "deleteChatMsgHistory"},
        {"startReLogin", [](CB &c) { c.startReLogin(100); }, nullptr, nullptr},
        {"onDisconnect", [](CB &c) { c.onDisconnect(3, "e"); }, "onDisconnecttttttttttt", "disconnect"},
        {"onReconectFailed", [](CB &c) { c.onReconectFailed(3, "e"); }, "onReconectFaileddddddd", "reconectFailed"},
        {"onPublishResult", [](CB &c) { c.onPublishResult(true, "e", "r", 0, rtc::MEDIA_TYPE_VIDEO, CB::MEDIA_ERROR_NONE); }, nullptr, "publishResult"},
        {"onStreamCreate", [](CB &c) { c.onStreamCreate("r", "u", 0, rtc::MEDIA_TYPE_VIDEO); }, nullptr, "streamCreate"},
        {"onStreamDestory", [](CB &c) { c.onStreamDestory("r", "u", 0, rtc::MEDIA_TYPE_VIDEO); }, nullptr, "streamDestroy"},
        {"onPlayResult", [](CB &c) { c.onPlayResult(true, "e", "r", "u", 0, rtc::MEDIA_TYPE_AUDIO, CB::MEDIA_ERROR_NONE); }, "sdkcallback===playResult", "startPlayResult"},
        {"onStopPlayResult", [](CB &c) { c.onStopPlayResult(true, "e", "r", "u", 0, rtc::MEDIA_TYPE_AUDIO); }, nullptr, "stopPlayResult"},
        {"onLocalVolumeLevel", [](CB &c) { c.onLocalVolumeLevel(7); }, nullptr, "localVolumeLevel"},
        {"onRemoteVolumeLevel", [](CB &c) { c.onRemoteVolumeLevel("r", "u", 0, 7); }, nullptr, "remoteVolumeLevel"},
        {"onPlayFileVolumeLevel", [](CB &c) { c.onPlayFileVolumeLevel(7); }, nullptr, "playFileVolumeLevel"},
        {"onBandwidth", [](CB &c) { c.onBandwidth(1, 2); }, nullptr, "bandwidth"},
        {"onStreamBandwidth", [](CB &c) { c.onStreamBandwidth("r", "u", 0, 2); }, nullptr, "streamBandwidth"},
        {"onLocalYuv", [](CB &c) { c.onLocalYuv("r", 0, frameBytes, 8, 2, 2); }, nullptr, "localYuv"},
        {"onLocalCameraYuv", [](CB &c) { c.onLocalCameraYuv(0, frameBytes, 8, 2, 2); }, nullptr, "localCameraYuv"},
        {"onRemoteYuv", [](CB &c) { c.onRemoteYuv("r", "u", 0, 1, frameBytes, 8, 2, 2); }, nullptr, "remoteYuv"},
        {"networkChanged", [](CB &c) { c.networkChanged(true); }, "sdkcallback===networkChanged", "_networkChanged"},
        {"mediaDeviceChanged", [](CB &c) { c.mediaDeviceChanged(1, true, "d"); }, nullptr, "deviceChanged"},
        {"mediaUseDeviceChanged", [](CB &c) { c.mediaUseDeviceChanged(1, true, "d"); }, nullptr, "usedDeviceChanged"},
        {"mediaAudioDefaultChanged", [](CB &c) { c.mediaAudioDefaultChanged(1); }, nullptr, "mediaDefaultChanged"},
        {"sdkLog", [](CB &c) { c.sdkLog(1, "f", 2, "fn", "m"); }, "sdkLog", nullptr},
        {"localAudioFrame", [](CB &c) { c.localAudioFrame(frameBytes, 8, 1, 16000); }, nullptr, "audioLocalFrame"},
        {"remoteAudioFrame", [](CB &c) { c.remoteAudioFrame(frameBytes, 8, 1, 16000, 99); }, nullptr, "audioRemoteFrame"},
        {"rtcNetworkStatus", [](CB &c) { c.rtcNetworkStatus(1, 2, 3); }, nullptr, nullptr},
    };
    return cases;
}

// One row of logLineValues(), where the log must consist of exactly this line; unlike the marker
// in CallbackCase, no text may follow it.
struct LogCase {
    const char *name;
    std::function<void(rtc::RtcMediaCallback &)> call;
    const char *line; // the whole line: marker, then the values in order
};

// Login data shared by three rows of logCases(). The expected lines show which fields are logged:
// onLoginNotify gives clientType and deviceType, 3 "DeviceMac", and onLogoutNotify adds loginId,
// logoutReason and userId, "L1" 5 "u1". The deviceId is in none of them.
rtc::LoginUserInfo loginInfo()
{
    rtc::LoginUserInfo info;
    info.userId = "u1";
    info.loginId = "L1";
    info.deviceId = "dev-1";
    info.deviceType = "DeviceMac";
    info.clientType = 3;
    info.logoutReason = 5;
    return info;
}

// Callbacks whose log line carries values, each value distinct so that a
// swapped or missing one shows.
const std::vector<LogCase> &logCases()
{
    using CB = rtc::RtcMediaCallback;
    // The quotes around text are part of the expected line, which is why such rows use raw string
    // literals; numbers and booleans stand bare. Some values passed in must not show up: the
    // connect row passes "unreachable", yet its line ends after false.
    static const std::vector<LogCase> cases = {
        {"connect", [](CB &c) { c.onConnectResult(false, "unreachable"); }, "sdkcallback===connect false"},
        {"login", [](CB &c) { c.onLoginCallBack(true, "late", loginInfo()); }, R"(sdkcallback===login true "late")"},
        {"notify", [](CB &c) { c.onLoginNotify(loginInfo()); }, R"(sdkcallback===notify 3 "DeviceMac")"},
        {"logout", [](CB &c) { c.onLogoutCallBack(false, "bye"); }, R"(sdkcallback===logout false "bye")"},
        {"logoutnotify", [](CB &c) { c.onLogoutNotify(loginInfo()); },
         R"(sdkcallback===logoutnotify 3 "DeviceMac" "L1" 5 "u1")"},
        {"getgrouplist",
         [](CB &c) {
             // Two default-made groups are enough, because the line carries only how many there
             // are.
             rtc::GroupListRespond respond;
             respond.groups.resize(2);
             c.onGetGroupList(respond);
         },
         "sdkcallback===getgrouplist 2"},
        {"userNameSetNotify",
         [](CB &c) {
             // Only three of the four values are logged, and not in the order they are set here:
             // field2, userName, then loginId. The "one" in field1 must stay out.
             rtc::UserNameSetNotify notify;
             notify.field1 = "one";
             notify.field2 = "two";
             notify.loginId = "L1";
             notify.userName = "Ann";
             c.OnUserNameSetNotify(notify);
         },
         R"(sdkcallback===userNameSetNotify "two" "Ann" "L1")"},
        {"OnGroupUserExtInfoSetNotify",
         [](CB &c) {
             // The line takes field2, field3 and field5, so "a" and "d" must be missing from it.
             // With a different letter in each field, a shift by one would show.
             rtc::GroupUserExtInfoSetNotify notify;
             notify.field1 = "a";
             notify.field2 = "b";
             notify.field3 = "c";
             notify.field4 = "d";
             notify.field5 = "e";
             c.OnGroupUserExtInfoSetNotify(notify);
         },
         R"(sdkcallback===OnGroupUserExtInfoSetNotify "b" "c" "e")"},
        {"userlist",
         [](CB &c) {
             rtc::GroupUserListRespond respond;
             respond.users.resize(3);
             c.onGetGroupUserListCallBack(respond);
         },
         "sdkcallback===userlist 3"},
        {"userupdate",
         [](CB &c) {
             // The room, userId and field4 are logged. field2 gets a value of its own so that
             // printing it in place of field4 would fail the row.
             rtc::GroupUserInfo member;
             member.userId = "s1";
             member.field2 = "f2";
             member.field4 = "f4";
             c.onUserUpdate("room_video", member);
         },
         R"(sdkcallback===userupdate "room_video" "s1" "f4")"},
        {"onUserMsg",
         [](CB &c) {
             rtc::MsgInfo msg;
             msg.content = "hello";
             c.onUserMsg(msg);
         },
         R"(onUserMsg: "hello")"},
        {"onGroupMsg",
         [](CB &c) {
             // The room passed below is not part of the expected line, which holds the content
             // alone, as for onUserMsg.
             rtc::MsgInfo msg;
             msg.content = "to all";
             c.onGroupMsg("room_video", msg);
         },
         R"(onGroupMsg: "to all")"},
        {"disconnect", [](CB &c) { c.onDisconnect(7, "lost"); }, R"(onDisconnecttttttttttt 7 "lost")"},
        {"reconnect failed", [](CB &c) { c.onReconectFailed(8, "gone"); }, R"(onReconectFaileddddddd 8 "gone")"},
        {"playResult",
         [](CB &c) { c.onPlayResult(true, "e", "room_video", "s2", 1, rtc::MEDIA_TYPE_VIDEO, CB::MEDIA_ERROR_NONE); },
         R"(sdkcallback===playResult "s2" 2)"},
        {"networkChanged", [](CB &c) { c.networkChanged(false); }, "sdkcallback===networkChanged false"},
        {"sdkLog", [](CB &c) { c.sdkLog(2, "media.cpp", 42, "decode", "late frame"); },
         R"(sdkLog 2 "media.cpp" 42 "decode" "late frame")"},
    };
    return cases;
}

// Runs one callback on an engine thread and waits until it has returned.
void deliver(const std::function<void(rtc::RtcMediaCallback &)> &call, int thread = 0)
{
    // A failing QVERIFY returns from this helper only: the test is marked as failed, but the
    // caller goes on to its next line. Because the call has finished by the time a successful
    // deliver() returns, callers may capture their locals by reference and read them afterwards
    // without a lock.
    QVERIFY(lb::postAndWait(call, thread));
}

} // namespace

// Qt Test runs initTestCase() once, then init() before each test function and before each row of
// its data. A slot whose name ends in _data supplies the rows for the slot named without that
// ending.
class TestBridgeCallbacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void everyCallback_data();
    void everyCallback();
    void logLineValues_data();
    void logLineValues();
    void queuedTypesRegisteredByName_data();
    void queuedTypesRegisteredByName();
    void departures_data();
    void departures();
    void memberListResult_data();
    void memberListResult();
    void chatAckType();
    void queuedReceiverGetsOwnedCopies();
    void directFrameReceiverRunsOnEngineThread();
    void localFramePushedThenEmitted();
    void missingFrameBuffers_data();
    void missingFrameBuffers();
    void largeVolumeLevelArrivesUnchanged();
    void nonAsciiTextSurvives();
};

// Connects the loopback engine to the bridge for all tests. The int64_t registration has to come
// before the first BridgeRecorder, as the spies look up parameter types when they are created.
void TestBridgeCallbacks::initTestCase()
{
    // The bridge registers only what travels queued; the audio frames go to
    // direct receivers, but the spies here record their timestamp too.
    qRegisterMetaType<int64_t>("int64_t");
    lb::reset();
    lb::setMode(lb::Mode::Test);
    // Initialising the session is what must install the bridge as the engine's callback, which the
    // next line checks.
    SdkSession::initSdk(QStringLiteral("bridge-test"), 1);
    // The cast to the callback base gives both sides the same pointer type and the address of the
    // base part, which may differ from that of the object. If this fails, Qt Test runs none of the
    // test functions, whose callbacks would not reach the bridge.
    QCOMPARE(lb::registeredCallback(), static_cast<rtc::RtcMediaCallback *>(LumoSdk::RtcSipDispatcher::getInstance()));
}

// Drops the engine calls recorded by earlier tests and rows, so that localFramePushedThenEmitted()
// and missingFrameBuffers() can expect exact counts.
void TestBridgeCallbacks::init()
{
    lb::clearCalls();
}

// The column holds the index into callbackCases(), and the row takes the callback's name, so that
// a failure names the callback and one can be run alone, for example everyCallback:onUserOut.
void TestBridgeCallbacks::everyCallback_data()
{
    QTest::addColumn<int>("row");
    const auto &cases = callbackCases();
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[size_t(i)].name) << i;
}

void TestBridgeCallbacks::everyCallback()
{
    QFETCH(int, row);
    const CallbackCase &c = callbackCases()[size_t(row)];
    // Recorder and log capture both have to exist before deliver(), or the signal and the line
    // would be missed.
    BridgeRecorder recorder;
    LogCapture log;

    deliver(c.call);

    // Comparing the whole list catches a second emission or an extra signal as well as a missing
    // one. A null signal becomes an empty list.
    QCOMPARE(recorder.emitted(), c.signal ? QStringList(QString::fromLatin1(c.signal)) : QStringList());
    const QStringList lines = log.lines();
    if (c.marker) {
        // This has to come before first(), which must not be called on an empty list; QCOMPARE
        // leaves the test when the count is wrong.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String(c.marker)), qPrintable(lines.first()));
    } else {
        // The unexpected lines are joined into the failure message, so that it shows what was
        // logged.
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

void TestBridgeCallbacks::logLineValues_data()
{
    QTest::addColumn<int>("row");
    const auto &cases = logCases();
    for (int i = 0; i < int(cases.size()); ++i)
        QTest::newRow(cases[size_t(i)].name) << i;
}

void TestBridgeCallbacks::logLineValues()
{
    QFETCH(int, row);
    const LogCase &c = logCases()[size_t(row)];
    LogCapture log;

    deliver(c.call);

    // A single comparison checks the number of lines and the full text.
    QCOMPARE(log.lines(), QStringList(QString::fromUtf8(c.line)));
}

// The sessions connect to the bridge by signal signature, and queued
// arguments are looked up by the type names those signatures spell.
void TestBridgeCallbacks::queuedTypesRegisteredByName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("typeId");
    const auto row = [](const char *name, int typeId) { QTest::newRow(name) << QByteArray(name) << typeId; };
    row("rtc::LoginUserInfo", qMetaTypeId<rtc::LoginUserInfo>());
    row("LoginUserInfo", qMetaTypeId<rtc::LoginUserInfo>());
    row("std::list<LoginUserInfo>", qMetaTypeId<std::list<rtc::LoginUserInfo>>());
    row("std::list<rtc::LoginUserInfo>", qMetaTypeId<std::list<rtc::LoginUserInfo>>());
    row("rtc::MediaType", qMetaTypeId<rtc::MediaType>());
    row("RtcMediaCallback::MEDIAERRORCODE", qMetaTypeId<rtc::RtcMediaCallback::MEDIAERRORCODE>());
    // uint32_t is only another name for unsigned int, so it must lead to Qt's built-in type and
    // not to a new one.
    row("uint32_t", QMetaType::UInt);
    row("rtc::MsgInfo", qMetaTypeId<rtc::MsgInfo>());
    row("rtc::GroupUserInfo", qMetaTypeId<rtc::GroupUserInfo>());
    row("std::list<rtc::GroupUserInfo>", qMetaTypeId<std::list<rtc::GroupUserInfo>>());
    row("SaveMsgRespond", qMetaTypeId<rtc::SaveMsgRespond>());
    row("MsgDeleteRespond", qMetaTypeId<rtc::MsgDeleteRespond>());
    row("std::list<rtc::GroupInfo>", qMetaTypeId<std::list<rtc::GroupInfo>>());
    row("std::list<GroupInfo>", qMetaTypeId<std::list<rtc::GroupInfo>>());
    row("rtc::GroupUserExtInfoSetNotify", qMetaTypeId<rtc::GroupUserExtInfoSetNotify>());
    row("UserNameSetNotify", qMetaTypeId<rtc::UserNameSetNotify>());
    row("rtc::UserNameSetNotify", qMetaTypeId<rtc::UserNameSetNotify>());
}

// If a spelling is unknown, Qt can't copy the argument for a queued connection made by signature,
// and the receiver gets nothing.
void TestBridgeCallbacks::queuedTypesRegisteredByName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, typeId);
    QCOMPARE(metaTypeIdByName(name.constData()), typeId);
}

// Only reasons 1 and 2 count as ordinary departures. Everything else is abnormal, including 0 and
// a number such as 77 far outside the listed reasons.
void TestBridgeCallbacks::departures_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("abnormal");
    QTest::newRow("unknown 0") << 0 << true;
    QTest::newRow("leave 1") << 1 << false;
    QTest::newRow("kicked 2") << 2 << false;
    QTest::newRow("timeout 3") << 3 << true;
    QTest::newRow("network 4") << 4 << true;
    QTest::newRow("out of range 77") << 77 << true;
}

void TestBridgeCallbacks::departures()
{
    QFETCH(int, reason);
    QFETCH(bool, abnormal);
    BridgeRecorder recorder;
    LogCapture log;
    rtc::GroupUserInfo member;
    member.userId = "s1";

    // The cast lets the row pass any number as a reason, as an engine could.
    deliver([&](rtc::RtcMediaCallback &c) { c.onUserOut("room_video", member, rtc::EOffReason(reason)); });

    // The two signals exclude each other: an abnormal departure must not emit userOut as well.
    QCOMPARE(recorder.emitted(), QStringList(abnormal ? "userAbnormal" : "userOut"));
    if (abnormal) {
        // The line carries the reason as a number, so the last row expects "userAbnormal 77".
        QCOMPARE(log.lines(), QStringList(QStringLiteral("userAbnormal %1").arg(reason)));
    } else {
        QVERIFY(log.lines().isEmpty());
    }
    // Both signals have the room first and the member second, so the same checks serve either of
    // them.
    const auto args = recorder.arguments(abnormal ? "userAbnormal" : "userOut");
    QCOMPARE(args.at(0).toString(), QStringLiteral("room_video"));
    QCOMPARE(args.at(1).value<rtc::GroupUserInfo>().userId, std::string("s1"));
}

// The bridge turns the code into a bool in which only 0 means success; the negative row rules out
// a test such as code <= 0.
void TestBridgeCallbacks::memberListResult_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("result");
    QTest::newRow("success") << 0 << true;
    QTest::newRow("failure") << 4 << false;
    QTest::newRow("negative") << -1 << false;
}

void TestBridgeCallbacks::memberListResult()
{
    QFETCH(int, code);
    QFETCH(bool, result);
    BridgeRecorder recorder;
    rtc::GroupUserListRespond respond;
    respond.code = code;
    respond.error = "no such room";
    respond.roomId = "r1";
    // The first member stays default-made and only the last gets an id, so the checks below show
    // that the whole list arrives, with its last entry still last.
    respond.users.resize(2);
    respond.users.back().userId = "second";

    deliver([&](rtc::RtcMediaCallback &c) { c.onGetGroupUserListCallBack(respond); });

    const auto args = recorder.arguments("userList");
    QCOMPARE(args.at(0).toBool(), result);
    // The text is the same in all rows, so it must be passed on even when the code means success.
    QCOMPARE(args.at(1).toString(), QStringLiteral("no such room"));
    QCOMPARE(args.at(2).toString(), QStringLiteral("r1"));
    const auto users = args.at(3).value<std::list<rtc::GroupUserInfo>>();
    QCOMPARE(int(users.size()), 2);
    QCOMPARE(users.back().userId, std::string("second"));
}

void TestBridgeCallbacks::chatAckType()
{
    BridgeRecorder recorder;
    // The type must come through as the plain number 5. The other values differ from those in
    // callbackCases(), with a failed result, so fixed values in the bridge would show.
    deliver([](rtc::RtcMediaCallback &c) { c.onChatMsgAck(false, "err", rtc::ChatType(5), "u9", "m3"); });
    const auto args = recorder.arguments("chatMsgAck");
    QCOMPARE(args.at(0).toBool(), false);
    QCOMPARE(args.at(2).toInt(), 5);
    QCOMPARE(args.at(3).toString(), QStringLiteral("u9"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("m3"));
}

// Sends a frame to a queued receiver, then overwrites the source before the receiver's slot is
// expected to run. If the bridge only wrapped the engine's memory, the slot would see 64 zero
// bytes in place of 64 times 0xAB.
void TestBridgeCallbacks::queuedReceiverGetsOwnedCopies()
{
    QByteArray received;
    QString roomReceived;
    QThread *receivedOn = nullptr;
    // Declared after the variables the lambda refers to, so it is destroyed first; that drops the
    // connection while they still exist. The other tests with a receiver keep the same order.
    QObject receiver;
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::remoteYuv, &receiver,
            [&](const QString &room, const QString &, int, int, const QByteArray &arr, int, int, int) {
                received = arr;
                roomReceived = room;
                receivedOn = QThread::currentThread();
            },
            Qt::QueuedConnection);
    std::vector<unsigned char> buffer(64, 0xAB);
    std::string room = "room_video";

    deliver([&](rtc::RtcMediaCallback &c) {
        c.onRemoteYuv(room, "s1", 0, 2, buffer.data(), int(buffer.size()), 8, 4);
    });
    // The engine reuses its buffer and strings once the callback has returned.
    std::fill(buffer.begin(), buffer.end(), 0x00);
    room.assign("overwritten");
    // The queued slot needs this thread's event loop, which QTRY_COMPARE runs while it waits.
    // Until then received is empty, so its size tells when the slot has run; the plain comparisons
    // below depend on this wait.
    QTRY_COMPARE(received.size(), 64);

    QCOMPARE(received, QByteArray(64, char(0xAB)));
    QCOMPARE(roomReceived, QStringLiteral("room_video"));
    // Queued delivery must bring the slot to the thread the receiver lives in, which is the test's
    // own.
    QCOMPARE(receivedOn, QThread::currentThread());
}

void TestBridgeCallbacks::directFrameReceiverRunsOnEngineThread()
{
    // Any value but 1 would do; it makes the test fail if the slot never runs.
    int engineThread = -2;
    QObject receiver;
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::audioRemoteFrame, &receiver,
            [&](const QByteArray &, int, int, int, qint64) { engineThread = lb::engineThreadIndex(); },
            Qt::DirectConnection);

    // Thread 1 is used instead of deliver()'s default of 0, so that a bridge which moved the
    // signal to another thread would be noticed. The direct slot has run when this returns, hence
    // no waiting comparison below.
    deliver([](rtc::RtcMediaCallback &c) { c.remoteAudioFrame(frameBytes, 8, 1, 48000, 5); }, 1);

    QCOMPARE(engineThread, 1);
}

void TestBridgeCallbacks::localFramePushedThenEmitted()
{
    // The size of a 6 by 4 I420 frame: 24 bytes of luma and 12 of chroma, 36 in all. The bytes are
    // numbered 0 to 35, so a cut or shifted copy differs.
    std::vector<unsigned char> frame(6 * 4 * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i);
    // Later counts are taken relative to this one, because other tests push frames too, such as
    // the onLocalYuv row of everyCallback().
    const lb::PushStats before = lb::pushStats();
    quint64 pushedBeforeEmit = 0;
    QByteArray emitted;
    QObject receiver;
    // The connection must be direct: the slot then runs inside the emission and sees how many
    // frames were pushed up to that moment. A queued slot would run after both steps and find 1 in
    // either order.
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::localYuv, &receiver,
            [&](const QString &, int, const QByteArray &arr, int, int, int) {
                pushedBeforeEmit = lb::pushStats().frames - before.frames;
                emitted = arr;
            },
            Qt::DirectConnection);

    deliver([&](rtc::RtcMediaCallback &c) { c.onLocalYuv("room_video", 2, frame.data(), int(frame.size()), 6, 4); });

    // 1 means that the frame went to the engine before the signal was emitted; with the steps
    // swapped it would be 0.
    QCOMPARE(pushedBeforeEmit, quint64(1));
    const auto push = lb::calls("pushPublishVideoData");
    QCOMPARE(int(push.size()), 1);
    // Compares addresses, not content: the engine must get back the very buffer it passed in,
    // while the signal carries a copy, checked at the end by its bytes.
    QCOMPARE(lb::arg<unsigned char *>(push[0], 0), frame.data());
    QCOMPARE(lb::arg<int>(push[0], 1), int(frame.size()));
    QCOMPARE(lb::arg<int>(push[0], 2), 6);
    QCOMPARE(lb::arg<int>(push[0], 3), 4);
    QCOMPARE(lb::arg<std::string>(push[0], 4), std::string("room_video"));
    QCOMPARE(lb::arg<int>(push[0], 5), 2);
    // This 16 comes from the bridge itself; none of the values given to onLocalYuv above equals
    // it.
    QCOMPARE(lb::arg<int>(push[0], 6), 16);
    QCOMPARE(emitted, QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())));
}

// Each row breaks one thing only: a null pointer with a plausible length of 100, or a valid
// pointer with a length of -5.
void TestBridgeCallbacks::missingFrameBuffers_data()
{
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("len");
    QTest::newRow("null buffer") << true << 100;
    QTest::newRow("negative length") << false << -5;
}

void TestBridgeCallbacks::missingFrameBuffers()
{
    QFETCH(bool, nullBuffer);
    QFETCH(int, len);
    unsigned char *data = nullBuffer ? nullptr : frameBytes;
    BridgeRecorder recorder;

    deliver([&](rtc::RtcMediaCallback &c) {
        c.onLocalYuv("r", 0, data, len, 2, 2);
        c.onLocalCameraYuv(0, data, len, 2, 2);
        c.onRemoteYuv("r", "u", 0, 1, data, len, 2, 2);
        c.localAudioFrame(data, len, 1, 16000);
        c.remoteAudioFrame(data, len, 1, 16000, 1);
    });

    // Each frame signal: where its array is, and its length right after it.
    const std::pair<const char *, int> frames[] = {
        {"localYuv", 2}, {"localCameraYuv", 1}, {"remoteYuv", 4}, {"audioLocalFrame", 0}, {"audioRemoteFrame", 0}};
    // A missing buffer doesn't suppress the signal. Five emissions in total, with each of the five
    // names found in the loop, mean exactly one of each.
    QCOMPARE(recorder.emitted().size(), 5);
    for (const auto &[signal, at] : frames) {
        const QVariantList arguments = recorder.arguments(signal);
        QCOMPARE(arguments.at(at).toByteArray(), QByteArray());
        // The length sent along must match the empty array, so 0 and not the 100 or -5 that was
        // passed in. A receiver that reads by this length then stays inside the array.
        QVERIFY2(arguments.at(at + 1).toInt() == 0, signal);
    }
    // Only a null pointer keeps the frame from being pushed back to the engine; with the negative
    // length it is still pushed once, by onLocalYuv.
    QCOMPARE(lb::callCount("pushPublishVideoData"), size_t(nullBuffer ? 0 : 1));
}

void TestBridgeCallbacks::largeVolumeLevelArrivesUnchanged()
{
    // Above 2147483647, the largest value of a 32-bit int. If the level passed through an int and
    // was widened or printed from there, it would turn into -294967296.
    const unsigned int level = 4000000000u;
    uint32_t local = 0;
    uint32_t remote = 0;
    QObject receiver;
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::localVolumeLevel, &receiver,
            [&](uint32_t v) { local = v; }, Qt::QueuedConnection);
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::remoteVolumeLevel, &receiver,
            [&](const QString &, const QString &, int, uint32_t v) { remote = v; }, Qt::QueuedConnection);

    deliver([&](rtc::RtcMediaCallback &c) {
        c.onLocalVolumeLevel(level);
        c.onRemoteVolumeLevel("r", "u", 0, level);
    });

    // Both slots are queued, so each value stays 0 until the event loop has run.
    QTRY_COMPARE(local, level);
    QTRY_COMPARE(remote, level);
}

void TestBridgeCallbacks::nonAsciiTextSurvives()
{
    // The text has characters of two, three and four bytes in UTF-8, and the last one takes two
    // QChars. Reading the engine's string as Latin-1 would turn every byte into a character of its
    // own.
    const QString room = QStringLiteral("Klassenzimmer-Ü-教室-🎓");
    const std::string engineRoom = room.toStdString();
    QString received;
    QObject receiver;
    connect(LumoSdk::RtcSipDispatcher::getInstance(), &LumoSdk::RtcSipDispatcher::joinRoom, &receiver,
            [&](const QString &id, bool, const QString &) { received = id; }, Qt::QueuedConnection);

    deliver([&](rtc::RtcMediaCallback &c) { c.onJoinRoomCallBack(engineRoom, true, ""); });

    QTRY_COMPARE(received, room);
    // Converting back must give the same bytes, since a room id received from the bridge may be
    // passed to the engine again.
    QCOMPARE(received.toStdString(), engineRoom);
}

// Creates a QCoreApplication, which gives the queued connections their event loop without needing
// a display. The .moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestBridgeCallbacks)
#include "tst_bridge_callbacks.moc"
