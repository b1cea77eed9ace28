/*
 * Receives the engine's callbacks and emits them again as Qt signals, with strings converted to
 * QString and frame buffers copied into QByteArray. Most callbacks convert and emit in one step,
 * and their receivers choose by connection type on which thread they run. Frames, audio and
 * whiteboard messages pass through a DirectDelivery guard first, because their receivers may run
 * on the engine's thread while the library is being unloaded. The guards share one process-wide
 * counter, which endDirectDeliveries() closes for good and then waits on. A few callbacks are only
 * logged or dropped.
 */
#include "rtcsipdispatcher.h"

#include "engineaccess.h"
#include "lumolog.h"

#include <rtc/rtcmediasdk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace LumoSdk {

namespace {

// Decodes the bytes as UTF-8. The result owns its characters, so it may outlive the engine's
// string in a queued signal.
QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

// The one copy a frame gets: engine buffers are valid only during the
// callback. A missing buffer or a negative length yields an empty array, and
// the length handed on with a frame is always its array's size, so that a
// receiver trusting it never reads past the end.
QByteArray copyFrame(const unsigned char *data, int len)
{
    // The length test matters beyond empty frames: QByteArray takes a negative length as a request
    // to measure the data up to a zero byte, which raw frames need not contain. For example, data
    // with len 640 gives 640 bytes, while len -1 or a null pointer gives an empty array.
    if (!data || len <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(data), len);
}

// Decides which signal onUserOut() emits: reasons 1 and 2 lead to userOut, any other value, such
// as 0 or 3, to userAbnormal.
bool isOrdinaryDeparture(rtc::EOffReason reason)
{
    return reason == 1 || reason == 2;
}

// Counts the direct deliveries under way, so that they can be ended.
class DirectDeliveries
{
public:
    // One counter for the whole process, built on first use; the language makes that first
    // construction safe against concurrent callers.
    static DirectDeliveries &instance()
    {
        static DirectDeliveries deliveries;
        return deliveries;
    }

    bool begin()
    {
        // The count must rise before the flag is read. Either end() then sees this delivery in the
        // count and waits for it, or this thread sees the flag and withdraws. In the opposite
        // order a delivery could pass the test, end() could find a count of zero and return, and
        // the delivery would start afterwards.
        m_running.fetch_add(1);
        if (m_ended.load()) {
            // A refused delivery has not touched ownRunning yet, so it takes back the shared count
            // alone.
            finish();
            return false;
        }
        // Kept per thread, so that end() can tell the deliveries on its own stack from those of
        // other threads.
        ++ownRunning;
        return true;
    }

    void end()
    {
        // Set before the wait, so that no new delivery can prolong it. Nothing clears the flag
        // again: deliveries stay ended for the rest of the process.
        m_ended.store(true);
        // A delivery of the calling thread (unloading from inside a
        // receiver) is not waited for.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waiting for zero would deadlock a receiver that calls end() itself, as its own delivery
        // cannot finish before end() returns. With three deliveries running, one of them on this
        // thread, the wait ends when the count has fallen to 1; a thread without a delivery of its
        // own waits for 0.
        m_finished.wait(lock, [this] { return m_running.load() <= ownRunning; });
    }

    // Has to run on the thread whose begin() returned true, since ownRunning is that thread's own
    // number.
    void finishBegun()
    {
        --ownRunning;
        finish();
    }

private:
    void finish()
    {
        // Taking the lock keeps the wake-up from falling between the test
        // and the wait of end().
        m_running.fetch_sub(1);
        // The count is lowered before the flag is read, mirroring begin(). If the flag still reads
        // false, a later end() finds the lowered count by itself, so the mutex is left alone
        // during normal running and frames pay for atomic operations only.
        if (m_ended.load()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished.notify_all();
        }
    }

