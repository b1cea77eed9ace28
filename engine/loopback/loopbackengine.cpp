/*
 * Answers the engine's calls inside the process: each operation is logged, given a scripted
 * verdict, applied to an in-memory model and answered by callbacks on worker threads. Operations
 * that go through admit() hold m_mutex from the log record until they return, so state changes and
 * queued callbacks follow the order of the log. The return value only says whether a call was
 * taken; a later failure arrives in the callback while the call returns 0. Signalling callbacks
 * run on thread 0 and media callbacks on the last thread. The pool has its own mutex, m_poolMutex,
 * which may be taken while m_mutex is held.
 */
#include "loopbackengine.h"

#include "callbackgate.h"

#include <cstdlib>
#include <utility>

namespace rtc {
namespace loopback {

namespace {

// Failure texts that reach the application through callbacks. An empty string stands for success
// throughout the engine, so none of these may be empty.
const char *const NotLoggedIn = "not logged in";
const char *const NotInRoom = "not in room";
const char *const NotConnected = "not connected";
const char *const EmptyId = "empty id";

// Picks the callback for an incoming message by its kind. For the three group kinds the room is
// taken from msg.receiver, so a stored group message must carry the room id there.
void deliverMessage(RtcMediaCallback &cb, MsgKind kind, const MsgInfo &msg)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onChatMsg(msg);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatMsg(msg.receiver, msg);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsg(msg);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsg(msg.receiver, msg);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsg(msg.receiver, msg);
        break;
    }
}

// Picks the acknowledgement that matches the kind of the sent message. The type travels through
// the engine as a plain int and is turned back into ChatType only for the two chat kinds.
void acknowledge(RtcMediaCallback &cb, MsgKind kind, bool result, const std::string &error, int type,
                 const std::string &target, const std::string &msgId)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsgAck(result, error, type, target, msgId);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsgAck(result, error, type, target, msgId);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsgAck(result, error, type, target, msgId);
        break;
    }
}

// A failed query comes through here as well: the callback is chosen by kind alone, and success or
// failure is told by the contents of respond.
void answerHistory(RtcMediaCallback &cb, MsgKind kind, const SaveMsgRespond &respond)
{
    switch (kind) {
    case MsgKind::UserChat:
        cb.onUserChatSaveCallback(respond);
        break;
    case MsgKind::GroupChat:
        cb.onGroupChatSaveCallback(respond);
        break;
    case MsgKind::UserRpc:
        cb.onUserMsgSaveCallback(respond);
        break;
    case MsgKind::GroupRpc:
        cb.onGroupMsgSaveCallback(respond);
        break;
    case MsgKind::GroupPaint:
        cb.onGroupPaintMsgSaveCallback(respond);
        break;
    }
}

} // namespace

// The local static is built on first use, and the language guarantees that concurrent first
// callers get the same finished object.
LoopbackEngine &LoopbackEngine::instance()
{
    static LoopbackEngine engine;
    return engine;
}

// The media source gets functions instead of values. Each call reads the current pool or room
// state, so a pool swapped in by setThreadCount() is seen without telling the media source. Both
// lambdas capture this, so the engine must stay at its address.
LoopbackEngine::LoopbackEngine()
    : m_pool(std::make_shared<WorkerPool>(DefaultThreadCount))
    , m_media([this] { return pool(); }, [this](const std::string &room) { return audience(room); })
{
}

LoopbackEngine::~LoopbackEngine()
{
    // Does nothing more if the exit hook from setCallback() has already taken the pool away.
    shutdown();
}

// ---------------------------------------------------------------------------
// Threads and delivery

std::shared_ptr<WorkerPool> LoopbackEngine::pool()
{
    // The returned copy keeps the pool alive for the caller even if setThreadCount() or shutdown()
    // replaces m_pool a moment later. The result is null after shutdown, so every caller has to
    // check it.
    std::lock_guard<std::mutex> lock(m_poolMutex);
    return m_pool;
}

