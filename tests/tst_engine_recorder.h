/*
 * Turns the engine's asynchronous callbacks into a log that a test thread can query and wait on.
 * Each override packs its parameters into a vector of std::any and passes it to record(), which
 * stamps thread and time, appends an Event under the mutex, wakes waiters and then runs the
 * onEvent hook. Tests read the log through copies, pick events by callback name, and take
 * arguments back out by position and exact type. A usual sequence is to count a name, make the
 * engine call, wait for that count plus one, and then read the last matching event.
 */
#ifndef TST_ENGINE_RECORDER_H
#define TST_ENGINE_RECORDER_H

// A callback object for the loopback engine tests: records every callback
// with its arguments and the thread it arrived on, and lets the test wait
// for callbacks without an event loop.

#include <loopback/loopbackcontrol.h>
#include <rtc/rtcmediacallback.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One recorded callback. It is a plain value holding its own argument copies, so it stays usable
// after the log is cleared; a raw pointer among the arguments is copied only as a pointer.
struct Event {
    std::string name;
    std::thread::id thread;
    // Index from the loopback control, which EngineClassroom::signallingNames() compares with
    // signallingThread() to keep only that thread's callbacks. record() overwrites the -1.
    int engineThread = -1;
    std::vector<std::any> args;
    // Steady clock, so differences between two events are not disturbed by changes to the system
    // time.
    std::chrono::steady_clock::time_point time;

    // T must be exactly the stored type, since any_cast does no conversions: the count in
    // onGroupUserNumChanged is read with arg<unsigned int>(1), and arg<int>(1) throws
    // std::bad_any_cast. An index past the end throws std::out_of_range. Positions follow the
    // callback's parameter list from 0, so the result of onJoinRoomCallBack, which comes after the
    // room id, is arg<bool>(1).
    template<typename T>
    T arg(std::size_t index) const { return std::any_cast<T>(args.at(index)); }
};

// The recorder does not detach itself from an engine, so its owner has to call
// setCallback(nullptr) before destroying it, as NetConsole::drop() does.
class Recorder : public rtc::RtcMediaCallback
{
public:
    using Bytes = std::vector<unsigned char>;

    // Runs inside each callback, on the engine thread, after recording.
    std::function<void(const Event &)> onEvent;

