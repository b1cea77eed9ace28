#ifndef RTC_LOOPBACK_LOOPBACKCONTROL_H
#define RTC_LOOPBACK_LOOPBACKCONTROL_H

// Control interface of the loopback engine, the in-process stand-in for the
// media engine. It is not part of the engine interface the SDK is built
// against: tests, tools and benchmarks use it to script the service side
// (remote participants, media, network events) and, in test mode, to see
// exactly which engine calls the SDK made and to answer them by hand.
//
// Threads. Every function here may be called from any thread and returns
// without waiting for an engine thread, unless its comment says otherwise.
// Callbacks triggered by these functions are delivered on the engine's own
// threads, never inside the control call. The engine runs a small pool of
// threads (2 by default), each with its own FIFO queue; everything queued on
// one engine thread is delivered in the order it was queued. Service answers
// and notifications use engine thread 0 (the signalling thread); frames and
// the other media events use the last engine thread (the media thread).
// With a single thread both are thread 0.
//
// Functions that wait for an engine thread (postAndWait, flush, reset,
// setThreadCount) must not be called from inside a callback or task on an
// engine thread, except where their comment says how that case is handled.

#include <rtc/rtcglobal.h>
#include <rtc/rtcmediacallback.h>
#include <rtc/rtctypes.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rtc {
namespace loopback {

// ---------------------------------------------------------------------------
// Mode and lifecycle

enum class Mode {
    // A plausible in-memory classroom service answers every call: logins,
    // rooms, member lists, message acknowledgements, stored histories and
    // default media results. This is the default.
    Service,
    // Nothing is answered: calls are only recorded (see the call log) and
    // return their configured result. Tests deliver callbacks themselves
    // with post / postAndWait or the scripted-participant functions.
    Test
};

// Switches the mode. Takes effect for the next engine call; answers already
// queued are still delivered.
RTC_API void setMode(Mode mode);
RTC_API Mode mode();

// Strict service (off by default, and after reset): the service also
// refuses calls made out of order, as a real service does, so that an
// application meets its ordering faults on the desk. A login, a room join
// or a send before a successful startConnect fails with "not connected"
// (disConnect ends the connection). Whether strict or not, the service
// refuses a join before the login ("not logged in"), a room or group send
// to a room the local login is not in ("not in room"), and an empty user,
// room or receiver id ("empty id").
RTC_API void setStrict(bool strict);
RTC_API bool strict();

// Returns the engine to its default state so that test cases are
// independent: service mode, 2 engine threads, no logins, rooms, groups or
// stored messages, no configured results, failures or msgId override, an
// empty and enabled call log, the default camera list and media
// configuration, frames stopped, push statistics zero, no message observer,
// id counters restarted ("login-1", "msg-1" are the next ids). Tasks still
// queued on the engine threads are dropped without running (their
// postAndWait callers are released); a task that is running is waited for.
// The registered callback stays registered: the SDK sets it once per process.
// Blocks until done. Called from an engine thread, it does not wait for the
// task that is calling it.
RTC_API void reset();

// ---------------------------------------------------------------------------
// Engine threads

// Replaces the pool by `count` threads (at least 1). Queued tasks are run
// before the old threads stop. Blocks until the new pool runs; must not be
// called from an engine thread (it then does nothing).
RTC_API void setThreadCount(int count);
RTC_API int threadCount();

// Index of the engine thread the caller runs on, or -1 if the caller is not
// an engine thread.
RTC_API int engineThreadIndex();

// The std::thread::id of engine thread `index` (taken modulo the count).
RTC_API std::thread::id engineThreadId(int index);

// Index of the thread that carries service answers and notifications (0).
RTC_API int signallingThread();
// Index of the thread that carries frames and media events (the last one).
RTC_API int mediaThread();

// ---------------------------------------------------------------------------
// Callback access and direct delivery

// The callback object registered with RtcMediaSdk::setCallback, or nullptr.
RTC_API RtcMediaCallback *registeredCallback();

using Task = std::function<void(RtcMediaCallback &callback)>;

// Queues `task` on engine thread `thread` (taken modulo the thread count)
// and returns at once. When it runs, it gets the callback registered at that
// moment; with no callback registered it is skipped. Tasks posted to one
// thread run in posting order, also relative to the engine's own answers on
// that thread.
RTC_API void post(Task task, int thread = 0);

// Like post, then blocks until the task has run (or was skipped or dropped
// by reset). Returns true if it ran. Called from engine thread `thread`
// itself, the task runs at once, inline, to avoid a deadlock.
RTC_API bool postAndWait(Task task, int thread = 0);

// Number of tasks waiting in the queue of engine thread `thread` (not
// counting the one running, nor timed frame work). Benchmarks read it as the
// backlog; tests use it to know that a task has been queued.
RTC_API std::size_t queuedTasks(int thread);

// Blocks until every task queued so far on every engine thread has run.
// Timed work (frame generation) is not waited for. Called from an engine
// thread, it does not wait for that thread's own queue.
RTC_API void flush();

// ---------------------------------------------------------------------------
// Call log and results (both modes)
//
// The log is kept in service mode too, and grows with every call (frames
// pushed back through pushPublishVideoData included) until clearCalls,
// reset or setCallLogEnabled(false).

// One call made to the engine. `name` is the operation's name as declared
// ("initSdk", "setCallback", "startConnect", "disConnect", "login",
// "logout", "getLoginUserList", "joinRoom", "leaveRoom", "getGroupList",
// "updateLoginUserName", "updateGroupUserInfo", "sendChatMsg",
// "sendGroupChatMsg", "sendUserMsg", "sendGroupMsg", "sendGroupPaintMsg",
// "getSaveUserChatMsg", "getSaveGroupChatMsg", "getSaveUserMsg",
// "getSaveGroupMsg", "getSaveGroupPaintMsg", "deleteSaveChatMsg",
// "deleteSaveMsg", "pushPublishVideoData", "getCameraList").
// `args` holds the arguments in declaration order, each as its declared type
// without const and reference: std::string for text, the records by value
// (rtc::LoginUserInfo, rtc::JoinRoomInfo, ...), rtc::ChatType,
// rtc::MsgUserSaveType and rtc::MsgGroupSaveType as such, uint64_t for the
// history times, RtcMediaCallback* for setCallback and unsigned char* for the
// frame pointer of pushPublishVideoData (the pointer value only; the buffer
// is not copied and must not be read later). Out-arguments (msgId) are
// recorded as passed in, before the engine writes them. getCameraList has no
// arguments.
struct Call {
    std::string name;
    std::vector<std::any> args;
};

// Typed access to an argument: arg<std::string>(call, 0). Throws
// std::bad_any_cast on a wrong type.
template<typename T>
T arg(const Call &call, std::size_t index)
{
    return std::any_cast<T>(call.args.at(index));
}

// A copy of the log, oldest first; or only the calls named `name`.
RTC_API std::vector<Call> calls();
RTC_API std::vector<Call> calls(const std::string &name);
RTC_API std::size_t callCount(const std::string &name);
RTC_API void clearCalls();

// Turns recording on or off (on by default). Benchmarks that push many
// frames turn it off so that the log does not grow without bound.
RTC_API void setCallLogEnabled(bool enabled);

// Waits until the log holds at least `occurrence` calls named `name` and
// returns the occurrence-th of them (counted from the oldest entry in the
// log), or std::nullopt after `timeoutMs`. When `pump` is given it is called
// repeatedly on the waiting thread while waiting (pass
// `[] { QCoreApplication::processEvents(); }` when the call is made from the
// waiting thread's event loop); otherwise the thread just blocks.
RTC_API std::optional<Call> waitForCall(const std::string &name, int timeoutMs = 5000,
                                        const std::function<void()> &pump = {},
                                        std::size_t occurrence = 1);

// Makes `operation` (a name as in Call) return `code` instead of 0. A call
// with a non-zero result is refused: it is recorded but has no effect and no
// answer, in both modes (in test mode the msgId override still applies).
// Code 0 removes the setting.
RTC_API void setResult(const std::string &operation, int code);
RTC_API void clearResults();

// Service mode: `operation` is accepted but its outcome reports failure with
// `error` (result false; in respond records code -1 with the error text, in
// deletion responds in field2; nothing is stored, joined, updated or
// delivered, though a send still gets its new msgId). An empty error removes
// the setting.
RTC_API void setFailure(const std::string &operation, const std::string &error);

// Test mode: every msgId out-argument (sends and history queries) is
// overwritten with `msgId` before the call returns. Without it (the
// default, or after clearOutMsgId) the argument is left as passed in.
RTC_API void setOutMsgId(const std::string &msgId);
RTC_API void clearOutMsgId();

// ---------------------------------------------------------------------------
// Devices

// The list returned by RtcDeviceInfo::getCameraList (default: one camera,
// {"loopback-camera-0", "Loopback Camera"}). An empty list means no camera;
// local camera frames are then not generated.
RTC_API void setCameraList(const std::vector<CameraInfo> &cameras);

// ---------------------------------------------------------------------------
// Service state: logins

// The local login (the one made through RtcMediaSdk::login), if any.
RTC_API std::optional<LoginUserInfo> localLogin();

// Adds a login of another client (any user) and returns its login id
// ("login-<n>"; the record's own loginId is ignored). If it is a login of
// the local user's account, the local login gets onLoginNotify(record).
// Its logins appear in getLoginUserList answers for its userId.
RTC_API std::string addLogin(const LoginUserInfo &info);

// Ends the login `loginId` with `reason` (5: displaced by a conflicting
// login). For a login of the local user's account, onLogoutNotify(record
// with logoutReason = reason) is delivered. If `loginId` is the local login
// itself, the local user is logged out as well (it leaves its rooms without
// further callbacks). Returns false for an unknown login id.
RTC_API bool removeLogin(const std::string &loginId, int reason);

// ---------------------------------------------------------------------------
// Service state: rooms and scripted participants
//
// A scripted participant is a remote user with one login (created on first
// use, "login-<n>"), identified by its userId. The functions below work in
// both modes and deliver their callbacks on the signalling thread whether or
// not the local user is in the room (the SDK filters by room id itself). In
// service mode, while the local user is in the room, they also deliver the
// matching media events (see MediaConfig::autoStreams).

// Puts `userId` into `roomId` (replacing its record if already there) with
// `extInfo` as its member text, and delivers onUserIn(roomId, member) and
// onGroupUserNumChanged(roomId, member count). `userName` becomes the
// sender name of its messages. Returns the participant's login id.
RTC_API std::string joinParticipant(const std::string &roomId, const std::string &userId,
                                    const std::string &extInfo, const std::string &userName = {});

// Removes `userId` from `roomId` and delivers onUserOut(roomId, member,
// reason) followed by onGroupUserNumChanged. Reason 1 is an ordinary leave;
// 3 or 4 are abnormal departures (timeout, network). Returns false (and
// delivers nothing) if the user is not in the room.
RTC_API bool leaveParticipant(const std::string &roomId, const std::string &userId,
                              EOffReason reason = OFF_REASON_LEAVE);

// Replaces the member text of `userId` in `roomId` and delivers
// onUserUpdate(roomId, member). Returns false if the user is not there.
RTC_API bool updateParticipant(const std::string &roomId, const std::string &userId,
                               const std::string &extInfo);

// Renames the participant and delivers OnUserNameSetNotify with its login id
// and the new name. Returns false for an unknown participant.
RTC_API bool renameParticipant(const std::string &userId, const std::string &userName);

// The members of a room or chat group in joining order (empty if unknown).
RTC_API std::vector<GroupUserInfo> members(const std::string &roomId);

// The groups that getGroupList answers for `userId`, before the chat groups
// the user has joined through joinRoom (which are appended).
RTC_API void setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups);