// After shutdown() there is no pool and the job is dropped without notice.
void LoopbackEngine::runOn(int thread, WorkerPool::Job job)
{
    if (const std::shared_ptr<WorkerPool> workers = pool())
        workers->post(thread, std::move(job));
}

void LoopbackEngine::deliver(int thread, Task task)
{
    // The callback is looked up when the job runs, not when it is queued. A task queued while a
    // callback was registered is therefore skipped if none is registered by the time its turn
    // comes. The Delivery object lives until the task has returned.
    runOn(thread, [task = std::move(task)] {
        CallbackGate::Delivery delivery;
        if (delivery.callback())
            task(*delivery.callback());
    });
}

void LoopbackEngine::deliverSignalling(Task task)
{
    // All signalling goes to thread 0, so that answers to successive calls share one queue.
    deliver(0, std::move(task));
}

void LoopbackEngine::deliverMedia(Task task)
{
    deliver(mediaThread(), std::move(task));
}

int LoopbackEngine::mediaThread()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    // The last thread serves media: index 2 with three threads, but index 0 with a single one,
    // where media and signalling then share the thread. Without a pool the 0 is harmless, as
    // runOn() drops the job anyway.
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
    // Gives -1 when there is no pool. Elsewhere in this class an index of 0 or more is taken to
    // mean that the caller is one of the pool's own threads.
    return workers ? workers->currentIndex() : -1;
}

std::thread::id LoopbackEngine::engineThreadId(int index)
{
    const std::shared_ptr<WorkerPool> workers = pool();
    return workers ? workers->threadId(index) : std::thread::id();
}

// Replaces the whole pool instead of resizing it. Counts below 1 become 1, so a request for 0 or
// -3 gives one thread.
void LoopbackEngine::setThreadCount(int count)
{
    if (count < 1)
        count = 1;
    std::shared_ptr<WorkerPool> old;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        // Nothing happens after shutdown, when the count is already right, or on an engine thread,
        // since stopping the old pool from there would make that thread wait for itself.
        if (m_shutDown || !m_pool || m_pool->currentIndex() >= 0 || m_pool->count() == count)
            return;
        old = std::exchange(m_pool, std::make_shared<WorkerPool>(count));
    }
    // Stopped outside m_poolMutex, because a job that is still running may call pool() and would
    // otherwise block on the mutex held here while stop() waits for the job.
    old->stop();
    // The frame jobs were timed jobs of the old pool.
    m_media.restart();
}

void LoopbackEngine::shutdown()
{
    std::shared_ptr<WorkerPool> old;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        // Set under the same lock that takes the pool away, so that a setThreadCount() racing with
        // this call cannot install a new pool afterwards.
        m_shutDown = true;
        old = std::exchange(m_pool, nullptr);
    }
    // A second call finds no pool and returns, which lets both the exit hook and the destructor
    // call this.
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

// Runs the task on the given thread and returns true only if it really ran. False means there was
// no pool, no registered callback, or a wait that did not succeed.
bool LoopbackEngine::postAndWait(Task task, int thread)
{
    const std::shared_ptr<WorkerPool> workers = pool();
    if (!workers)
        return false;
    // Shared by pointer because the job is moved into the pool while the caller still has to read
    // the flag after waiting.
    auto ran = std::make_shared<bool>(false);
    auto job = [task = std::move(task), ran] {
        CallbackGate::Delivery delivery;
        if (delivery.callback()) {
            task(*delivery.callback());
            *ran = true;
        }
    };
    // On the target thread itself the job is run directly; queueing it and waiting would block the
    // only thread able to run it. The requested index is normalised first so that it can be
    // compared with currentIndex().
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

// Posts an empty job to each thread and waits until all of them are done. Work that those threads
// queue after their empty job is not waited for.
void LoopbackEngine::flush()
{
    const std::shared_ptr<WorkerPool> workers = pool();
    if (!workers)
        return;
    // All empty jobs are posted before the first wait, so the threads work off their queues side
    // by side.
    std::vector<std::shared_ptr<JobWaiter>> waiters;
    for (int i = 0; i < workers->count(); ++i) {
        // When called from an engine thread, that thread is left out, because it cannot run its
        // empty job while it waits here.
        if (i == workers->currentIndex())
            continue;
        waiters.push_back(std::make_shared<JobWaiter>());
        workers->post(i, [] {}, waiters.back());
    }
    for (const auto &waiter : waiters)
        waiter->wait();
}

// ---------------------------------------------------------------------------
// Control: modes, call log, media, reset

void LoopbackEngine::setMode(Mode mode) { m_log.setMode(mode); }
Mode LoopbackEngine::mode() { return m_log.mode(); }

void LoopbackEngine::setStrict(bool strict)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strict = strict;
}

