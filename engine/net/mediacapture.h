#ifndef RTC_NET_MEDIACAPTURE_H
#define RTC_NET_MEDIACAPTURE_H

#include "mediaframes.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rtc {
namespace net {

// The local camera and microphone: the first V4L2 camera, or a test
// picture where there is none, as I420 at the media's size and rate, and
// a test tone as PCM. Each frame goes to the sinks on the capture's own
// streaming threads.
class MediaCapture
{
public:
    using VideoSink = std::function<void(unsigned char *data, int len, int width, int height)>;
    using AudioSink = std::function<void(unsigned char *data, int len)>;

    // Nothing, with `error` set, when the pipeline cannot be made.
    static std::unique_ptr<MediaCapture> start(VideoSink video, AudioSink audio, std::string *error);
    ~MediaCapture();
    MediaCapture(const MediaCapture &) = delete;
    MediaCapture &operator=(const MediaCapture &) = delete;

    unsigned takeLevel() { return m_level.take(); }
    bool fromCamera() const { return m_camera; }

private:
    MediaCapture(VideoSink video, AudioSink audio);
    static GstFlowReturn onVideo(GstAppSink *sink, gpointer self);
    static GstFlowReturn onAudio(GstAppSink *sink, gpointer self);

    const VideoSink m_videoSink;
    const AudioSink m_audioSink;
    GstElement *m_pipeline = nullptr;
    bool m_camera = false;
    std::vector<unsigned char> m_frame; // touched by the video thread only
    std::vector<unsigned char> m_audio; // touched by the audio thread only
    AudioLevel m_level;
};

} // namespace net
} // namespace rtc

#endif
