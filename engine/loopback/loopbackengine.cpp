#include "loopbackengine.h"

#include "callbackgate.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace rtc {
namespace loopback {

namespace {

const char *const NotLoggedIn = "not logged in";
const char *const NotInRoom = "not in room";

std::vector<CameraInfo> defaultCameras()
{
    return {CameraInfo{"loopback-camera-0", "Loopback Camera"}};
}

} // namespace

LoopbackEngine &LoopbackEngine::instance()
{
    static LoopbackEngine engine;
    return engine;
}

LoopbackEngine::LoopbackEngine()
    : m_pool(std::make_shared<WorkerPool>(DefaultThreadCount))
    , m_cameras(defaultCameras())
{
}

LoopbackEngine::~LoopbackEngine()
{
    shutdown();
}

// ---------------------------------------------------------------------------
// Threads and delivery

std::shared_ptr<WorkerPool> LoopbackEngine::pool()
{
    std::lock_guard<std::mutex> lock(m_poolMutex);
    return m_pool;
}

void LoopbackEngine::runOn(int thread, WorkerPool::Job job)
{
    if (const std::shared_ptr<WorkerPool> workers = pool())
        workers->post(thread, std::move(job));
}

void LoopbackEngine::deliver(int thread, Task task)
{
    runOn(thread, [task = std::move(task)] {
        CallbackGate::Delivery delivery;
        if (delivery.callback())
            task(*delivery.callback());
    });
}

void LoopbackEngine::deliverSignalling(Task task)
{
    deliver(0, std::move(task));
}

void LoopbackEngine::deliverMedia(Task task)
{
    deliver(mediaThread(), std::move(task));
}

int LoopbackEngine::mediaThread()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->count() - 1 : 0;
}

int LoopbackEngine::threadCount()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->count() : 0;
}

int LoopbackEngine::engineThreadIndex()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->currentIndex() : -1;
}

std::thread::id LoopbackEngine::engineThreadId(int index)
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->threadId(index) : std::thread::id();
}

void LoopbackEngine::setThreadCount(int count)
{
    if (count < 1)
        count = 1;
    std::shared_ptr<WorkerPool> old;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        if (m_shutDown || !m_pool || m_pool->currentIndex() >= 0 || m_pool->count() == count)
            return;
        old = std::exchange(m_pool, std::make_shared<WorkerPool>(count));
    }
    old->stop();
    // The frame jobs were timed jobs of the old pool.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_feeds != 0)
        startFrameRun();
}

void LoopbackEngine::shutdown()
{
    std::shared_ptr<WorkerPool> old;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_shutDown = true;
        old = std::exchange(m_pool, nullptr);
    }
    if (!old)
        return;
    const bool fromEngineThread = old->currentIndex() >= 0;
    old->stop();
    // A thread cannot join itself: it was detached and still runs on the
    // pool's data, which therefore must outlive it.
    if (fromEngineThread)
        new std::shared_ptr<WorkerPool>(std::move(old));
}

void LoopbackEngine::post(Task task, int thread)
{
    deliver(thread, std::move(task));
}

bool LoopbackEngine::postAndWait(Task task, int thread)
{
    const std::shared_ptr<WorkerPool> workers = pool();
    if (!workers)
        return false;
    auto ran = std::make_shared<bool>(false);
    auto job = [task = std::move(task), ran] {
        CallbackGate::Delivery delivery;
        if (delivery.callback()) {
            task(*delivery.callback());
            *ran = true;
        }
    };
    if (workers->currentIndex() == workers->normalise(thread)) {
        job();
        return *ran;
    }
    auto waiter = std::make_shared<JobWaiter>();
    workers->post(thread, std::move(job), waiter);
    return waiter->wait() && *ran;
}

std::size_t LoopbackEngine::queuedTasks(int thread)
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->queued(thread) : 0;
}

void LoopbackEngine::flush()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    if (!workers)
        return;
    std::vector<std::shared_ptr<JobWaiter>> waiters;
    for (int i = 0; i < workers->count(); ++i) {
        if (i == workers->currentIndex())
            continue;
        waiters.push_back(std::make_shared<JobWaiter>());
        workers->post(i, [] {}, waiters.back());
    }
    for (const auto &waiter : waiters)
        waiter->wait();
}

