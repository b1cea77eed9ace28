/*
 * Simulates a classroom media service inside the process, so that client calls and scripted server
 * events work on the same state. SDK operations pass through admit, which returns with the model
 * locked and the scripted outcome in hand, and helpers such as send take over that lock. The
 * control functions lock the same model, change it and queue whatever callbacks the change calls
 * for. Those callbacks run later as tasks on the signalling or media thread of a worker pool,
 * while MediaSource supplies the camera list, the media settings and the timed frames.
 */
#ifndef RTC_LOOPBACK_LOOPBACKENGINE_H
#define RTC_LOOPBACK_LOOPBACKENGINE_H

#include "calllog.h"
#include "classroommodel.h"
#include "loopbackcontrol.h"
#include "mediasource.h"
#include "workerpool.h"

#include <rtc/rtcmediasdk.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rtc {
namespace loopback {

// The one loopback engine: the RtcMediaSdk implementation and the control
// functions, over a call log, a classroom model and a media source. The
// model is guarded by m_mutex; callbacks are delivered by jobs on the worker
// pool, never with a lock held.
class LoopbackEngine final : public RtcMediaSdk
{
public:
    // WorkerPool wraps thread indexes by the count, so with two workers index 2 means thread 0
    // again.
    static constexpr int DefaultThreadCount = 2;

    // The constructor is private, so callers reach the engine through here, as
    // RtcMediaSdk::getInstance does.
    static LoopbackEngine &instance();
    ~LoopbackEngine() override;

    // RtcMediaSdk
    int initSdk(const std::string &appName, const std::string &platform, int mode,
                const std::string &appText, int appNumber, bool flagA, bool flagB) override;
    void setCallback(RtcMediaCallback *callback) override;
    int startConnect() override;
    int disConnect() override;
    int login(const LoginUserInfo &userInfo) override;
    int logout() override;
    int getLoginUserList(const std::string &userId) override;
    int joinRoom(const JoinRoomInfo &info) override;
    int leaveRoom(const std::string &roomId) override;
    int getGroupList(const GroupListRequest &request) override;
    int updateLoginUserName(const std::string &userName, const std::string &loginId, bool notify) override;
    int updateGroupUserInfo(const std::string &roomId, const std::string &userInfo,
                            const std::string &extra, bool notify) override;
    int sendChatMsg(const std::string &userId, ChatType type, const std::string &content,
                    MsgUserSaveType saveType, std::string &msgId, bool self) override;
    int sendGroupChatMsg(const std::string &roomId, ChatType type, const std::string &content,
                         MsgGroupSaveType saveType, std::string &msgId, bool self) override;
    int sendUserMsg(const std::string &userId, int type, const std::string &data, bool binary,
                    std::string &msgId, bool self, MsgUserSaveType saveType) override;
    int sendGroupMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                     std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit) override;
    int sendGroupPaintMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                          std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit) override;
    int getSaveUserChatMsg(const std::string &userId, ChatType type, uint64_t startTime, uint64_t endTime,
                           int maxNum, int option, std::string &msgId) override;
    int getSaveGroupChatMsg(const std::string &roomId, ChatType type, uint64_t startTime, uint64_t endTime,
                            int maxNum, int option, std::string &msgId) override;
    int getSaveUserMsg(const std::string &userId, int type, uint64_t startTime, uint64_t endTime,
                       int maxNum, int option, std::string &msgId) override;
    int getSaveGroupMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                        int maxNum, int option, std::string &msgId) override;
    int getSaveGroupPaintMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                             int maxNum, int option, std::string &msgId) override;
    int deleteSaveChatMsg(const MsgDeleteRequest &request) override;
    int deleteSaveMsg(const MsgDeleteRequest &request) override;
    int pushPublishVideoData(unsigned char *data, int len, int width, int height,
                             const std::string &roomId, int index, int format) override;

    // Backs the static RtcDeviceInfo::getCameraList, which has no engine object of its own to ask.
    std::vector<CameraInfo> cameraList();

    // Control
    void setMode(Mode mode);
    Mode mode();
    void setStrict(bool strict);
    bool strict();
    void reset();
    void shutdown();

    void setThreadCount(int count);
    int threadCount();
    int engineThreadIndex();
    std::thread::id engineThreadId(int index);
    int mediaThread();

    void post(Task task, int thread);
    bool postAndWait(Task task, int thread);
    void flush();
    std::size_t queuedTasks(int thread);

    std::vector<Call> calls(const std::string *name);
    std::size_t callCount(const std::string &name);
    void clearCalls();
    void setCallLogEnabled(bool enabled);
    std::optional<Call> waitForCall(const std::string &name, int timeoutMs,
                                    const std::function<void()> &pump, std::size_t occurrence);
    void setResult(const std::string &operation, int code);
    void clearResults();
    void setFailure(const std::string &operation, const std::string &error);
    void setOutMsgId(std::optional<std::string> msgId);

    void setCameraList(const std::vector<CameraInfo> &cameras);

    std::optional<LoginUserInfo> localLogin();
    // Returns the login ID as the model gives it, which is the one to pass to removeLogin.
    std::string addLogin(const LoginUserInfo &info);
    bool removeLogin(const std::string &loginId, int reason);

    // The model already holds the change when this returns, but onUserIn and the new member count
    // arrive later on the signalling thread.
    std::string joinParticipant(const std::string &roomId, const std::string &userId,
                                const std::string &extInfo, const std::string &userName);
    // Returns false, with no callback queued, when the model reports no departure for this room
    // and user.
    bool leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason);
    bool updateParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo);
    bool renameParticipant(const std::string &userId, const std::string &userName);
    std::vector<GroupUserInfo> members(const std::string &roomId);
    void setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups);

    std::string participantSend(MsgKind kind, const std::string &target, const std::string &fromUserId,
                                int type, const std::string &content, bool binary);
    // Replaces the earlier observer; the two are never installed together.
    void setMessageObserver(MessageObserver observer);
    std::vector<Message> storedMessages();
    // Puts the message straight into the model's store; no callback is queued and the observer is
    // not called.
    void storeMessage(const Message &message);

    // A join reads the settings at the time of the call, so a play error changed later does not
    // alter a result that is already queued.
    void setMediaConfig(const MediaConfig &config);
    MediaConfig mediaConfig();
    void startFrames(unsigned feeds);
    void stopFrames();
    PushStats pushStats();

    // Delivers `task` on the signalling or the media thread.
    void deliverSignalling(Task task);
    // Control functions call this and deliverSignalling with m_mutex held, so both must only queue
    // the task. Running it on the spot would call the client under a non-recursive mutex, and a
    // client that called the engine back would deadlock.
    void deliverMedia(Task task);