    // Returns a snapshot, because a reference into the log could be invalidated by the next
    // push_back from an engine thread.
    std::vector<Event> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    // Matches in arrival order, so back() is the latest one. The result is empty if nothing
    // matched, and back() is then undefined; wait for the callback first.
    std::vector<Event> events(const std::string &name) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Event> matching;
        for (const Event &event : m_events) {
            if (event.name == name)
                matching.push_back(event);
        }
        return matching;
    }

    std::vector<std::string> names() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> result;
        for (const Event &event : m_events)
            result.push_back(event.name);
        return result;
    }

    // Counts since the last clear(). Taken before an engine call, it is the baseline for
    // waitFor(): with 2 logins already recorded, waiting for 3 cannot be satisfied by an old
    // answer.
    std::size_t count(const std::string &name) const { return events(name).size(); }

    // Baselines taken earlier become stale here: after count() gave 3 and the log was cleared,
    // waitFor(name, 4) needs four new callbacks, not one.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

    // Waits until at least `n` callbacks named `name` were recorded.
    bool waitFor(const std::string &name, std::size_t n = 1, int timeoutMs = 10000) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before the first sleep, so a callback that arrived between the
        // engine call and this wait is not missed. On timeout the result is the predicate's last
        // value, false if too few were seen. With n of 0 it returns true at once.
        return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            // Counts in place because the lock is already held here; calling count() would lock
            // the same non-recursive mutex again.
            std::size_t seen = 0;
            for (const Event &event : m_events)
                seen += event.name == name ? 1 : 0;
            return seen >= n;
        });
    }

    // The string given to record() is the key that tests search by, compared case-sensitively, so
    // it has to equal the method name including odd spellings and capitals. A mismatch still
    // compiles and shows up only as a waitFor() that times out.
    void onConnectResult(bool result, const std::string &error) override { record("onConnectResult", {result, error}); }
    void onLoginCallBack(bool result, const std::string &error, const rtc::LoginUserInfo &userInfo) override { record("onLoginCallBack", {result, error, userInfo}); }
    void onGetLoginUserList(bool result, const std::string &error, const std::list<rtc::LoginUserInfo> &list) override { record("onGetLoginUserList", {result, error, list}); }
    void onLoginNotify(const rtc::LoginUserInfo &userInfo) override { record("onLoginNotify", {userInfo}); }
    void onLogoutCallBack(bool result, const std::string &error) override { record("onLogoutCallBack", {result, error}); }
    void onLogoutNotify(const rtc::LoginUserInfo &userInfo) override { record("onLogoutNotify", {userInfo}); }
    void onGetGroupList(const rtc::GroupListRespond &respond) override { record("onGetGroupList", {respond}); }
    void onSetUserName(const rtc::UserNameSetRespond &respond) override { record("onSetUserName", {respond}); }
    void OnSetUserExtInfo(const rtc::UserExtInfoSetRespond &respond) override { record("OnSetUserExtInfo", {respond}); }
    void OnSetGroupUserExtInfo(const rtc::GroupUserExtInfoSetRespond &respond) override { record("OnSetGroupUserExtInfo", {respond}); }
    void OnSetGroupExtInfo(const rtc::GroupExtInfoSetRespond &respond) override { record("OnSetGroupExtInfo", {respond}); }
    void OnUserNameSetNotify(const rtc::UserNameSetNotify &notify) override { record("OnUserNameSetNotify", {notify}); }
    void OnUserExtInfoSetNotify(const rtc::UserExtInfoSetNotify &notify) override { record("OnUserExtInfoSetNotify", {notify}); }
    void OnSetGroupUserRole(const rtc::GroupUserRoleSetRespond &respond) override { record("OnSetGroupUserRole", {respond}); }
    void OnGroupUserRoleSetNotify(const rtc::GroupUserRoleSetNotify &notify) override { record("OnGroupUserRoleSetNotify", {notify}); }
    void OnGroupUserExtInfoSetNotify(const rtc::GroupUserExtInfoSetNotify &notify) override { record("OnGroupUserExtInfoSetNotify", {notify}); }
    void OnGroupExtInfoSetNotify(const rtc::GroupExtInfoSetNotify &notify) override { record("OnGroupExtInfoSetNotify", {notify}); }
    void onJoinRoomCallBack(const std::string &roomId, bool result, const std::string &error) override { record("onJoinRoomCallBack", {roomId, result, error}); }
    void onLeaveRoomCallBack(const std::string &roomId, bool result, const std::string &error) override { record("onLeaveRoomCallBack", {roomId, result, error}); }
    void onGetGroupUserListCallBack(const rtc::GroupUserListRespond &respond) override { record("onGetGroupUserListCallBack", {respond}); }
    void onUserIn(const std::string &roomId, const rtc::GroupUserInfo &userInfo) override { record("onUserIn", {roomId, userInfo}); }
    // The reason is stored under its enum type, so it is read with arg<rtc::EOffReason>(2), not as
    // an int.
    void onUserOut(const std::string &roomId, const rtc::GroupUserInfo &userInfo, rtc::EOffReason reason) override { record("onUserOut", {roomId, userInfo, reason}); }
    void onGroupUserNumChanged(const std::string &roomId, unsigned int num) override { record("onGroupUserNumChanged", {roomId, num}); }
    void onUserUpdate(const std::string &roomId, const rtc::GroupUserInfo &userInfo) override { record("onUserUpdate", {roomId, userInfo}); }
    void onUserMsg(const rtc::MsgInfo &msg) override { record("onUserMsg", {msg}); }
    void onGroupMsg(const std::string &roomId, const rtc::MsgInfo &msg) override { record("onGroupMsg", {roomId, msg}); }
    void onUserMsgAck(bool result, const std::string &error, int type, const std::string &userId, const std::string &msgId) override { record("onUserMsgAck", {result, error, type, userId, msgId}); }
    void onGroupMsgAck(bool result, const std::string &error, int type, const std::string &roomId, const std::string &msgId) override { record("onGroupMsgAck", {result, error, type, roomId, msgId}); }
    void onChatMsg(const rtc::MsgInfo &msg) override { record("onChatMsg", {msg}); }
    void onGroupChatMsg(const std::string &roomId, const rtc::MsgInfo &msg) override { record("onGroupChatMsg", {roomId, msg}); }
    void onUserPaintMsg(const rtc::MsgInfo &msg) override { record("onUserPaintMsg", {msg}); }
    void onGroupPaintMsg(const std::string &roomId, const rtc::MsgInfo &msg) override { record("onGroupPaintMsg", {roomId, msg}); }
    void onUserPaintMsgAck(bool result, const std::string &error, int type, const std::string &userId, const std::string &msgId) override { record("onUserPaintMsgAck", {result, error, type, userId, msgId}); }
    void onGroupPaintMsgAck(bool result, const std::string &error, int type, const std::string &roomId, const std::string &msgId) override { record("onGroupPaintMsgAck", {result, error, type, roomId, msgId}); }
    // The type is held as rtc::ChatType here, whereas onUserMsgAck holds an int at the same
    // position, so the two need different template arguments.
    void onChatMsgAck(bool result, const std::string &error, rtc::ChatType type, const std::string &userId, const std::string &msgId) override { record("onChatMsgAck", {result, error, type, userId, msgId}); }
    void onUserChatSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onUserChatSaveCallback", {respond}); }
    void onGroupChatSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onGroupChatSaveCallback", {respond}); }
    void onUserMsgSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onUserMsgSaveCallback", {respond}); }
    void onGroupMsgSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onGroupMsgSaveCallback", {respond}); }
    void onUserPaintMsgSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onUserPaintMsgSaveCallback", {respond}); }
    void onGroupPaintMsgSaveCallback(const rtc::SaveMsgRespond &respond) override { record("onGroupPaintMsgSaveCallback", {respond}); }
    void onGroupChatMsgAck(bool result, const std::string &error, rtc::ChatType type, const std::string &roomId, const std::string &msgId) override { record("onGroupChatMsgAck", {result, error, type, roomId, msgId}); }
    void onDeleteSaveMsgCallback(const rtc::MsgDeleteRespond &respond) override { record("onDeleteSaveMsgCallback", {respond}); }
    void onDeleteSavePaintMsgCallback(const rtc::MsgDeleteRespond &respond) override { record("onDeleteSavePaintMsgCallback", {respond}); }
    void onDeleteSaveChatCallback(const rtc::MsgDeleteRespond &respond) override { record("onDeleteSaveChatCallback", {respond}); }
    void startReLogin(unsigned int delayMs) override { record("startReLogin", {delayMs}); }
    void onDisconnect(int code, const std::string &error) override { record("onDisconnect", {code, error}); }
    void onReconectFailed(int code, const std::string &error) override { record("onReconectFailed", {code, error}); }
    void onPublishResult(bool result, const std::string &error, const std::string &roomId, int index, rtc::MediaType type, MEDIAERRORCODE errorCode) override { record("onPublishResult", {result, error, roomId, index, type, errorCode}); }
    void onStreamCreate(const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override { record("onStreamCreate", {roomId, userId, index, type}); }
    void onStreamDestory(const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override { record("onStreamDestory", {roomId, userId, index, type}); }
    void onPlayResult(bool result, const std::string &error, const std::string &roomId, const std::string &userId, int index, rtc::MediaType type, MEDIAERRORCODE errorCode) override { record("onPlayResult", {result, error, roomId, userId, index, type, errorCode}); }
    void onStopPlayResult(bool result, const std::string &error, const std::string &roomId, const std::string &userId, int index, rtc::MediaType type) override { record("onStopPlayResult", {result, error, roomId, userId, index, type}); }
    void onLocalVolumeLevel(unsigned int level) override { record("onLocalVolumeLevel", {level}); }
    void onRemoteVolumeLevel(const std::string &roomId, const std::string &userId, int index, unsigned int level) override { record("onRemoteVolumeLevel", {roomId, userId, index, level}); }
    void onPlayFileVolumeLevel(unsigned int level) override { record("onPlayFileVolumeLevel", {level}); }
    void onBandwidth(long sendBandwidth, long recvBandwidth) override { record("onBandwidth", {sendBandwidth, recvBandwidth}); }
    void onStreamBandwidth(const std::string &roomId, const std::string &userId, int index, long recvBandwidth) override { record("onStreamBandwidth", {roomId, userId, index, recvBandwidth}); }
    // Frames: the pointer, the sizes and a copy of the bytes.
    void onLocalYuv(const std::string &roomId, int index, unsigned char *data, int len, int width, int height) override { record("onLocalYuv", {roomId, index, data, len, width, height, Bytes(data, data + len)}); }
    // Without a room id the positions shift by one against onLocalYuv: the byte copy is argument 5
    // here and argument 6 there.
    void onLocalCameraYuv(int index, unsigned char *data, int len, int width, int height) override { record("onLocalCameraYuv", {index, data, len, width, height, Bytes(data, data + len)}); }
    // The byte copy is argument 8. Read pixels from it rather than through the pointer at 4, whose
    // buffer belongs to the caller. The range data to data + len needs a len that is not negative.
    void onRemoteYuv(const std::string &roomId, const std::string &userId, int index, int type, unsigned char *data, int len, int width, int height) override { record("onRemoteYuv", {roomId, userId, index, type, data, len, width, height, Bytes(data, data + len)}); }
    void networkChanged(bool isConnect) override { record("networkChanged", {isConnect}); }
    void mediaDeviceChanged(int type, bool isInserted, const std::string &deviceId) override { record("mediaDeviceChanged", {type, isInserted, deviceId}); }
    void mediaUseDeviceChanged(int type, bool isInserted, const std::string &deviceId) override { record("mediaUseDeviceChanged", {type, isInserted, deviceId}); }
    void mediaAudioDefaultChanged(int type) override { record("mediaAudioDefaultChanged", {type}); }
    void sdkLog(int level, const std::string &file, int line, const std::string &function, const std::string &message) override { record("sdkLog", {level, file, line, function, message}); }
    // Unlike the video frames, audio keeps only the pointer and the sizes. A test that needs the
    // samples has to read them in onEvent, while the callback is still running.
    void localAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz) override { record("localAudioFrame", {data, len, channel, sampleRateHz}); }
    void remoteAudioFrame(unsigned char *data, int len, int channel, int sampleRateHz, long long rtpTimeStamp) override { record("remoteAudioFrame", {data, len, channel, sampleRateHz, rtpTimeStamp}); }
    void rtcNetworkStatus(int quality, int rtt, int lossRate) override { record("rtcNetworkStatus", {quality, rtt, lossRate}); }

private:
    // Runs on whichever thread delivers the callback, and several may enter at once.
    void record(const char *name, std::vector<std::any> args)
    {
        // The time is taken before the lock, so when two threads race, the order in the log can
        // differ from the order of the times.
        Event event{name, std::this_thread::get_id(), rtc::loopback::engineThreadIndex(), std::move(args),
                    std::chrono::steady_clock::now()};
        {
            // The lock covers only the append. It is released before onEvent runs, so the hook can
            // call events(), count() or clear() without deadlocking on this mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied rather than moved, since onEvent still needs the event below.
            m_events.push_back(event);
        }
        // Wakes all waiters, as they may be waiting for different names and a single wake-up could
        // go to one that is not satisfied.
        m_recorded.notify_all();
        // Waiters are woken first, so a test may return from waitFor() before the hook has
        // finished. The hook is read without the lock and has to be set before callbacks can
        // arrive.
        if (onEvent)
            onEvent(event);
    }

    // Mutable so that the const readers can lock it. It guards m_events, but not onEvent.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::vector<Event> m_events;
};

#endif