// ---------------------------------------------------------------------------
// Messages

enum class MsgKind {
    UserChat,   // sendChatMsg / onChatMsg / getSaveUserChatMsg
    GroupChat,  // sendGroupChatMsg / onGroupChatMsg / getSaveGroupChatMsg
    UserRpc,    // sendUserMsg / onUserMsg / getSaveUserMsg
    GroupRpc,   // sendGroupMsg / onGroupMsg / getSaveGroupMsg
    GroupPaint  // sendGroupPaintMsg / onGroupPaintMsg / getSaveGroupPaintMsg
};

// A stored message. For the group kinds msg.receiver is the room id, for the
// user kinds the receiving user id.
struct Message {
    MsgKind kind = MsgKind::GroupChat;
    MsgInfo msg;
};

// Scripted participant `fromUserId` sends a message: it gets a new id
// ("msg-<n>", returned), createTime now in ms, is stored, and is delivered
// (onGroupChatMsg / onChatMsg / onGroupMsg / onUserMsg / onGroupPaintMsg).
// User messages are delivered only when `toUserId` is the local user.
RTC_API std::string participantChat(const std::string &roomId, const std::string &fromUserId,
                                    const std::string &content, ChatType type = CHAT_TYPE_TEXT);
RTC_API std::string participantChatToUser(const std::string &fromUserId, const std::string &toUserId,
                                          const std::string &content, ChatType type = CHAT_TYPE_TEXT);
