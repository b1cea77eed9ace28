#ifndef RTC_NET_MEDIAPLAYER_H
#define RTC_NET_MEDIAPLAYER_H

#include "mediaframes.h"
#include "mediawebrtc.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtc {
namespace net {

// One played stream: a webrtcbin that answers the media server's offer,
// VP8 decoded to I420 and Opus to PCM, each frame handed to the sinks on
// the player's streaming threads. Made, negotiated and ended on the media
// worker.
class MediaPlayer
{
public:
    using Clock = std::chrono::steady_clock;
    using VideoSink = std::function<void(unsigned char *data, int len, int width, int height)>;
    using AudioSink = std::function<void(unsigned char *data, int len, long long rtpTimeStamp)>;

    static std::unique_ptr<MediaPlayer> create(const std::string &iceAddress, VideoSink video, AudioSink audio,
                                               std::string *error);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer &) = delete;
    MediaPlayer &operator=(const MediaPlayer &) = delete;

    // The answer to the media server's offer, or empty with `error` set.
    std::string answer(const std::string &offer, std::string *error);

    // When a decoded frame last arrived (the player's making, before any).
    Clock::time_point lastFrame() const { return Clock::time_point(Clock::duration(m_lastFrame.load())); }
    unsigned takeLevel() { return m_level.take(); }
    RtpBytes bytes() { return rtpBytes(m_webrtc); }

private:
    MediaPlayer(VideoSink video, AudioSink audio);
    static void onPadAdded(GstElement *webrtc, GstPad *pad, gpointer self);
    static GstFlowReturn onVideo(GstAppSink *sink, gpointer self);
    static GstFlowReturn onAudio(GstAppSink *sink, gpointer self);
    void markFrame() { m_lastFrame.store(Clock::now().time_since_epoch().count()); }

    const VideoSink m_videoSink;
    const AudioSink m_audioSink;
    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    std::atomic<Clock::rep> m_lastFrame;
    std::vector<unsigned char> m_frame; // touched by the video thread only
    std::vector<unsigned char> m_audio; // touched by the audio thread only
    long long m_samples = 0;            // audio thread only
    AudioLevel m_level;
};

} // namespace net
} // namespace rtc

#endif