private:
    // An operation admitted by the call log, with the model locked.
    struct Admitted {
        // A unique_lock can be moved, unlike a lock_guard, so the locked state can leave admit and
        // travel on into a helper.
        std::unique_lock<std::mutex> lock;
        CallLog::Verdict verdict;
    };

    LoopbackEngine();

    // Returns shared ownership, so a caller can finish with the pool it got even if m_pool is
    // replaced meanwhile.
    std::shared_ptr<WorkerPool> pool();
    void deliver(int thread, Task task);
    // A Job takes no argument, while a Task is handed the RtcMediaCallback to call.
    void runOn(int thread, WorkerPool::Job job);
    // Fits MediaSource::AudienceSource. The engine calls m_media with m_mutex held, so a media
    // source that asked for a model lookup under its own lock would take the two locks in the
    // opposite order and could deadlock.
    MediaSource::Audience audience(const std::string &configuredRoom);

    // Locks the model, logs the call with its arguments and asks the log
    // for the operation's scripted outcome.
    template<typename... Args>
    Admitted admit(const char *operation, const Args &...args);

    std::string outOfOrder(const std::string &id) const;
    // Takes Admitted by value: the caller gives up the lock, and the model stays locked between
    // admission and the work done here.
    int send(MsgKind kind, const std::string &target, int type,
             const std::string &content, bool binary, std::string &msgId, bool self, Admitted admitted);
    int queryHistory(MsgKind kind, const std::string &target, int type, uint64_t startTime, uint64_t endTime,
                     int maxNum, int option, std::string &msgId, Admitted admitted);
    int deleteSaved(bool chat, const MsgDeleteRequest &request, Admitted admitted);

    std::mutex m_poolMutex;
    std::shared_ptr<WorkerPool> m_pool;
    bool m_shutDown = false;

    // Queried while m_mutex is held, so it must not call anything that locks m_mutex.
    CallLog m_log;
    MediaSource m_media;
    std::mutex m_mutex;
    ClassroomModel m_model;
    // Swapped under m_mutex by setMessageObserver, so reading it needs that lock too.
    MessageObserver m_observer;
    // Guarded by m_mutex, like the model.
    bool m_strict = false;
    bool m_connected = false;
};

} // namespace loopback
} // namespace rtc

#endif
