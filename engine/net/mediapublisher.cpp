#include "mediapublisher.h"

#include "mediaframes.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>

#include <cstring>

namespace rtc {
namespace net {

namespace {

constexpr int VideoBitrate = 700000;

std::string videoCaps(int width, int height)
{
    return "video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height)
        + ",framerate=" + std::to_string(MediaFps) + "/1";
}

// Each appsrc feeds its encoder from a streaming thread of its own, and
// drops the oldest frames when the encoder falls behind, so no queue sits
// between them (one thread hop per frame less).
// The streams' SSRCs are fixed before the offer, so that the offer names
// both: the media server drops RTP of an SSRC it was not told of.
std::string pipelineText(guint32 videoSsrc, guint32 audioSsrc)
{
    const std::string video = std::to_string(videoSsrc);
    const std::string audio = std::to_string(audioSsrc);
    return "webrtcbin name=webrtc bundle-policy=max-bundle"
           " appsrc name=video is-live=true format=time do-timestamp=true leaky-type=downstream max-buffers=4 caps="
        + videoCaps(MediaWidth, MediaHeight)
        + " ! vp8enc deadline=1 threads=1 cpu-used=8 end-usage=cbr"
          " target-bitrate="
        + std::to_string(VideoBitrate)
        + " keyframe-max-dist=30 error-resilient=default ! rtpvp8pay pt=96 ssrc="
        + video + " ! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,ssrc=(uint)" + video
        + " ! webrtc."
          " appsrc name=audio is-live=true format=time do-timestamp=true leaky-type=downstream max-buffers=20"
          " caps=audio/x-raw,format=S16LE,layout=interleaved,rate="
        + std::to_string(AudioRate) + ",channels=" + std::to_string(AudioChannels)
        + " ! audioconvert ! opusenc ! rtpopuspay pt=111 ssrc=" + audio
        + " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,ssrc=(uint)" + audio
        + " ! webrtc.";
}

void sendOnly(GstElement *webrtc)
{
    GArray *transceivers = nullptr;
    g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
    if (!transceivers)
        return;
    for (guint i = 0; i < transceivers->len; ++i) {
        GstWebRTCRTPTransceiver *transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
    }
    g_array_unref(transceivers);
}

GstBuffer *copyToBuffer(const unsigned char *data, int len)
{
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(len), nullptr);
    gst_buffer_fill(buffer, 0, data, gsize(len));
    return buffer;
}

} // namespace

std::unique_ptr<MediaPublisher> MediaPublisher::create(const std::string &iceAddress, std::string *error)
{
    std::unique_ptr<MediaPublisher> publisher(new MediaPublisher);
    GError *parseError = nullptr;
    publisher->m_pipeline = gst_parse_launch(pipelineText(g_random_int(), g_random_int()).c_str(), &parseError);
    if (!publisher->m_pipeline || parseError) {
        *error = parseError ? parseError->message : "cannot make the publisher";
        if (parseError)
            g_error_free(parseError);
        return nullptr;
    }
    keepBusErrors(publisher->m_pipeline);
    GstBin *bin = GST_BIN(publisher->m_pipeline);
    publisher->m_webrtc = gst_bin_get_by_name(bin, "webrtc");
    publisher->m_video = gst_bin_get_by_name(bin, "video");
    publisher->m_audio = gst_bin_get_by_name(bin, "audio");
    prepareWebrtc(publisher->m_webrtc, iceAddress);
    sendOnly(publisher->m_webrtc);
    if (gst_element_set_state(publisher->m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the publisher does not start: " + takeBusError(publisher->m_pipeline);
        return nullptr;
    }
    return publisher;
}

MediaPublisher::~MediaPublisher()
{
    if (!m_pipeline)
        return;
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    for (GstElement *element : {m_webrtc, m_video, m_audio}) {
        if (element)
            gst_object_unref(element);
    }
    gst_object_unref(m_pipeline);
}

std::string MediaPublisher::offer(std::string *error)
{
    return describeLocal(m_webrtc, true, error);
}

bool MediaPublisher::accept(const std::string &answer, std::string *error)
{
    return setRemoteDescription(m_webrtc, false, answer, error);
}

void MediaPublisher::pushVideo(const unsigned char *data, int len, int width, int height)
{
    if (!data || width <= 0 || height <= 0 || len < 0 || std::size_t(len) < i420Size(width, height))
        return;
    {
        // A frame of another size changes the stream's size.
        std::lock_guard<std::mutex> lock(m_sizeMutex);
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            GstCaps *caps = gst_caps_from_string(videoCaps(width, height).c_str());
            gst_app_src_set_caps(GST_APP_SRC(m_video), caps);
            gst_caps_unref(caps);
        }
    }
    gst_app_src_push_buffer(GST_APP_SRC(m_video), copyToBuffer(data, int(i420Size(width, height))));
}

void MediaPublisher::pushAudio(const unsigned char *data, int len)
{
    if (data && len > 0)
        gst_app_src_push_buffer(GST_APP_SRC(m_audio), copyToBuffer(data, len));
}

} // namespace net
} // namespace rtc