RTC_API std::string participantGroupMsg(const std::string &roomId, const std::string &fromUserId,
                                        int type, const std::string &data, bool binary = false);
RTC_API std::string participantUserMsg(const std::string &fromUserId, const std::string &toUserId,
                                       int type, const std::string &data, bool binary = false);
RTC_API std::string participantPaint(const std::string &roomId, const std::string &fromUserId,
                                     int type, const std::string &data, bool binary = true);

// Called on the signalling thread for every message the SDK sent and the
// service accepted (service mode), after its acknowledgement and its copy for
// the sender, with no engine lock held: the observer stands for the other
// participants and may answer through the participant functions above. It
// is called whether or not a callback is registered.
using MessageObserver = std::function<void(const Message &message)>;
RTC_API void setMessageObserver(MessageObserver observer);

// A copy of the store, oldest first; storeMessage appends to it without
// delivering anything (a missing msgId is assigned, createTime kept).
RTC_API std::vector<Message> storedMessages();
RTC_API void storeMessage(const Message &message);

// Service-mode history queries, for every kind: the stored messages of the
// conversation (user kinds: between the local user and the given user;
// group kinds: of the given room), of exactly the given type (a negative
// type matches all), with startTime <= createTime and, unless endTime is 0,
// createTime <= endTime. With a msgId naming a stored message, option 0
// takes only older messages and option 1 only newer ones. Of these, option 0
// answers the newest maxNum and option 1 the oldest maxNum (maxNum <= 0: all),
// always oldest first. The msgId argument is written back with the id of the
// oldest (option 0) or newest (option 1) message answered, the cursor for the
// next page; it is left unchanged when nothing matches. The respond carries
// count = number of messages, msgId = the cursor, roomId (group kinds) or
// userId (user kinds).
//
// Service-mode deletions: deleteSaveChatMsg deletes chat, deleteSaveMsg RPC
// messages. targetType 1 deletes the local user's user messages (only the
// conversation with `field1` when it is not empty), targetType 2 the group
// messages of `roomId`; only messages of the request's type, and, when
// startTime or endTime is not 0, only those inside [startTime, endTime]
// (endTime 0: no upper bound). deleteWay and deleteType are not
// interpreted. The respond carries code 0, field2 = the room id (or user id)
// and field3 = the number of deleted messages in decimal; another targetType
// is answered with code -1.