    // Includes, for a moment, deliveries that begin() is about to refuse; they lower it again
    // through finish(), which also wakes the waiter.
    std::atomic<int> m_running{0};
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    // Plain storage: it may be read after the thread's thread_local objects
    // have gone at process exit.
    static thread_local int ownRunning;
};

// Rises above 1 when a receiver causes another direct delivery on the same thread before
// returning.
thread_local int DirectDeliveries::ownRunning = 0;

// One direct delivery: false when deliveries have ended, and then nothing is
// handed on.
class DirectDelivery
{
public:
    DirectDelivery()
        : m_begun(DirectDeliveries::instance().begin())
    {
    }
    // Runs when the callback's scope is left, after the signal's direct receivers have returned,
    // and also if one of them throws.
    ~DirectDelivery()
    {
        if (m_begun)
            DirectDeliveries::instance().finishBegun();
    }
    // A copy would report the end of the same delivery twice and bring the count below the number
    // still running.
    DirectDelivery(const DirectDelivery &) = delete;
    DirectDelivery &operator=(const DirectDelivery &) = delete;

    explicit operator bool() const { return m_begun; }

private:
    // Remembers whether begin() accepted, because a refused delivery has already been taken out of
    // the count and must not be taken out again.
    const bool m_begun;
};

} // namespace

RtcSipDispatcher::RtcSipDispatcher(QObject *parent)
    : QObject(parent)
{
    // Connections made by name look an argument type up by its spelling in the signature, so a
    // type is registered under the spellings in use, with and without the namespace. A new signal
    // argument type needs its entry here before a queued connection can carry it.
    qRegisterMetaType<rtc::LoginUserInfo>("rtc::LoginUserInfo");
    qRegisterMetaType<rtc::LoginUserInfo>("LoginUserInfo");
    qRegisterMetaType<std::list<rtc::LoginUserInfo>>("std::list<LoginUserInfo>");
    qRegisterMetaType<std::list<rtc::LoginUserInfo>>("std::list<rtc::LoginUserInfo>");
    qRegisterMetaType<rtc::MediaType>("rtc::MediaType");
    // Spelled as in the signals' declarations, which leave out the rtc namespace here.
    qRegisterMetaType<rtc::RtcMediaCallback::MEDIAERRORCODE>("RtcMediaCallback::MEDIAERRORCODE");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<rtc::MsgInfo>("rtc::MsgInfo");
    qRegisterMetaType<rtc::GroupUserInfo>("rtc::GroupUserInfo");
    qRegisterMetaType<std::list<rtc::GroupUserInfo>>("std::list<rtc::GroupUserInfo>");
    // The history signals name this type without its namespace, thanks to the using declaration in
    // the header, and the registered name follows them.
    qRegisterMetaType<rtc::SaveMsgRespond>("SaveMsgRespond");
    qRegisterMetaType<rtc::MsgDeleteRespond>("MsgDeleteRespond");
    qRegisterMetaType<std::list<rtc::GroupInfo>>("std::list<rtc::GroupInfo>");
    qRegisterMetaType<std::list<rtc::GroupInfo>>("std::list<GroupInfo>");
    qRegisterMetaType<rtc::GroupUserExtInfoSetNotify>("rtc::GroupUserExtInfoSetNotify");
    qRegisterMetaType<rtc::UserNameSetNotify>("UserNameSetNotify");
    qRegisterMetaType<rtc::UserNameSetNotify>("rtc::UserNameSetNotify");
    // Made before the bridge is complete, so that it outlasts the bridge.
    DirectDeliveries::instance();
}

RtcSipDispatcher::~RtcSipDispatcher() = default;

// Works on the counter alone and does not go through getInstance(), so a call during unloading
// cannot bring the bridge into being.
void RtcSipDispatcher::endDirectDeliveries()
{
    DirectDeliveries::instance().end();
}

// Built by the first caller and destroyed with the other static objects. That first call also
// performs the type registrations, so it has to come before any queued connection to the signals.
RtcSipDispatcher *RtcSipDispatcher::getInstance()
{
    static RtcSipDispatcher instance;
    return &instance;
}

