/*
 * Drives one engine and turns its callbacks into counters, a text log and frame codes that a test
 * can read from another thread. enter() issues its requests without waiting; the answers come back
 * through the callbacks, where plain results go into atomics, and publish, play and stream events
 * into the log under its mutex. Local frames are stamped and pushed back to be published, and the
 * console that plays them reads the stamp from the picture.
 */
#ifndef MEDIACONSOLE_H
#define MEDIACONSOLE_H

#include "timecode.h"

#include <netengine.h>
#include <rtc/rtcmediasdk.h>

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One console's engine with a callback object that stamps its published
// frames, as the SDK hands them back, and reads the codes of the frames it
// plays.
class MediaConsole : public rtc::RtcMediaCallback
{
public:
    MediaConsole(const std::string &url, std::uint32_t codeBase)
        : m_codeBase(codeBase)
    {
        std::string error;
        engine = rtc::net::createEngine(url, &error);
        if (engine)
            engine->setCallback(this);
    }

    // Stopping here matters for the order of destruction: engine is the first member and would
    // otherwise be destroyed last, after the log and the mutex that the callbacks use.
    ~MediaConsole() override { stop(); }

    // Connects, logs in and joins the room, without waiting: `joined`
    // counts the join once it is answered. False without an engine.
    bool enter(const std::string &userId, const std::string &roomId, const std::string &userName = {})
    {
        if (!engine)
            return false;
        engine->startConnect();
        rtc::LoginUserInfo login;
        login.userId = userId;
        login.userName = userName.empty() ? userId : userName;
        engine->login(login);
        rtc::JoinRoomInfo join;
        join.roomId = roomId;
        join.userInfo = "{}";
        engine->joinRoom(join);
        return true;
    }

    void stop()
    {
        if (!engine)
            return;
        // The callback is detached before the engine goes, so that its teardown no longer reports
        // to this object. A second stop() finds no engine and does nothing.
        engine->setCallback(nullptr);
        engine.reset();
    }

    std::unique_ptr<rtc::RtcMediaSdk> engine;
    std::atomic<int> connected{0};
    std::atomic<int> loggedIn{0};
    std::atomic<int> joined{0};
    std::atomic<int> left{0};
    std::atomic<int> localFrames{0};
    std::atomic<int> remoteFrames{0};
    std::atomic<int> codedFrames{0};    // frames with a code of the other console
    std::atomic<std::uint32_t> lastCode{0};
    std::atomic<int> remoteAudio{0};
    std::atomic<int> audibleAudio{0};   // remote audio frames that are not silence
    std::atomic<long> received{0};      // the highest receiving bandwidth reported
    std::atomic<long> sent{0};
    std::atomic<unsigned> remoteLevel{0};
    // Compared with the top four bits of a code, so only a multiple of 0x10000000 can match.
    std::uint32_t peerBase = 0;
    // Set before joining: what is stamped into each published frame
    // (otherwise the base and a counter), and who hears each code read.
    std::function<std::uint32_t()> stamp;
    std::function<void(std::uint32_t)> onCode;

    // Matches whole entries: asking for "play bob" does not count "play bob ok".
    int count(const std::string &entry) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count(m_log.begin(), m_log.end(), entry));
    }

    std::vector<std::string> log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    // A bool adds 1 or 0, so these four counters show successes only; a refusal looks the same as
    // no answer yet.
    void onConnectResult(bool result, const std::string &) override { connected += result; }
    void onLoginCallBack(bool result, const std::string &, const rtc::LoginUserInfo &) override { loggedIn += result; }
    void onJoinRoomCallBack(const std::string &, bool result, const std::string &) override { joined += result; }
    void onLeaveRoomCallBack(const std::string &, bool result, const std::string &) override { left += result; }

    void onPublishResult(bool result, const std::string &error, const std::string &roomId, int index, rtc::MediaType type,
                         MEDIAERRORCODE code) override
    {
        // With room r1, index 0 and a type of value 1 this logs "publish r1 0 1 ok", or "publish
        // r1 0 1 failed 5" for error code 5.
        record("publish " + roomId + " " + std::to_string(index) + " " + std::to_string(type) + " "
               + (result ? "ok" : "failed " + std::to_string(code)));
        if (!result)
            qInfo("publish failed: %s", error.c_str());
    }
    void onStreamCreate(const std::string &, const std::string &userId, int, rtc::MediaType) override
    {
        record("create " + userId);
    }
    void onStreamDestory(const std::string &, const std::string &userId, int, rtc::MediaType) override
    {
        record("destroy " + userId);
    }
    void onPlayResult(bool result, const std::string &error, const std::string &, const std::string &userId, int,
                      rtc::MediaType, MEDIAERRORCODE code) override
    {
        if (!result)
            qInfo("play failed: %s", error.c_str());
        record("play " + userId + " " + (result ? "ok" : "failed " + std::to_string(code)));
    }
    void onStopPlayResult(bool result, const std::string &, const std::string &, const std::string &userId, int,
                          rtc::MediaType) override
    {
        record("stop " + userId + (result ? " ok" : " failed"));
    }

    // As the SDK does: the local frame goes back to the engine to be published.
    void onLocalYuv(const std::string &roomId, int index, unsigned char *data, int len, int width,
                    int height) override
    {
        ++localFrames;
        // The stamp is written into the picture itself, so it has to come before the push. The
        // count has already gone up: with a base of 0x10000000 the first frame carries 0x10000001.
        TimeCode::stamp(data, width, height, stamp ? stamp() : m_codeBase + std::uint32_t(localFrames));
        engine->pushPublishVideoData(data, len, width, height, roomId, index, 16);
    }

    void onRemoteYuv(const std::string &, const std::string &, int, int type, unsigned char *data, int len,
                     int width, int height) override
    {
        // The length must cover one byte per pixel: 640 by 480 needs at least 307200.
        if (type != rtc::MEDIA_TYPE_VIDEO || std::size_t(len) < std::size_t(width) * std::size_t(height))
            return;
        ++remoteFrames;
        const std::optional<std::uint32_t> code = TimeCode::read(data, width, height);
        // Hears every code read, also those of another base, before the two values below change.
        if (code && onCode)
            onCode(*code);
        // The top four bits tell the sender: 0x20000005 gives 0x20000000 and counts when that is
        // peerBase. The lower 28 bits are left for the frame counter.
        if (code && (*code & 0xf0000000u) == peerBase) {
            ++codedFrames;
            lastCode = *code;
        }
    }

    void remoteAudioFrame(unsigned char *data, int len, int channels, int rate, long long) override
    {
        if (channels != 1 || rate != 48000)
            return;
        ++remoteAudio;
        for (int i = 0; i + 1 < len; i += 2) {
            // Samples are 16-bit little-endian: the bytes E9 03 give 1001 and are audible, E8 03
            // give 1000 and are not. One loud sample settles the frame, and an odd last byte is
            // skipped.
            if (std::abs(int(std::int16_t(data[i] | data[i + 1] << 8))) > 1000) {
                ++audibleAudio;
                break;
            }
        }
    }

    void onBandwidth(long sendBandwidth, long recvBandwidth) override
    {
        // Both values are peaks, so a later fall in bandwidth does not show.
        sent = std::max(sent.load(), sendBandwidth);
        received = std::max(received.load(), recvBandwidth);
    }
    void onRemoteVolumeLevel(const std::string &, const std::string &, int, unsigned level) override
    {
        remoteLevel = std::max(remoteLevel.load(), level);
    }

private:
    void record(const std::string &entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(entry);
    }

    const std::uint32_t m_codeBase;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
};

#endif