// ---------------------------------------------------------------------------
// Media

struct MediaConfig {
    int width = 320;             // I420 frames of width * height * 3 / 2 bytes
    int height = 240;
    int fps = 15;                // video frames per second and per stream
    int sampleRate = 16000;      // 16-bit PCM audio
    int channels = 1;
    int audioFrameMs = 10;       // one audio frame per stream every audioFrameMs
    // Service mode, on the local user's join of a room (not a chat group):
    // onPublishResult for stream 0 with this code (result true only for 0),
    // then onStreamCreate + onPlayResult (with playError) for every other
    // member; and the same stream events when a scripted participant joins
    // (onStreamDestory when it leaves) while the local user is in the room.
    bool autoStreams = true;
    RtcMediaCallback::MEDIAERRORCODE publishError = RtcMediaCallback::MEDIA_ERROR_NONE;
    RtcMediaCallback::MEDIAERRORCODE playError = RtcMediaCallback::MEDIA_ERROR_NONE;
    // Room of the local video frames when the local user is in no room
    // (empty: no local or remote video frames then).
    std::string roomId;
};

RTC_API void setMediaConfig(const MediaConfig &config);
RTC_API MediaConfig mediaConfig();

// Frame feeds, combined as flags.
enum Feed : unsigned {
    LocalVideo = 1,    // onLocalYuv(room, 0, ...)
    LocalCamera = 2,   // onLocalCameraYuv(0, ...), when a camera is listed
    RemoteVideo = 4,   // onRemoteYuv(room, userId, 0, MEDIA_TYPE_VIDEO, ...) per other member
    LocalAudio = 8,    // localAudioFrame
    RemoteAudio = 16,  // remoteAudioFrame, when the room has other members
    Levels = 32,       // once a second: onLocalVolumeLevel, onRemoteVolumeLevel per
                       // other member, onBandwidth
    AllFeeds = 63
};