// ---------------------------------------------------------------------------
// Call log, results and modes

template<typename... Args>
void LoopbackEngine::record(const char *name, const Args &...args)
{
    if (!m_logEnabled)
        return;
    Call call;
    call.name = name;
    call.args.reserve(sizeof...(Args));
    (call.args.emplace_back(args), ...);
    m_calls.push_back(std::move(call));
    m_callLogged.notify_all();
}

int LoopbackEngine::admit(const std::string &operation)
{
    const auto it = m_results.find(operation);
    return it == m_results.end() ? 0 : it->second;
}

std::string LoopbackEngine::failureOf(const std::string &operation) const
{
    const auto it = m_failures.find(operation);
    return it == m_failures.end() ? std::string() : it->second;
}

void LoopbackEngine::overrideMsgId(std::string &msgId) const
{
    if (m_mode == Mode::Test && m_outMsgId)
        msgId = *m_outMsgId;
}

std::string LoopbackEngine::nextLoginId()
{
    return "login-" + std::to_string(++m_loginCounter);
}

std::string LoopbackEngine::nextMsgId()
{
    return "msg-" + std::to_string(++m_msgCounter);
}

void LoopbackEngine::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

Mode LoopbackEngine::mode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void LoopbackEngine::resetState()
{
    m_mode = Mode::Service;
    m_calls.clear();
    m_logEnabled = true;
    m_results.clear();
    m_failures.clear();
    m_outMsgId.reset();
    m_cameras = defaultCameras();
    m_local.reset();
    m_logins.clear();
    m_rooms.clear();
    m_currentRoom.clear();
    m_groupLists.clear();
    m_store.clear();
    m_observer = nullptr;
    m_loginCounter = 0;
    m_msgCounter = 0;
    m_media = MediaConfig();
    m_feeds = 0;
    ++m_frameGeneration;
    m_push = PushStats();
}

void LoopbackEngine::reset()
{
    {
        // Stop the frame chains first so that no new timed job appears.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_feeds = 0;
        ++m_frameGeneration;
    }
    if (const std::shared_ptr<WorkerPool> workers = pool())
        workers->dropPending();
    MessageObserver observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Destroyed outside the lock: it may hold objects of the test.
        observer = std::move(m_observer);
        resetState();
    }
    setThreadCount(DefaultThreadCount);
}

std::vector<Call> LoopbackEngine::calls(const std::string *name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!name)
        return m_calls;
    std::vector<Call> matching;
    for (const Call &call : m_calls) {
        if (call.name == *name)
            matching.push_back(call);
    }
    return matching;
}

std::size_t LoopbackEngine::callCount(const std::string &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const Call &call : m_calls)
        n += call.name == name ? 1 : 0;
    return n;
}

void LoopbackEngine::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void LoopbackEngine::setCallLogEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logEnabled = enabled;
}

std::optional<Call> LoopbackEngine::waitForCall(const std::string &name, int timeoutMs,
                                                const std::function<void()> &pump, std::size_t occurrence)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (occurrence == 0)
        occurrence = 1;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        std::size_t seen = 0;
        for (const Call &call : m_calls) {
            if (call.name == name && ++seen == occurrence)
                return call;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        if (pump) {
            lock.unlock();
            pump();
            lock.lock();
            m_callLogged.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(5)));
        } else {
            m_callLogged.wait_until(lock, deadline);
        }
    }
}

void LoopbackEngine::setResult(const std::string &operation, int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (code == 0)
        m_results.erase(operation);
    else
        m_results[operation] = code;
}

void LoopbackEngine::clearResults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.clear();
}

void LoopbackEngine::setFailure(const std::string &operation, const std::string &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error.empty())
        m_failures.erase(operation);
    else
        m_failures[operation] = error;
}

void LoopbackEngine::setOutMsgId(std::optional<std::string> msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outMsgId = std::move(msgId);
}

void LoopbackEngine::setCameraList(const std::vector<CameraInfo> &cameras)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cameras = cameras;
}