void RtcSipDispatcher::onConnectResult(bool result, const std::string &error)
{
    qCDebug(lcLumo) << "sdkcallback===connect" << result;
    Q_EMIT connectResult(result, text(error));
}

void RtcSipDispatcher::onLoginCallBack(bool result, const std::string &error, const rtc::LoginUserInfo &userInfo)
{
    // Converted once, for both the log line and the signal.
    const QString errorText = text(error);
    qCDebug(lcLumo) << "sdkcallback===login" << result << errorText;
    Q_EMIT loginResult(result, errorText, userInfo);
}

void RtcSipDispatcher::onGetLoginUserList(bool result, const std::string &error,
                                          const std::list<rtc::LoginUserInfo> &list)
{
    Q_EMIT loginUserList(result, text(error), list);
}

void RtcSipDispatcher::onLoginNotify(const rtc::LoginUserInfo &userInfo)
{
    qCDebug(lcLumo) << "sdkcallback===notify" << userInfo.clientType << text(userInfo.deviceType);
    Q_EMIT loginNotify(userInfo);
}

void RtcSipDispatcher::onLogoutCallBack(bool result, const std::string &error)
{
    const QString errorText = text(error);
    qCDebug(lcLumo) << "sdkcallback===logout" << result << errorText;
    Q_EMIT logoutResult(result, errorText);
}

void RtcSipDispatcher::onLogoutNotify(const rtc::LoginUserInfo &userInfo)
{
    qCDebug(lcLumo) << "sdkcallback===logoutnotify" << userInfo.clientType << text(userInfo.deviceType)
                    << text(userInfo.loginId) << userInfo.logoutReason << text(userInfo.userId);
    Q_EMIT logoutNotify(userInfo);
}

void RtcSipDispatcher::onGetGroupList(const rtc::GroupListRespond &respond)
{
    // Only the number of groups travels on; the groups themselves end with the callback.
    const int count = int(respond.groups.size());
    qCDebug(lcLumo) << "sdkcallback===getgrouplist" << count;
    Q_EMIT userGroupList(text(respond.userId), count);
}

// The answer is dropped, without a signal or a log line.
void RtcSipDispatcher::onSetUserName(const rtc::UserNameSetRespond &)
{
}

void RtcSipDispatcher::OnUserNameSetNotify(const rtc::UserNameSetNotify &notify)
{
    qCDebug(lcLumo) << "sdkcallback===userNameSetNotify" << text(notify.field2) << text(notify.userName)
                    << text(notify.loginId);
    Q_EMIT userNameNotify(notify);
}

// Logged only: none of the class's signals carries this notification.
void RtcSipDispatcher::OnGroupUserExtInfoSetNotify(const rtc::GroupUserExtInfoSetNotify &notify)
{
    qCDebug(lcLumo) << "sdkcallback===OnGroupUserExtInfoSetNotify" << text(notify.field2) << text(notify.field3)
                    << text(notify.field5);
}

void RtcSipDispatcher::onJoinRoomCallBack(const std::string &roomId, bool result, const std::string &error)
{
    Q_EMIT joinRoom(text(roomId), result, text(error));
}

void RtcSipDispatcher::onLeaveRoomCallBack(const std::string &roomId, bool result, const std::string &error)
{
    Q_EMIT leaveRoom(text(roomId), result, text(error));
}

void RtcSipDispatcher::onGetGroupUserListCallBack(const rtc::GroupUserListRespond &respond)
{
    qCDebug(lcLumo) << "sdkcallback===userlist" << int(respond.users.size());
    // Code 0 means success and becomes true; any other code becomes false, and the number itself
    // is lost, so that receivers have just the error text to go by.
    Q_EMIT userList(respond.code == 0, text(respond.error), text(respond.roomId), respond.users);
}

void RtcSipDispatcher::onUserIn(const std::string &roomId, const rtc::GroupUserInfo &userInfo)
{
    Q_EMIT userIn(text(roomId), userInfo);
}