// Starts generating the given feeds on the media thread at the configured
// rate (the configuration is read at each frame), until stopFrames or
// reset. The room is the local user's current room (the last room, not chat
// group, it joined and has not left) or else MediaConfig::roomId. Each feed
// has its own buffer, owned by the engine and rewritten for every frame: a
// callback must copy what it keeps. In frame n (counted from 0 per feed) of
// a video feed every Y byte is n % 256 except column n % width, which is
// (n + 128) % 256; U and V are 128. Audio frames hold a square wave.
// Calling it again replaces the feed set and restarts the frame counts.
RTC_API void startFrames(unsigned feeds = AllFeeds);
RTC_API void stopFrames();

// Media events, delivered on the media thread.
RTC_API void publishResult(const std::string &roomId, int index, MediaType type, bool result,
                           RtcMediaCallback::MEDIAERRORCODE errorCode, const std::string &error = {});
RTC_API void playResult(const std::string &roomId, const std::string &userId, int index, MediaType type,
                        bool result, RtcMediaCallback::MEDIAERRORCODE errorCode, const std::string &error = {});
RTC_API void stopPlayResult(const std::string &roomId, const std::string &userId, int index, MediaType type,
                            bool result, const std::string &error = {});
RTC_API void streamCreate(const std::string &roomId, const std::string &userId, int index, MediaType type);
RTC_API void streamDestroy(const std::string &roomId, const std::string &userId, int index, MediaType type);
RTC_API void localVolume(unsigned int level);
RTC_API void remoteVolume(const std::string &roomId, const std::string &userId, int index, unsigned int level);
RTC_API void playFileVolume(unsigned int level);
RTC_API void bandwidth(long sendBandwidth, long recvBandwidth);
RTC_API void streamBandwidth(const std::string &roomId, const std::string &userId, int index, long recvBandwidth);
RTC_API void deviceChanged(int type, bool inserted, const std::string &deviceId);
RTC_API void usedDeviceChanged(int type, bool inserted, const std::string &deviceId);
RTC_API void audioDefaultChanged(int type);

// Connection events, delivered on the signalling thread.
RTC_API void networkChanged(bool connected);                       // networkChanged
RTC_API void dropConnection(int code, const std::string &error);  // onDisconnect
RTC_API void reconnectFailed(int code, const std::string &error); // onReconectFailed

// What pushPublishVideoData has received since the last reset.
struct PushStats {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    int width = 0;       // of the last frame
    int height = 0;
    int index = 0;
    int format = 0;
    std::string roomId;
};
RTC_API PushStats pushStats();

} // namespace loopback
} // namespace rtc

#endif