bool LoopbackEngine::strict()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strict;
}

// Under m_mutex: the failure of a call that needs the connection and an id.
std::string LoopbackEngine::outOfOrder(const std::string &id) const
{
    // The connection counts only in strict mode; otherwise a login without startConnect() is
    // accepted. It is tested before the id, so a strict, unconnected call with an empty id reports
    // the missing connection.
    if (m_strict && !m_connected)
        return NotConnected;
    if (id.empty())
        return EmptyId;
    // An empty result means that the call may go on.
    return std::string();
}

void LoopbackEngine::reset()
{
    // Stop the frame chains first so that no new timed job appears.
    m_media.stop();
    // Queued jobs are dropped before the model is cleared, so that answers belonging to the old
    // state are not delivered after it.
    if (const std::shared_ptr<WorkerPool> workers = pool())
        workers->dropPending();
    MessageObserver observer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Destroyed outside the lock: it may hold objects of the test.
        observer = std::move(m_observer);
        m_model.reset();
        m_strict = false;
        m_connected = false;
    }
    m_log.reset();
    m_media.reset();
    // Comes after the block that holds m_mutex: replacing the pool can wait for a running job, and
    // that job may itself be calling an operation that needs m_mutex.
    setThreadCount(DefaultThreadCount);
}

std::vector<Call> LoopbackEngine::calls(const std::string *name) { return m_log.calls(name); }
std::size_t LoopbackEngine::callCount(const std::string &name) { return m_log.count(name); }
void LoopbackEngine::clearCalls() { m_log.clear(); }
void LoopbackEngine::setCallLogEnabled(bool enabled) { m_log.setEnabled(enabled); }

std::optional<Call> LoopbackEngine::waitForCall(const std::string &name, int timeoutMs,
                                                const std::function<void()> &pump, std::size_t occurrence)
{
    // Waits without m_mutex, so that operations called by pump or by other threads can still be
    // admitted in the meantime.
    return m_log.waitFor(name, timeoutMs, pump, occurrence);
}

void LoopbackEngine::setResult(const std::string &operation, int code) { m_log.setResult(operation, code); }
void LoopbackEngine::clearResults() { m_log.clearResults(); }
void LoopbackEngine::setFailure(const std::string &operation, const std::string &error)
{
    m_log.setFailure(operation, error);
}
void LoopbackEngine::setOutMsgId(std::optional<std::string> msgId) { m_log.setOutMsgId(std::move(msgId)); }

void LoopbackEngine::setCameraList(const std::vector<CameraInfo> &cameras) { m_media.setCameras(cameras); }
void LoopbackEngine::setMediaConfig(const MediaConfig &config) { m_media.setConfig(config); }
MediaConfig LoopbackEngine::mediaConfig() { return m_media.config(); }
void LoopbackEngine::startFrames(unsigned feeds) { m_media.start(feeds); }
void LoopbackEngine::stopFrames() { m_media.stop(); }
PushStats LoopbackEngine::pushStats() { return m_media.pushStats(); }