void RtcSipDispatcher::onUserOut(const std::string &roomId, const rtc::GroupUserInfo &userInfo,
                                 rtc::EOffReason reason)
{
    // Exactly one of the two signals is emitted for a departure, so a receiver that keeps a list
    // of members has to listen to both. The reason is not passed along with either; for an
    // abnormal departure it appears in the log.
    if (isOrdinaryDeparture(reason)) {
        Q_EMIT userOut(text(roomId), userInfo);
        return;
    }
    qCDebug(lcLumo) << "userAbnormal" << int(reason);
    Q_EMIT userAbnormal(text(roomId), userInfo);
}

void RtcSipDispatcher::onGroupUserNumChanged(const std::string &roomId, unsigned int num)
{
    Q_EMIT userNumChanged(text(roomId), num);
}

void RtcSipDispatcher::onUserUpdate(const std::string &roomId, const rtc::GroupUserInfo &userInfo)
{
    const QString room = text(roomId);
    qCDebug(lcLumo) << "sdkcallback===userupdate" << room << text(userInfo.userId) << text(userInfo.field4);
    Q_EMIT userUpdate(room, userInfo);
}

void RtcSipDispatcher::onUserMsg(const rtc::MsgInfo &msg)
{
    // qCDebug evaluates its arguments only while the category is enabled, so the conversion costs
    // nothing otherwise.
    qCDebug(lcLumo) << "onUserMsg:" << text(msg.content);
    Q_EMIT userMsg(msg);
}

void RtcSipDispatcher::onGroupMsg(const std::string &roomId, const rtc::MsgInfo &msg)
{
    qCDebug(lcLumo) << "onGroupMsg:" << text(msg.content);
    Q_EMIT groupMsg(text(roomId), msg);
}

void RtcSipDispatcher::onUserMsgAck(bool result, const std::string &error, int type, const std::string &userId,
                                    const std::string &msgId)
{
    Q_EMIT userMsgAck(result, text(error), type, text(userId), text(msgId));
}

void RtcSipDispatcher::onGroupMsgAck(bool result, const std::string &error, int type, const std::string &roomId,
                                     const std::string &msgId)
{
    Q_EMIT groupMsgAck(result, text(error), type, text(roomId), text(msgId));
}

void RtcSipDispatcher::onChatMsg(const rtc::MsgInfo &msg)
{
    Q_EMIT chatMsg(msg);
}

void RtcSipDispatcher::onGroupChatMsg(const std::string &roomId, const rtc::MsgInfo &msg)
{
    Q_EMIT groupChatMsg(text(roomId), msg);
}

void RtcSipDispatcher::onGroupPaintMsg(const std::string &roomId, const rtc::MsgInfo &msg)
{
    // The guard needs a name: an unnamed temporary would end the delivery at the semicolon, before
    // the signal is emitted.
    const DirectDelivery delivery;
    if (!delivery)
        return;
    Q_EMIT groupPaintMsg(text(roomId), msg);
}

// Acknowledgements of whiteboard messages are dropped, unlike those of user, group and chat
// messages.
void RtcSipDispatcher::onGroupPaintMsgAck(bool, const std::string &, int, const std::string &, const std::string &)
{
}

void RtcSipDispatcher::onChatMsgAck(bool result, const std::string &error, rtc::ChatType type,
                                    const std::string &userId, const std::string &msgId)
{
    // Passed as a plain int, which queued connections carry without registering rtc::ChatType.
    Q_EMIT chatMsgAck(result, text(error), int(type), text(userId), text(msgId));
}

void RtcSipDispatcher::onUserChatSaveCallback(const rtc::SaveMsgRespond &respond)
{
    Q_EMIT chatMsgHistory(respond);
}

void RtcSipDispatcher::onGroupChatSaveCallback(const rtc::SaveMsgRespond &respond)
{
    Q_EMIT groupChatMsgHistory(respond);
}

