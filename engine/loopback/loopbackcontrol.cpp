/*
 * Implements the free control functions as forwards to the single LoopbackEngine instance, so this
 * layer holds no state and takes no lock of its own. Calls that script a participant's message
 * meet in one engine method, participantSend, and differ only in message kind, target and flags.
 * Scripted media and connection events take another path: the arguments are packed into a lambda
 * that names one RtcMediaCallback method, and deliverMedia or deliverSignalling gets that lambda.
 * The registered callback is the exception, as it is read from CallbackGate and not from the
 * engine.
 */
#include "loopbackcontrol.h"

#include "callbackgate.h"
#include "loopbackengine.h"

#include <utility>

namespace rtc {
namespace loopback {

namespace {

// The instance is fetched on every call and not kept in a namespace-scope reference, so this file
// adds no dependence on the order of static initialisation.
LoopbackEngine &engine()
{
    return LoopbackEngine::instance();
}

} // namespace

void setMode(Mode mode) { engine().setMode(mode); }
Mode mode() { return engine().mode(); }
void setStrict(bool strict) { engine().setStrict(strict); }
bool strict() { return engine().strict(); }
void reset() { engine().reset(); }

void setThreadCount(int count) { engine().setThreadCount(count); }
int threadCount() { return engine().threadCount(); }
int engineThreadIndex() { return engine().engineThreadIndex(); }
std::thread::id engineThreadId(int index) { return engine().engineThreadId(index); }
// The signalling index is fixed whatever the pool size, while the media index has to be asked for
// because it follows the thread count: 1 with two threads, 0 with one.
int signallingThread() { return 0; }
int mediaThread() { return engine().mediaThread(); }

// This is the pointer registered at the moment of the call. A task queued with post receives its
// callback as an argument instead, so it does not need to hold on to this one.
RtcMediaCallback *registeredCallback() { return CallbackGate::instance().current(); }
void post(Task task, int thread) { engine().post(std::move(task), thread); }
bool postAndWait(Task task, int thread) { return engine().postAndWait(std::move(task), thread); }
std::size_t queuedTasks(int thread) { return engine().queuedTasks(thread); }
void flush() { engine().flush(); }

// A null pointer asks for the whole log and the overload below passes the address of its name as a
// filter, so an empty name is still a filter and not a request for everything.
std::vector<Call> calls() { return engine().calls(nullptr); }
std::vector<Call> calls(const std::string &name) { return engine().calls(&name); }
std::size_t callCount(const std::string &name) { return engine().callCount(name); }
void clearCalls() { engine().clearCalls(); }
void setCallLogEnabled(bool enabled) { engine().setCallLogEnabled(enabled); }

// The pump comes before the occurrence, so waiting for a later call without pumping needs an
// explicit empty function: waitForCall("login", 5000, {}, 2) waits for the second login in the
// log.
std::optional<Call> waitForCall(const std::string &name, int timeoutMs, const std::function<void()> &pump,
                                std::size_t occurrence)
{
    return engine().waitForCall(name, timeoutMs, pump, occurrence);
}

void setResult(const std::string &operation, int code) { engine().setResult(operation, code); }
void clearResults() { engine().clearResults(); }
void setFailure(const std::string &operation, const std::string &error) { engine().setFailure(operation, error); }
void setOutMsgId(const std::string &msgId) { engine().setOutMsgId(msgId); }
// Passing nullopt keeps "no override" distinct from an override with any string, including an
// empty one.
void clearOutMsgId() { engine().setOutMsgId(std::nullopt); }

void setCameraList(const std::vector<CameraInfo> &cameras) { engine().setCameraList(cameras); }

std::optional<LoginUserInfo> localLogin() { return engine().localLogin(); }
std::string addLogin(const LoginUserInfo &info) { return engine().addLogin(info); }
bool removeLogin(const std::string &loginId, int reason) { return engine().removeLogin(loginId, reason); }

std::string joinParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo,
                            const std::string &userName)
{
    return engine().joinParticipant(roomId, userId, extInfo, userName);
}

bool leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason)
{
    return engine().leaveParticipant(roomId, userId, reason);
}

bool updateParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo)
{
    return engine().updateParticipant(roomId, userId, extInfo);
}

bool renameParticipant(const std::string &userId, const std::string &userName)
{
    return engine().renameParticipant(userId, userName);
}

std::vector<GroupUserInfo> members(const std::string &roomId) { return engine().members(roomId); }

void setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups)
{
    engine().setGroupList(userId, groups);
}

// Chat text goes out with the binary flag fixed to false; only the RPC and paint functions let the
// caller choose it.
std::string participantChat(const std::string &roomId, const std::string &fromUserId, const std::string &content,
                            ChatType type)
{
    return engine().participantSend(MsgKind::GroupChat, roomId, fromUserId, type, content, false);
}

// The engine takes the target before the sender, the reverse of this signature: a chat from "u1"
// to "u2" is passed on as "u2", "u1". Both are strings, so the compiler would not notice a swap.
std::string participantChatToUser(const std::string &fromUserId, const std::string &toUserId,
                                  const std::string &content, ChatType type)
{
    return engine().participantSend(MsgKind::UserChat, toUserId, fromUserId, type, content, false);
}