MediaSource::Audience LoopbackEngine::audience(const std::string &configuredRoom)
{
    // Room and remote users are read under one lock so that they belong together. std::mutex is
    // not recursive, so this must not be reached from code that already holds m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    MediaSource::Audience audience;
    audience.roomId = m_model.mediaRoom(configuredRoom);
    audience.remotes = m_model.remoteUsers(audience.roomId);
    return audience;
}

// Entry point for most operations. The operation string keys both the log record and the scripted
// verdict, so it must match the name used with setResult() or setFailure(). The lock moves into
// the returned object and is released when that object is destroyed: callers have to keep it in a
// named variable for as long as they touch the model.
template<typename... Args>
LoopbackEngine::Admitted LoopbackEngine::admit(const char *operation, const Args &...args)
{
    // Locked before recording, so that the log shows calls in the order in which they take effect.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_log.record(operation, args...);
    return Admitted{std::move(lock), m_log.admit(operation)};
}

std::vector<CameraInfo> LoopbackEngine::cameraList()
{
    // Recorded without admit(): m_mutex is not taken and no scripted verdict applies.
    m_log.record("getCameraList");
    return m_media.cameras();
}

// ---------------------------------------------------------------------------
// Engine operations: initialisation and connection

int LoopbackEngine::initSdk(const std::string &appName, const std::string &platform, int mode,
                            const std::string &appText, int appNumber, bool flagA, bool flagB)
{
    // Only the verdict's code is used; there is no callback, and the lock is released at the end
    // of this statement.
    return admit("initSdk", appName, platform, mode, appText, appNumber, flagA, flagB).verdict.code;
}