void RtcSipDispatcher::onUserMsgSaveCallback(const rtc::SaveMsgRespond &respond)
{
    Q_EMIT userMsgHistory(respond);
}

void RtcSipDispatcher::onGroupMsgSaveCallback(const rtc::SaveMsgRespond &respond)
{
    Q_EMIT groupMsgMsgHistory(respond);
}

void RtcSipDispatcher::onGroupPaintMsgSaveCallback(const rtc::SaveMsgRespond &respond)
{
    Q_EMIT groupPaintHistory(respond);
}

void RtcSipDispatcher::onGroupChatMsgAck(bool result, const std::string &error, rtc::ChatType type,
                                         const std::string &roomId, const std::string &msgId)
{
    Q_EMIT groupChatMsgAck(result, text(error), int(type), text(roomId), text(msgId));
}

void RtcSipDispatcher::onDeleteSaveChatCallback(const rtc::MsgDeleteRespond &respond)
{
    Q_EMIT deleteChatMsgHistory(respond);
}

// Nothing is done with the engine's announcement, and the delay is ignored.
void RtcSipDispatcher::startReLogin(unsigned int)
{
}

void RtcSipDispatcher::onDisconnect(int code, const std::string &error)
{
    const QString errorText = text(error);
    qCDebug(lcLumo) << "onDisconnecttttttttttt" << code << errorText;
    // Calls the signal declared in this class, which hides QObject's functions of the same name.
    Q_EMIT disconnect(code, errorText);
}

void RtcSipDispatcher::onReconectFailed(int code, const std::string &error)
{
    const QString errorText = text(error);
    qCDebug(lcLumo) << "onReconectFaileddddddd" << code << errorText;
    Q_EMIT reconectFailed(code, errorText);
}

void RtcSipDispatcher::onPublishResult(bool result, const std::string &error, const std::string &roomId, int index,
                                       rtc::MediaType type, MEDIAERRORCODE errorCode)
{
    Q_EMIT publishResult(result, text(error), text(roomId), index, type, errorCode);
}

void RtcSipDispatcher::onStreamCreate(const std::string &roomId, const std::string &userId, int index,
                                      rtc::MediaType type)
{
    Q_EMIT streamCreate(text(roomId), text(userId), index, type);
}

// The spelling is the engine interface's and must stay for the override to match; the signal is
// spelled streamDestroy.
void RtcSipDispatcher::onStreamDestory(const std::string &roomId, const std::string &userId, int index,
                                       rtc::MediaType type)
{
    Q_EMIT streamDestroy(text(roomId), text(userId), index, type);
}

void RtcSipDispatcher::onPlayResult(bool result, const std::string &error, const std::string &roomId,
                                    const std::string &userId, int index, rtc::MediaType type,
                                    MEDIAERRORCODE errorCode)
{
    const QString user = text(userId);
    qCDebug(lcLumo) << "sdkcallback===playResult" << user << int(type);
    Q_EMIT startPlayResult(result, text(error), text(roomId), user, index, type, errorCode);
}

void RtcSipDispatcher::onStopPlayResult(bool result, const std::string &error, const std::string &roomId,
                                        const std::string &userId, int index, rtc::MediaType type)
{
    Q_EMIT stopPlayResult(result, text(error), text(roomId), text(userId), index, type);
}

void RtcSipDispatcher::onLocalVolumeLevel(unsigned int level)
{
    Q_EMIT localVolumeLevel(level);
}

void RtcSipDispatcher::onRemoteVolumeLevel(const std::string &roomId, const std::string &userId, int index,
                                           unsigned int level)
{
    Q_EMIT remoteVolumeLevel(text(roomId), text(userId), index, level);
}

void RtcSipDispatcher::onPlayFileVolumeLevel(unsigned int level)
{
    Q_EMIT playFileVolumeLevel(level);
}

void RtcSipDispatcher::onBandwidth(long sendBandwidth, long recvBandwidth)
{
    Q_EMIT bandwidth(sendBandwidth, recvBandwidth);
}

