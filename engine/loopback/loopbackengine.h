#ifndef RTC_LOOPBACK_LOOPBACKENGINE_H
#define RTC_LOOPBACK_LOOPBACKENGINE_H

#include "loopbackcontrol.h"
#include "workerpool.h"

#include <rtc/rtcmediasdk.h>

#include <any>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rtc {
namespace loopback {

struct FrameRun;

// The one loopback engine: the RtcMediaSdk implementation and the state
// behind the control functions. All state is guarded by m_mutex; callbacks
// are delivered by jobs on the worker pool, never with m_mutex held.
class LoopbackEngine final : public RtcMediaSdk
{
public:
    static constexpr int DefaultThreadCount = 2;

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

    std::vector<CameraInfo> cameraList();

    // Control
    void setMode(Mode mode);
    Mode mode();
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
    std::string addLogin(const LoginUserInfo &info);
    bool removeLogin(const std::string &loginId, int reason);

    std::string joinParticipant(const std::string &roomId, const std::string &userId,
                                const std::string &extInfo, const std::string &userName);
    bool leaveParticipant(const std::string &roomId, const std::string &userId, EOffReason reason);
    bool updateParticipant(const std::string &roomId, const std::string &userId, const std::string &extInfo);
    bool renameParticipant(const std::string &userId, const std::string &userName);
    std::vector<GroupUserInfo> members(const std::string &roomId);
    void setGroupList(const std::string &userId, const std::vector<GroupInfo> &groups);

    std::string participantSend(MsgKind kind, const std::string &target, const std::string &fromUserId,
                                int type, const std::string &content, bool binary);
    void setMessageObserver(MessageObserver observer);
    std::vector<Message> storedMessages();
    void storeMessage(const Message &message);

    void setMediaConfig(const MediaConfig &config);
    MediaConfig mediaConfig();
    void startFrames(unsigned feeds);
    void stopFrames();
    PushStats pushStats();

    // Delivers `task` on the signalling or the media thread.
    void deliverSignalling(Task task);
    void deliverMedia(Task task);

private:
    struct Room {
        bool isGroup = false;
        std::vector<GroupUserInfo> members;
    };

    LoopbackEngine();

    std::shared_ptr<WorkerPool> pool();
    void deliver(int thread, Task task);
    void runOn(int thread, WorkerPool::Job job);

    // The helpers below expect m_mutex to be held.
    template<typename... Args>
    void record(const char *name, const Args &...args);
    int admit(const std::string &operation);
    bool answers(int code) const { return code == 0 && m_mode == Mode::Service; }
    std::string failureOf(const std::string &operation) const;
    void overrideMsgId(std::string &msgId) const;
    std::string nextLoginId();
    std::string nextMsgId();
    void resetState();

    bool isLocal(const GroupUserInfo &member) const;
    GroupUserInfo *findParticipant(Room &room, const std::string &userId);
    LoginUserInfo *findLogin(const std::string &loginId);
    LoginUserInfo &participantLogin(const std::string &userId);
    void removeLocalFromRooms();
    bool localInRoom(const std::string &roomId) const;
    std::vector<std::string> remoteUsers(const std::string &roomId) const;

    int send(const std::string &operation, MsgKind kind, const std::string &target, int type,
             const std::string &content, bool binary, std::string &msgId, bool self);
    int queryHistory(const std::string &operation, MsgKind kind, const std::string &target, int type,
                     uint64_t startTime, uint64_t endTime, int maxNum, int option, std::string &msgId);
    SaveMsgRespond history(MsgKind kind, const std::string &target, int type, uint64_t startTime,
                           uint64_t endTime, int maxNum, int option, std::string &msgId) const;
    MsgDeleteRespond erase(bool chat, const MsgDeleteRequest &request);

    // Frames.
    struct FrameView {
        MediaConfig config;
        unsigned feeds = 0;
        std::string roomId;
        std::vector<std::string> remotes;
        bool camera = false;
    };
    FrameView frameView() const;
    void startFrameRun();
    void scheduleTick(std::shared_ptr<FrameRun> run, int chain, WorkerPool::Clock::time_point due);
    void tick(const std::shared_ptr<FrameRun> &run, int chain, WorkerPool::Clock::time_point due);

    std::mutex m_poolMutex;
    std::shared_ptr<WorkerPool> m_pool;
    bool m_shutDown = false;

    std::mutex m_mutex;
    std::condition_variable m_callLogged;
    Mode m_mode = Mode::Service;
    std::vector<Call> m_calls;
    bool m_logEnabled = true;
    std::map<std::string, int> m_results;
    std::map<std::string, std::string> m_failures;
    std::optional<std::string> m_outMsgId;
    std::vector<CameraInfo> m_cameras;

    std::optional<LoginUserInfo> m_local;
    std::vector<LoginUserInfo> m_logins;
    std::map<std::string, Room> m_rooms;
    std::string m_currentRoom;
    std::map<std::string, std::vector<GroupInfo>> m_groupLists;
    std::vector<Message> m_store;
    MessageObserver m_observer;
    std::uint64_t m_loginCounter = 0;
    std::uint64_t m_msgCounter = 0;

    MediaConfig m_media;
    unsigned m_feeds = 0;
    std::uint64_t m_frameGeneration = 0;
    PushStats m_push;
};

} // namespace loopback
} // namespace rtc

#endif
