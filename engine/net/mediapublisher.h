#ifndef RTC_NET_MEDIAPUBLISHER_H
#define RTC_NET_MEDIAPUBLISHER_H

#include "mediawebrtc.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <string>

namespace rtc {
namespace net {

// One published stream: pushed I420 frames encoded as VP8 (one encoder
// thread: two collapse on two cores) and pushed PCM as Opus, sent by a
// webrtcbin that offers them to the media server. Made, negotiated and
// ended on the media worker; frames are pushed from any thread.
class MediaPublisher
{
public:
    // Nothing, with `error` set, when the pipeline cannot be made.
    static std::unique_ptr<MediaPublisher> create(const std::string &iceAddress, std::string *error);
    ~MediaPublisher();
    MediaPublisher(const MediaPublisher &) = delete;
    MediaPublisher &operator=(const MediaPublisher &) = delete;

    std::string offer(std::string *error);
    bool accept(const std::string &answer, std::string *error);

    void pushVideo(const unsigned char *data, int len, int width, int height);
    void pushAudio(const unsigned char *data, int len);
    RtpBytes bytes() { return rtpBytes(m_webrtc); }

private:
    MediaPublisher() = default;

    GstElement *m_pipeline = nullptr;
    GstElement *m_webrtc = nullptr;
    GstElement *m_video = nullptr;
    GstElement *m_audio = nullptr;
    std::mutex m_sizeMutex;
    int m_width = 0;
    int m_height = 0;
};

} // namespace net
} // namespace rtc

#endif