void LoopbackEngine::setCallback(RtcMediaCallback *callback)
{
    // Recorded without admit(), so m_mutex is not held while the gate changes the callback.
    m_log.record("setCallback", callback);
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
    const Admitted admitted = admit("startConnect");
    // This test opens the operations that answer by callback. If the verdict does not answer, its
    // code is returned and neither the model nor the queue is touched.
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    const std::string failure = admitted.verdict.failure;
    // A scripted failure also clears a connection that existed before.
    m_connected = failure.empty();
    deliverSignalling([failure](RtcMediaCallback &cb) { cb.onConnectResult(failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::disConnect()
{
    const Admitted admitted = admit("disConnect");
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    // Only the connection flag changes. The login and the joined rooms stay in the model, and a
    // scripted failure text is not looked at here.
    m_connected = false;
    deliverSignalling([](RtcMediaCallback &cb) { cb.onConnectResult(false, "disconnected"); });
    return 0;
}

// ---------------------------------------------------------------------------
// Login

int LoopbackEngine::login(const LoginUserInfo &userInfo)
{
    const Admitted admitted = admit("login", userInfo);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    std::string failure = admitted.verdict.failure;
    // A scripted failure takes precedence over the engine's own checks and leaves the model
    // untouched.
    if (failure.empty())
        failure = outOfOrder(userInfo.userId);
    if (!failure.empty()) {
        deliverSignalling([failure, userInfo](RtcMediaCallback &cb) { cb.onLoginCallBack(false, failure, userInfo); });
        return 0;
    }
    // The callback carries what the model returns and not the request, while a refused login gets
    // its own request back.
    const LoginUserInfo accepted = m_model.logIn(userInfo);
    deliverSignalling([accepted](RtcMediaCallback &cb) { cb.onLoginCallBack(true, std::string(), accepted); });
    return 0;
}

int LoopbackEngine::logout()
{
    const Admitted admitted = admit("logout");
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    std::string failure = admitted.verdict.failure;
    // The order of the two conditions matters: with a scripted failure logOut() is not called and
    // the user stays logged in.
    if (failure.empty() && !m_model.logOut())
        failure = NotLoggedIn;
    deliverSignalling([failure](RtcMediaCallback &cb) { cb.onLogoutCallBack(failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::getLoginUserList(const std::string &userId)
{
    const Admitted admitted = admit("getLoginUserList", userId);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    const std::string failure = admitted.verdict.failure;
    // The list is built under the lock and copied into the job, so later logins do not alter an
    // answer that is already queued.
    const std::list<LoginUserInfo> list = failure.empty() ? m_model.loginsOf(userId) : std::list<LoginUserInfo>();
    deliverSignalling([failure, list](RtcMediaCallback &cb) { cb.onGetLoginUserList(failure.empty(), failure, list); });
    return 0;
}

int LoopbackEngine::updateLoginUserName(const std::string &userName, const std::string &loginId, bool notify)
{
    const Admitted admitted = admit("updateLoginUserName", userName, loginId, notify);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    std::string failure = admitted.verdict.failure;
    std::optional<UserNameSetNotify> notification;
    if (failure.empty()) {
        // An empty result means that the model did not find the login; then only the response with
        // code -1 is sent, whatever notify says.
        notification = m_model.renameLogin(loginId, userName);
        if (!notification)
            failure = "unknown login";
    }
    UserNameSetRespond respond;
    respond.code = failure.empty() ? 0 : -1;
    respond.error = failure;
    respond.userName = userName;
    // Response and notification share one job, so no other job on that thread can come between
    // them.
    deliverSignalling([respond, notification, notify](RtcMediaCallback &cb) {
        cb.onSetUserName(respond);
        if (notification && notify)
            cb.OnUserNameSetNotify(*notification);
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Rooms

int LoopbackEngine::joinRoom(const JoinRoomInfo &info)
{
    const Admitted admitted = admit("joinRoom", info);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    std::string failure = admitted.verdict.failure;
    // Reasons are tried in a fixed order and the first one wins: scripted failure, missing
    // connection in strict mode, empty room id, no login.
    if (failure.empty())
        failure = outOfOrder(info.roomId);
    if (failure.empty() && !m_model.local())
        failure = NotLoggedIn;
    const std::string roomId = info.roomId;
    if (!failure.empty()) {
        deliverSignalling([roomId, failure](RtcMediaCallback &cb) { cb.onJoinRoomCallBack(roomId, false, failure); });
        return 0;
    }

    GroupUserListRespond list;
    const ClassroomModel::MemberChange joined = m_model.joinLocal(info, list);
    // The four callbacks form one job, which fixes their order: the join result first, then the
    // local member, the full list and the new count.
    deliverSignalling([roomId, joined, list](RtcMediaCallback &cb) {
        cb.onJoinRoomCallBack(roomId, true, std::string());
        cb.onUserIn(roomId, joined.member);
        cb.onGetGroupUserListCallBack(list);
        cb.onGroupUserNumChanged(roomId, joined.count);
    });

    const MediaConfig media = m_media.config();
    // Groups get no streams, and neither does any room when autoStreams is off.
    if (joined.isGroup || !media.autoStreams)
        return 0;
    const std::vector<std::string> remotes = m_model.remoteUsers(roomId);
    // Runs on the media thread. With more than one thread it is not ordered against the signalling
    // job above, so onPublishResult may come before onJoinRoomCallBack; with one thread both use
    // the same queue.
    deliverMedia([roomId, media, remotes](RtcMediaCallback &cb) {
        const bool published = media.publishError == RtcMediaCallback::MEDIA_ERROR_NONE;
        cb.onPublishResult(published, published ? std::string() : "publish failed", roomId, 0,
                           MEDIA_TYPE_AUDIO_VIDEO, media.publishError);
        const bool played = media.playError == RtcMediaCallback::MEDIA_ERROR_NONE;
        // Each remote user gets a stream and then a play result, even if playError makes the
        // latter a failure. Two remotes give five callbacks in this job: one publish result and
        // two pairs.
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
    const Admitted admitted = admit("leaveRoom", roomId);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    std::string failure = admitted.verdict.failure;
    // As in logout(), a scripted failure keeps leaveLocal() from running, so the user remains in
    // the room.
    if (failure.empty() && !m_model.leaveLocal(roomId))
        failure = NotInRoom;
    deliverSignalling([roomId, failure](RtcMediaCallback &cb) { cb.onLeaveRoomCallBack(roomId, failure.empty(), failure); });
    return 0;
}

int LoopbackEngine::getGroupList(const GroupListRequest &request)
{
    const Admitted admitted = admit("getGroupList", request);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    GroupListRespond respond;
    respond.userId = request.userId;
    respond.error = admitted.verdict.failure;
    if (!respond.error.empty()) {
        respond.code = -1;
    } else {
        // Looked up by the user id of the request; neither a login nor a connection is required.
        const std::vector<GroupInfo> groups = m_model.groupsOf(request.userId);
        respond.groups.assign(groups.begin(), groups.end());
    }
    deliverSignalling([respond](RtcMediaCallback &cb) { cb.onGetGroupList(respond); });
    return 0;
}

int LoopbackEngine::updateGroupUserInfo(const std::string &roomId, const std::string &userInfo,
                                        const std::string &extra, bool notify)
{
    // The extra argument goes into the call log and is not used further.
    const Admitted admitted = admit("updateGroupUserInfo", roomId, userInfo, extra, notify);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    GroupUserExtInfoSetRespond respond;
    respond.roomId = roomId;
    respond.extInfo = userInfo;
    respond.error = admitted.verdict.failure;
    std::optional<GroupUserInfo> updated;
    if (respond.error.empty()) {
        // Empty when the local user is not in the room. The update callback is sent only with a
        // value here and with notify set.
        updated = m_model.setLocalExtInfo(roomId, userInfo);
        if (!updated)
            respond.error = NotInRoom;
    }
    if (!respond.error.empty())
        respond.code = -1;
    deliverSignalling([respond, roomId, updated, notify](RtcMediaCallback &cb) {
        cb.OnSetGroupUserExtInfo(respond);
        if (updated && notify)
            cb.onUserUpdate(roomId, *updated);
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Messages

int LoopbackEngine::send(MsgKind kind, const std::string &target, int type,
                         const std::string &content, bool binary, std::string &msgId, bool self, Admitted admitted)
{
    // Done before the verdict is tested, so that a scripted message id also reaches the caller of
    // a refused call. The lock in admitted was taken by the calling method and is held throughout
    // this function.
    m_log.overrideMsgId(msgId);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    // An id is drawn before the checks because a failed send is acknowledged with an id too.
    msgId = m_model.nextMsgId();
    std::string failure = admitted.verdict.failure;
    if (failure.empty())
        failure = outOfOrder(target);
    if (failure.empty() && !m_model.local())
        failure = NotLoggedIn;
    // Only group kinds need membership, as target is a room for them and a user for the others.
    if (failure.empty() && isGroupKind(kind) && !m_model.localInRoom(target))
        failure = NotInRoom;
    const std::string id = msgId;
    if (!failure.empty()) {
        deliverSignalling([kind, failure, type, target, id](RtcMediaCallback &cb) {
            acknowledge(cb, kind, false, failure, type, target, id);
        });
        return 0;
    }

    // Stored only after all checks, so a refused message does not turn up in a history.
    const Message message = m_model.storeSent(kind, target, id, type, content, binary);
    deliverSignalling([message, self](RtcMediaCallback &cb) {
        acknowledge(cb, message.kind, true, std::string(), message.msg.type, message.msg.receiver,
                    message.msg.msgId);
        if (self)
            deliverMessage(cb, message.kind, message.msg);
    });
    // The other participants are scripted: the observer stands for them. It
    // runs as a job of its own so that it runs without a registered callback.
    if (m_observer) {
        // Copied because the job runs after the lock is gone, when reset() may already have
        // removed m_observer. Without the lock the observer is free to call participantSend(), and
        // its job is queued behind the acknowledgement.
        MessageObserver observer = m_observer;
        runOn(0, [observer, message] { observer(message); });
    }
    return 0;
}

// Plays a message from another participant. It takes m_mutex itself and is not entered in the call
// log.
std::string LoopbackEngine::participantSend(MsgKind kind, const std::string &target, const std::string &fromUserId,
                                            int type, const std::string &content, bool binary)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Message message = m_model.storeFromParticipant(kind, target, fromUserId, type, content, binary);
    const std::optional<LoginUserInfo> &local = m_model.local();
    // A private message is delivered only if it is addressed to the logged-in user. It is stored
    // and its id returned in either case.
    if (isGroupKind(kind) || (local && local->userId == target))
        deliverSignalling([message](RtcMediaCallback &cb) { deliverMessage(cb, message.kind, message.msg); });
    return message.msg.msgId;
}

int LoopbackEngine::sendChatMsg(const std::string &userId, ChatType type, const std::string &content,
                                MsgUserSaveType saveType, std::string &msgId, bool self)
{
    // Here and in the four methods below, admit() is evaluated before the body of send(), so the
    // log gets msgId as the caller passed it. Save types, and transmit where present, are only
    // logged.
    return send(MsgKind::UserChat, userId, type, content, false, msgId, self,
                admit("sendChatMsg", userId, type, content, saveType, msgId, self));
}

int LoopbackEngine::sendGroupChatMsg(const std::string &roomId, ChatType type, const std::string &content,
                                     MsgGroupSaveType saveType, std::string &msgId, bool self)
{
    return send(MsgKind::GroupChat, roomId, type, content, false, msgId, self,
                admit("sendGroupChatMsg", roomId, type, content, saveType, msgId, self));
}

int LoopbackEngine::sendUserMsg(const std::string &userId, int type, const std::string &data, bool binary,
                                std::string &msgId, bool self, MsgUserSaveType saveType)
{
    return send(MsgKind::UserRpc, userId, type, data, binary, msgId, self,
                admit("sendUserMsg", userId, type, data, binary, msgId, self, saveType));
}

int LoopbackEngine::sendGroupMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                                 std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit)
{
    return send(MsgKind::GroupRpc, roomId, type, data, binary, msgId, self,
                admit("sendGroupMsg", roomId, type, data, binary, msgId, self, saveType, transmit));
}

int LoopbackEngine::sendGroupPaintMsg(const std::string &roomId, int type, const std::string &data, bool binary,
                                      std::string &msgId, bool self, MsgGroupSaveType saveType, bool transmit)
{
    return send(MsgKind::GroupPaint, roomId, type, data, binary, msgId, self,
                admit("sendGroupPaintMsg", roomId, type, data, binary, msgId, self, saveType, transmit));
}

// ---------------------------------------------------------------------------
// Histories and deletions

int LoopbackEngine::queryHistory(MsgKind kind, const std::string &target, int type, uint64_t startTime,
                                 uint64_t endTime, int maxNum, int option, std::string &msgId, Admitted admitted)
{
    m_log.overrideMsgId(msgId);
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    SaveMsgRespond respond;
    respond.error = admitted.verdict.failure;
    if (respond.error.empty()) {
        // The model builds the whole response. The history is read without checking login, room or
        // connection.
        respond = m_model.history(kind, target, type, startTime, endTime, maxNum, option, msgId);
    } else {
        // A scripted failure needs a response built by hand. The target goes into the field that
        // fits the kind: a failed GroupChat query fills roomId, a failed UserChat query fills
        // userId.
        respond.code = -1;
        respond.msgId = msgId;
        respond.count = 0;
        (isGroupKind(kind) ? respond.roomId : respond.userId) = target;
    }
    deliverSignalling([kind, respond](RtcMediaCallback &cb) { answerHistory(cb, kind, respond); });
    return 0;
}

int LoopbackEngine::getSaveUserChatMsg(const std::string &userId, ChatType type, uint64_t startTime,
                                       uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    return queryHistory(MsgKind::UserChat, userId, type, startTime, endTime, maxNum, option, msgId,
                        admit("getSaveUserChatMsg", userId, type, startTime, endTime, maxNum, option, msgId));
}

int LoopbackEngine::getSaveGroupChatMsg(const std::string &roomId, ChatType type, uint64_t startTime,
                                        uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    return queryHistory(MsgKind::GroupChat, roomId, type, startTime, endTime, maxNum, option, msgId,
                        admit("getSaveGroupChatMsg", roomId, type, startTime, endTime, maxNum, option, msgId));
}

int LoopbackEngine::getSaveUserMsg(const std::string &userId, int type, uint64_t startTime, uint64_t endTime,
                                   int maxNum, int option, std::string &msgId)
{
    return queryHistory(MsgKind::UserRpc, userId, type, startTime, endTime, maxNum, option, msgId,
                        admit("getSaveUserMsg", userId, type, startTime, endTime, maxNum, option, msgId));
}

int LoopbackEngine::getSaveGroupMsg(const std::string &roomId, int type, uint64_t startTime, uint64_t endTime,
                                    int maxNum, int option, std::string &msgId)
{
    return queryHistory(MsgKind::GroupRpc, roomId, type, startTime, endTime, maxNum, option, msgId,
                        admit("getSaveGroupMsg", roomId, type, startTime, endTime, maxNum, option, msgId));
}

int LoopbackEngine::getSaveGroupPaintMsg(const std::string &roomId, int type, uint64_t startTime,
                                         uint64_t endTime, int maxNum, int option, std::string &msgId)
{
    return queryHistory(MsgKind::GroupPaint, roomId, type, startTime, endTime, maxNum, option, msgId,
                        admit("getSaveGroupPaintMsg", roomId, type, startTime, endTime, maxNum, option, msgId));
}

// Common part of both deletions; chat selects the records to erase as well as the callback that
// answers.
int LoopbackEngine::deleteSaved(bool chat, const MsgDeleteRequest &request, Admitted admitted)
{
    if (!admitted.verdict.answers)
        return admitted.verdict.code;
    MsgDeleteRespond respond;
    // field2 carries the failure text on this path. On success the model's response replaces the
    // whole structure.
    respond.field2 = admitted.verdict.failure;
    if (respond.field2.empty())
        respond = m_model.erase(chat, request);
    else
        respond.code = -1;
    deliverSignalling([chat, respond](RtcMediaCallback &cb) {
        if (chat)
            cb.onDeleteSaveChatCallback(respond);
        else
            cb.onDeleteSaveMsgCallback(respond);
    });
    return 0;
}

int LoopbackEngine::deleteSaveChatMsg(const MsgDeleteRequest &request)
{
    return deleteSaved(true, request, admit("deleteSaveChatMsg", request));
}

int LoopbackEngine::deleteSaveMsg(const MsgDeleteRequest &request)
{
    return deleteSaved(false, request, admit("deleteSaveMsg", request));
}

// ---------------------------------------------------------------------------
// Video push

int LoopbackEngine::pushPublishVideoData(unsigned char *data, int len, int width, int height,
                                         const std::string &roomId, int index, int format)
{
    // Counted in test mode too: the figures are what a test reads back.
    const Admitted admitted = admit("pushPublishVideoData", data, len, width, height, roomId, index, format);
    // Tests the code and not answers, because a push has no callback: a verdict with code 0 is
    // counted even if it would not answer. Only the frame's figures go to countPush(), not its
    // data.
    if (admitted.verdict.code != 0)
        return admitted.verdict.code;
    m_media.countPush(len, width, height, roomId, index, format);
    return 0;
}

} // namespace loopback
} // namespace rtc