std::vector<CameraInfo> LoopbackEngine::cameraList()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getCameraList");
    return m_cameras;
}

// ---------------------------------------------------------------------------
// Engine operations: initialisation and connection

int LoopbackEngine::initSdk(const std::string &appName, const std::string &platform, int mode,
                            const std::string &appText, int appNumber, bool flagA, bool flagB)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("initSdk", appName, platform, mode, appText, appNumber, flagA, flagB);
    return admit("initSdk");
}

void LoopbackEngine::setCallback(RtcMediaCallback *callback)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        record("setCallback", callback);
    }
    CallbackGate::instance().set(callback);
    // Registered after the callback object was constructed, so at process
    // exit this runs before the object's destructor: no engine thread calls
    // into it once it is being torn down.
    static const bool exitHook = [] {
        std::atexit([] { LoopbackEngine::instance().shutdown(); });
        return true;
    }();
    (void)exitHook;
}

int LoopbackEngine::startConnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("startConnect");
    const int code = admit("startConnect");
    if (!answers(code))
        return code;
    const std::string failure = failureOf("startConnect");
    deliverSignalling([failure](RtcMediaCallback &cb) { cb.onConnectResult(failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::disConnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("disConnect");
    const int code = admit("disConnect");
    if (!answers(code))
        return code;
    deliverSignalling([](RtcMediaCallback &cb) { cb.onConnectResult(false, "disconnected"); });
    return 0;
}

// ---------------------------------------------------------------------------
// Login

int LoopbackEngine::login(const LoginUserInfo &userInfo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("login", userInfo);
    const int code = admit("login");
    if (!answers(code))
        return code;
    const std::string failure = failureOf("login");
    if (!failure.empty()) {
        deliverSignalling([failure, userInfo](RtcMediaCallback &cb) { cb.onLoginCallBack(false, failure, userInfo); });
        return 0;
    }
    // A new login replaces the previous one of this client.
    removeLocalFromRooms();
    LoginUserInfo accepted = userInfo;
    accepted.loginId = nextLoginId();
    m_local = accepted;
    deliverSignalling([accepted](RtcMediaCallback &cb) { cb.onLoginCallBack(true, std::string(), accepted); });
    return 0;
}

int LoopbackEngine::logout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("logout");
    const int code = admit("logout");
    if (!answers(code))
        return code;
    std::string failure = failureOf("logout");
    if (failure.empty() && !m_local)
        failure = NotLoggedIn;
    if (failure.empty()) {
        removeLocalFromRooms();
        m_local.reset();
    }
    deliverSignalling([failure](RtcMediaCallback &cb) { cb.onLogoutCallBack(failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::getLoginUserList(const std::string &userId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getLoginUserList", userId);
    const int code = admit("getLoginUserList");
    if (!answers(code))
        return code;
    const std::string failure = failureOf("getLoginUserList");
    std::list<LoginUserInfo> list;
    if (failure.empty()) {
        if (m_local && m_local->userId == userId)
            list.push_back(*m_local);
        for (const LoginUserInfo &login : m_logins) {
            if (login.userId == userId)
                list.push_back(login);
        }
    }
    deliverSignalling([failure, list](RtcMediaCallback &cb) { cb.onGetLoginUserList(failure.empty(), failure, list); });
    return 0;
}

int LoopbackEngine::updateLoginUserName(const std::string &userName, const std::string &loginId, bool notify)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("updateLoginUserName", userName, loginId, notify);
    const int code = admit("updateLoginUserName");
    if (!answers(code))
        return code;
    std::string failure = failureOf("updateLoginUserName");
    LoginUserInfo *login = findLogin(loginId);
    if (failure.empty() && !login)
        failure = "unknown login";
    UserNameSetRespond respond;
    respond.code = failure.empty() ? 0 : -1;
    respond.error = failure;
    respond.userName = userName;
    if (!failure.empty()) {
        deliverSignalling([respond](RtcMediaCallback &cb) { cb.onSetUserName(respond); });
        return 0;
    }
    login->userName = userName;
    UserNameSetNotify notification;
    notification.field2 = login->userId;
    notification.loginId = loginId;
    notification.userName = userName;
    deliverSignalling([respond, notification, notify](RtcMediaCallback &cb) {
        cb.onSetUserName(respond);
        if (notify)
            cb.OnUserNameSetNotify(notification);
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Rooms

bool LoopbackEngine::isLocal(const GroupUserInfo &member) const
{
    return m_local && member.loginId == m_local->loginId;
}

bool LoopbackEngine::localInRoom(const std::string &roomId) const
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return false;
    for (const GroupUserInfo &member : room->second.members) {
        if (isLocal(member))
            return true;
    }
    return false;
}

std::vector<std::string> LoopbackEngine::remoteUsers(const std::string &roomId) const
{
    std::vector<std::string> users;
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return users;
    for (const GroupUserInfo &member : room->second.members) {
        if (!isLocal(member))
            users.push_back(member.userId);
    }
    return users;
}

void LoopbackEngine::removeLocalFromRooms()
{
    if (!m_local)
        return;
    for (auto it = m_rooms.begin(); it != m_rooms.end();) {
        auto &members = it->second.members;
        for (auto member = members.begin(); member != members.end();) {
            member = isLocal(*member) ? members.erase(member) : member + 1;
        }
        it = members.empty() ? m_rooms.erase(it) : std::next(it);
    }
    m_currentRoom.clear();
}

int LoopbackEngine::joinRoom(const JoinRoomInfo &info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("joinRoom", info);
    const int code = admit("joinRoom");
    if (!answers(code))
        return code;
    std::string failure = failureOf("joinRoom");
    if (failure.empty() && !m_local)
        failure = NotLoggedIn;
    const std::string roomId = info.roomId;
    if (!failure.empty()) {
        deliverSignalling([roomId, failure](RtcMediaCallback &cb) { cb.onJoinRoomCallBack(roomId, false, failure); });
        return 0;
    }

    Room &room = m_rooms[roomId];
    room.isGroup = info.isGroup;
    GroupUserInfo joiner;
    joiner.userId = m_local->userId;
    joiner.loginId = m_local->loginId;
    joiner.extInfo = info.userInfo;
    bool replaced = false;
    for (GroupUserInfo &member : room.members) {
        if (isLocal(member)) {
            member = joiner;
            replaced = true;
        }
    }
    if (!replaced)
        room.members.push_back(joiner);
    if (!room.isGroup)
        m_currentRoom = roomId;

    GroupUserListRespond list;
    list.roomId = roomId;
    list.users.assign(room.members.begin(), room.members.end());
    list.total = int(list.users.size());
    const unsigned int count = unsigned(room.members.size());
    deliverSignalling([roomId, joiner, list, count](RtcMediaCallback &cb) {
        cb.onJoinRoomCallBack(roomId, true, std::string());
        cb.onUserIn(roomId, joiner);
        cb.onGetGroupUserListCallBack(list);
        cb.onGroupUserNumChanged(roomId, count);
    });

    if (room.isGroup || !m_media.autoStreams)
        return 0;
    const MediaConfig media = m_media;
    const std::vector<std::string> remotes = remoteUsers(roomId);
    deliverMedia([roomId, media, remotes](RtcMediaCallback &cb) {
        const bool published = media.publishError == RtcMediaCallback::MEDIA_ERROR_NONE;
        cb.onPublishResult(published, published ? std::string() : "publish failed", roomId, 0,
                           MEDIA_TYPE_AUDIO_VIDEO, media.publishError);
        const bool played = media.playError == RtcMediaCallback::MEDIA_ERROR_NONE;
        for (const std::string &userId : remotes) {
            cb.onStreamCreate(roomId, userId, 0, MEDIA_TYPE_AUDIO_VIDEO);
            cb.onPlayResult(played, played ? std::string() : "play failed", roomId, userId, 0,
                            MEDIA_TYPE_AUDIO_VIDEO, media.playError);
        }
    });
    return 0;
}

int LoopbackEngine::leaveRoom(const std::string &roomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("leaveRoom", roomId);
    const int code = admit("leaveRoom");
    if (!answers(code))
        return code;
    std::string failure = failureOf("leaveRoom");
    if (failure.empty() && !localInRoom(roomId))
        failure = NotInRoom;
    if (failure.empty()) {
        auto &members = m_rooms[roomId].members;
        for (auto member = members.begin(); member != members.end();)
            member = isLocal(*member) ? members.erase(member) : member + 1;
        if (members.empty())
            m_rooms.erase(roomId);
        if (m_currentRoom == roomId)
            m_currentRoom.clear();
    }
    deliverSignalling([roomId, failure](RtcMediaCallback &cb) { cb.onLeaveRoomCallBack(roomId, failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::getGroupList(const GroupListRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getGroupList", request);
    const int code = admit("getGroupList");
    if (!answers(code))
        return code;
    GroupListRespond respond;
    respond.userId = request.userId;
    respond.error = failureOf("getGroupList");
    if (!respond.error.empty()) {
        respond.code = -1;
    } else {
        const auto listed = m_groupLists.find(request.userId);
        if (listed != m_groupLists.end())
            respond.groups.assign(listed->second.begin(), listed->second.end());
        for (const auto &[roomId, room] : m_rooms) {
            if (!room.isGroup)
                continue;
            for (const GroupUserInfo &member : room.members) {
                if (member.userId == request.userId) {
                    respond.groups.push_back(GroupInfo{roomId, roomId, std::string(), int(room.members.size()), 1});
                    break;
                }
            }
        }
    }
    deliverSignalling([respond](RtcMediaCallback &cb) { cb.onGetGroupList(respond); });
    return 0;
}

int LoopbackEngine::updateGroupUserInfo(const std::string &roomId, const std::string &userInfo,
                                        const std::string &extra, bool notify)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("updateGroupUserInfo", roomId, userInfo, extra, notify);
    const int code = admit("updateGroupUserInfo");
    if (!answers(code))
        return code;
    GroupUserExtInfoSetRespond respond;
    respond.roomId = roomId;
    respond.extInfo = userInfo;
    respond.error = failureOf("updateGroupUserInfo");
    if (respond.error.empty() && !localInRoom(roomId))
        respond.error = NotInRoom;
    if (!respond.error.empty()) {
        respond.code = -1;
        deliverSignalling([respond](RtcMediaCallback &cb) { cb.OnSetGroupUserExtInfo(respond); });
        return 0;
    }
    GroupUserInfo updated;
    for (GroupUserInfo &member : m_rooms[roomId].members) {
        if (isLocal(member)) {
            member.extInfo = userInfo;
            updated = member;
        }
    }
    deliverSignalling([respond, roomId, updated, notify](RtcMediaCallback &cb) {
        cb.OnSetGroupUserExtInfo(respond);
        if (notify)
            cb.onUserUpdate(roomId, updated);
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Messages

int LoopbackEngine::sendChatMsg(const std::string &userId, ChatType type, const std::string &content,
                                MsgUserSaveType saveType, std::string &msgId, bool self)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("sendChatMsg", userId, type, content, saveType, msgId, self);
    return send("sendChatMsg", MsgKind::UserChat, userId, type, content, false, msgId, self);
}

int LoopbackEngine::sendGroupChatMsg(const std::string &roomId, ChatType type, const std::string &content,
                                     MsgGroupSaveType saveType, std::string &msgId, bool self)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("sendGroupChatMsg", roomId, type, content, saveType, msgId, self);
    return send("sendGroupChatMsg", MsgKind::GroupChat, roomId, type, content, false, msgId, self);
}

int LoopbackEngine::sendUserMsg(const std::string &userId, int type, const std::string &data, bool binary,
                                std::string &msgId, bool self, MsgUserSaveType saveType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("sendUserMsg", userId, type, data, binary, msgId, self, saveType);
    return send("sendUserMsg", MsgKind::UserRpc, userId, type, data, binary, msgId, self);
}

int LoopbackEngine::sendGroupMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                                 std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("sendGroupMsg", roomId, type, data, binary, msgId, self, saveType, transmit);
    return send("sendGroupMsg", MsgKind::GroupRpc, roomId, type, data, binary, msgId, self);
}

int LoopbackEngine::sendGroupPaintMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                                      std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("sendGroupPaintMsg", roomId, type, data, binary, msgId, self, saveType, transmit);
    return send("sendGroupPaintMsg", MsgKind::GroupPaint, roomId, type, data, binary, msgId, self);
}

int LoopbackEngine::getSaveUserChatMsg(const std::string &userId, ChatType type, uint64_t startTime,
                                       uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getSaveUserChatMsg", userId, type, startTime, endTime, maxNum, option, msgId);
    return queryHistory("getSaveUserChatMsg", MsgKind::UserChat, userId, type, startTime, endTime, maxNum,
                        option, msgId);
}

int LoopbackEngine::getSaveGroupChatMsg(const std::string &roomId, ChatType type, uint64_t startTime,
                                        uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getSaveGroupChatMsg", roomId, type, startTime, endTime, maxNum, option, msgId);
    return queryHistory("getSaveGroupChatMsg", MsgKind::GroupChat, roomId, type, startTime, endTime, maxNum,
                        option, msgId);
}

int LoopbackEngine::getSaveUserMsg(const std::string &userId, int type, uint64_t startTime, uint64_t endTime,
                                   int maxNum, int option, std::string &msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getSaveUserMsg", userId, type, startTime, endTime, maxNum, option, msgId);
    return queryHistory("getSaveUserMsg", MsgKind::UserRpc, userId, type, startTime, endTime, maxNum, option,
                        msgId);
}

int LoopbackEngine::getSaveGroupMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                                    int maxNum, int option, std::string &msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getSaveGroupMsg", roomId, type, startTime, endTime, maxNum, option, msgId);
    return queryHistory("getSaveGroupMsg", MsgKind::GroupRpc, roomId, type, startTime, endTime, maxNum, option,
                        msgId);
}

int LoopbackEngine::getSaveGroupPaintMsg(const std::string &roomId, int type, uint64_t startTime,
                                         uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("getSaveGroupPaintMsg", roomId, type, startTime, endTime, maxNum, option, msgId);
    return queryHistory("getSaveGroupPaintMsg", MsgKind::GroupPaint, roomId, type, startTime, endTime, maxNum,
                        option, msgId);
}

int LoopbackEngine::deleteSaveChatMsg(const MsgDeleteRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("deleteSaveChatMsg", request);
    const int code = admit("deleteSaveChatMsg");
    if (!answers(code))
        return code;
    MsgDeleteRespond respond;
    respond.field2 = failureOf("deleteSaveChatMsg");
    if (respond.field2.empty())
        respond = erase(true, request);
    else
        respond.code = -1;
    deliverSignalling([respond](RtcMediaCallback &cb) { cb.onDeleteSaveChatCallback(respond); });
    return 0;
}

int LoopbackEngine::deleteSaveMsg(const MsgDeleteRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("deleteSaveMsg", request);
    const int code = admit("deleteSaveMsg");
    if (!answers(code))
        return code;
    MsgDeleteRespond respond;
    respond.field2 = failureOf("deleteSaveMsg");
    if (respond.field2.empty())
        respond = erase(false, request);
    else
        respond.code = -1;
    deliverSignalling([respond](RtcMediaCallback &cb) { cb.onDeleteSaveMsgCallback(respond); });
    return 0;
}

// ---------------------------------------------------------------------------
// Video push

int LoopbackEngine::pushPublishVideoData(unsigned char *data, int len, int width, int height,
                                         const std::string &roomId, int index, int format)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record("pushPublishVideoData", data, len, width, height, roomId, index, format);
    const int code = admit("pushPublishVideoData");
    if (code != 0)
        return code;
    ++m_push.frames;
    m_push.bytes += len > 0 ? std::uint64_t(len) : 0;
    m_push.width = width;
    m_push.height = height;
    m_push.index = index;
    m_push.format = format;
    if (m_push.roomId != roomId)
        m_push.roomId = roomId;
    return 0;
}

PushStats LoopbackEngine::pushStats()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_push;
}

} // namespace loopback
} // namespace rtc