void RtcSipDispatcher::onStreamBandwidth(const std::string &roomId, const std::string &userId, int index,
                                         long recvBandwidth)
{
    Q_EMIT streamBandwidth(text(roomId), text(userId), index, recvBandwidth);
}

void RtcSipDispatcher::onLocalYuv(const std::string &roomId, int index, unsigned char *data, int len, int width,
                                  int height)
{
    // Covers the publishing as well as the signal: once direct deliveries have ended, local frames
    // are no longer pushed to the engine.
    const DirectDelivery delivery;
    if (!delivery)
        return;
    // Published before any receiver sees the frame, whatever they do with it.
    // A missing buffer is not handed back for the engine to read through.
    if (data)
        engine()->pushPublishVideoData(data, len, width, height, roomId, index, 16);
    // Receivers get this array and its own size. The pushed call above works on the engine's
    // buffer instead, without a copy.
    const QByteArray frame = copyFrame(data, len);
    Q_EMIT localYuv(text(roomId), index, frame, int(frame.size()), width, height);
}

// Unlike onLocalYuv(), this hands the frame to receivers without publishing it.
void RtcSipDispatcher::onLocalCameraYuv(int index, unsigned char *data, int len, int width, int height)
{
    const DirectDelivery delivery;
    if (!delivery)
        return;
    const QByteArray frame = copyFrame(data, len);
    Q_EMIT localCameraYuv(index, frame, int(frame.size()), width, height);
}

void RtcSipDispatcher::onRemoteYuv(const std::string &roomId, const std::string &userId, int index, int type,
                                   unsigned char *data, int len, int width, int height)
{
    const DirectDelivery delivery;
    if (!delivery)
        return;
    // The copy is made after the guard's test, so a refused frame costs no allocation.
    const QByteArray frame = copyFrame(data, len);
    Q_EMIT remoteYuv(text(roomId), text(userId), index, type, frame, int(frame.size()), width, height);
}

void RtcSipDispatcher::networkChanged(bool isConnect)
{
    qCDebug(lcLumo) << "sdkcallback===networkChanged" << isConnect;
    // The underscore keeps the signal apart from the callback, which already has the plain name.
    Q_EMIT _networkChanged(isConnect);
}

void RtcSipDispatcher::mediaDeviceChanged(int type, bool isInserted, const std::string &deviceId)
{
    Q_EMIT deviceChanged(type, isInserted, text(deviceId));
}

void RtcSipDispatcher::mediaUseDeviceChanged(int type, bool isInserted, const std::string &deviceId)
{
    Q_EMIT usedDeviceChanged(type, isInserted, text(deviceId));
}

void RtcSipDispatcher::mediaAudioDefaultChanged(int type)
{
    Q_EMIT mediaDefaultChanged(type);
}

void RtcSipDispatcher::sdkLog(int level, const std::string &file, int line, const std::string &function,
                              const std::string &message)
{
    // The engine's own log lines all go out at debug level; their original level is printed as a
    // number.
    qCDebug(lcLumo) << "sdkLog" << level << text(file) << line << text(function) << text(message);
}

void RtcSipDispatcher::localAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz)
{
    const DirectDelivery delivery;
    if (!delivery)
        return;
    // The array is shared by reference count, so several receivers, queued ones included, hold the
    // same bytes without further copies.
    const QByteArray frame = copyFrame(data, len);
    Q_EMIT audioLocalFrame(frame, int(frame.size()), channel, sampleRateHz);
}

void RtcSipDispatcher::remoteAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz,
                                        long long rtpTimeStamp)
{
    const DirectDelivery delivery;
    if (!delivery)
        return;
    const QByteArray frame = copyFrame(data, len);
    Q_EMIT audioRemoteFrame(frame, int(frame.size()), channel, sampleRateHz, rtpTimeStamp);
}

} // namespace LumoSdk