std::string participantGroupMsg(const std::string &roomId, const std::string &fromUserId, int type,
                                const std::string &data, bool binary)
{
    return engine().participantSend(MsgKind::GroupRpc, roomId, fromUserId, type, data, binary);
}

// As with the user chat, sender and target change places on the way to the engine.
std::string participantUserMsg(const std::string &fromUserId, const std::string &toUserId, int type,
                               const std::string &data, bool binary)
{
    return engine().participantSend(MsgKind::UserRpc, toUserId, fromUserId, type, data, binary);
}

// Differs from participantGroupMsg only in the kind passed on and in the header's default for
// binary, which is true here.
std::string participantPaint(const std::string &roomId, const std::string &fromUserId, int type,
                             const std::string &data, bool binary)
{
    return engine().participantSend(MsgKind::GroupPaint, roomId, fromUserId, type, data, binary);
}

void setMessageObserver(MessageObserver observer) { engine().setMessageObserver(std::move(observer)); }
std::vector<Message> storedMessages() { return engine().storedMessages(); }
void storeMessage(const Message &message) { engine().storeMessage(message); }

// The whole record is passed, so to change one field, read mediaConfig(), edit the copy and pass
// it back; a fresh MediaConfig would also bring back defaults such as 320 by 240 at 15 fps.
void setMediaConfig(const MediaConfig &config) { engine().setMediaConfig(config); }
MediaConfig mediaConfig() { return engine().mediaConfig(); }
// Feeds are combined by bits: LocalVideo | LocalAudio is 1 + 8 = 9.
void startFrames(unsigned feeds) { engine().startFrames(feeds); }
void stopFrames() { engine().stopFrames(); }
PushStats pushStats() { return engine().pushStats(); }

// The lambda captures by value, which copies the strings behind the reference parameters; it runs
// later on an engine thread, when the caller's strings may be gone. Result and errorCode are
// passed on independently, so the caller must choose a matching pair. The callback also takes the
// error text second, not last.
void publishResult(const std::string &roomId, int index, MediaType type, bool result,
                   RtcMediaCallback::MEDIAERRORCODE errorCode, const std::string &error)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onPublishResult(result, error, roomId, index, type, errorCode); });
}

void playResult(const std::string &roomId, const std::string &userId, int index, MediaType type, bool result,
                RtcMediaCallback::MEDIAERRORCODE errorCode, const std::string &error)
{
    engine().deliverMedia(
        [=](RtcMediaCallback &cb) { cb.onPlayResult(result, error, roomId, userId, index, type, errorCode); });
}

// Takes no error code, unlike playResult, because onStopPlayResult has no parameter for one.
void stopPlayResult(const std::string &roomId, const std::string &userId, int index, MediaType type, bool result,
                    const std::string &error)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onStopPlayResult(result, error, roomId, userId, index, type); });
}

void streamCreate(const std::string &roomId, const std::string &userId, int index, MediaType type)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onStreamCreate(roomId, userId, index, type); });
}

void streamDestroy(const std::string &roomId, const std::string &userId, int index, MediaType type)
{
    // The spelling onStreamDestory belongs to the callback interface and must be kept for the call
    // to compile.
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onStreamDestory(roomId, userId, index, type); });
}

void localVolume(unsigned int level)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onLocalVolumeLevel(level); });
}

void remoteVolume(const std::string &roomId, const std::string &userId, int index, unsigned int level)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onRemoteVolumeLevel(roomId, userId, index, level); });
}

void playFileVolume(unsigned int level)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onPlayFileVolumeLevel(level); });
}

void bandwidth(long sendBandwidth, long recvBandwidth)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onBandwidth(sendBandwidth, recvBandwidth); });
}

void streamBandwidth(const std::string &roomId, const std::string &userId, int index, long recvBandwidth)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.onStreamBandwidth(roomId, userId, index, recvBandwidth); });
}

void deviceChanged(int type, bool inserted, const std::string &deviceId)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.mediaDeviceChanged(type, inserted, deviceId); });
}

// Reports through a different callback from deviceChanged, and neither function triggers the
// other; a test that needs both notifications calls both.
void usedDeviceChanged(int type, bool inserted, const std::string &deviceId)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.mediaUseDeviceChanged(type, inserted, deviceId); });
}

void audioDefaultChanged(int type)
{
    engine().deliverMedia([=](RtcMediaCallback &cb) { cb.mediaAudioDefaultChanged(type); });
}

// Connection events go to the signalling thread, so they keep their order with service answers
// queued there. With two threads they have no fixed order relative to media events such as
// streamCreate.
void networkChanged(bool connected)
{
    engine().deliverSignalling([=](RtcMediaCallback &cb) { cb.networkChanged(connected); });
}

// Requests only the onDisconnect callback; no login or room call is made here to go with it.
void dropConnection(int code, const std::string &error)
{
    engine().deliverSignalling([=](RtcMediaCallback &cb) { cb.onDisconnect(code, error); });
}

void reconnectFailed(int code, const std::string &error)
{
    engine().deliverSignalling([=](RtcMediaCallback &cb) { cb.onReconectFailed(code, error); });
}

} // namespace loopback
} // namespace rtc
