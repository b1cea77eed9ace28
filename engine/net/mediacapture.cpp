/*
 * Builds one GStreamer pipeline with a video and an audio branch, each ending in an appsink, and
 * hands the frames to the two sinks. start() makes the pipeline, hooks the callbacks in and then
 * sets it playing; from there the streaming threads call onVideo and onAudio until the destructor
 * stops the pipeline. The object's address is the callbacks' data, so it must live until then.
 */
#include "mediacapture.h"

#include "mediadevices.h"
#include "mediawebrtc.h"

#include <gst/app/gstappsink.h>


#include <cstring>

namespace rtc {
namespace net {

MediaCapture::MediaCapture(VideoSink video, AudioSink audio)
    : m_videoSink(std::move(video))
    , m_audioSink(std::move(audio))
{
}

std::unique_ptr<MediaCapture> MediaCapture::start(VideoSink video, AudioSink audio, std::string *error)
{
    std::unique_ptr<MediaCapture> capture(new MediaCapture(std::move(video), std::move(audio)));
    const std::vector<CameraInfo> cameras = videoCameras();
    capture->m_camera = !cameras.empty();
    const std::string source = capture->m_camera ? "v4l2src device=" + cameras.front().deviceId
                                                 : std::string("videotestsrc is-live=true pattern=ball");
    // A full appsink drops its oldest buffer, so a slow receiver loses frames rather than holding
    // up the source. An audio buffer is a hundredth of a second: a rate of 48000 would give 480
    // samples.
    const std::string description = source
        + " ! videoconvert ! videoscale ! videorate ! video/x-raw,format=I420,width=" + std::to_string(MediaWidth)
        + ",height=" + std::to_string(MediaHeight) + ",framerate=" + std::to_string(MediaFps)
        + "/1 ! appsink name=video sync=false max-buffers=2 drop=true"
          " audiotestsrc is-live=true wave=sine freq=440 volume=0.2 samplesperbuffer="
        + std::to_string(AudioRate / 100) + " ! audio/x-raw,format=S16LE,layout=interleaved,rate="
        + std::to_string(AudioRate) + ",channels=" + std::to_string(AudioChannels)
        + " ! appsink name=audio sync=false max-buffers=10 drop=true";
    GError *parseError = nullptr;
    capture->m_pipeline = gst_parse_launch(description.c_str(), &parseError);
    // gst_parse_launch can return a pipeline and an error together, so either sign counts as
    // failure. The destructor releases a pipeline that was made.
    if (!capture->m_pipeline || parseError) {
        *error = parseError ? parseError->message : "cannot make the capture";
        if (parseError)
            g_error_free(parseError);
        return nullptr;
    }
    keepBusErrors(capture->m_pipeline);
    for (const char *name : {"video", "audio"}) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(capture->m_pipeline), name);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = std::strcmp(name, "video") == 0 ? &MediaCapture::onVideo : &MediaCapture::onAudio;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, capture.get(), nullptr);
        // gst_bin_get_by_name returned a reference of its own; the pipeline still holds the sink.
        gst_object_unref(sink);
    }
    if (gst_element_set_state(capture->m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the capture does not start: " + takeBusError(capture->m_pipeline);
        return nullptr;
    }
    return capture;
}

MediaCapture::~MediaCapture()
{
    if (!m_pipeline)
        return;
    // The NULL state ends the streaming threads before the buffers and sinks they use are
    // destroyed.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_pipeline);
}

GstFlowReturn MediaCapture::onVideo(GstAppSink *sink, gpointer data)
{
    auto *self = static_cast<MediaCapture *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    int width = 0;
    int height = 0;
    // m_frame is reused for the next picture, so the pointer is good only during this call.
    if (packI420(sample, self->m_frame, &width, &height))
        self->m_videoSink(self->m_frame.data(), int(self->m_frame.size()), width, height);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn MediaCapture::onAudio(GstAppSink *sink, gpointer data)
{
    auto *self = static_cast<MediaCapture *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    if (copyPcm(sample, self->m_audio)) {
        // Measured before the sink runs, because its non-const pointer would let it change the
        // samples.
        self->m_level.add(self->m_audio.data(), self->m_audio.size());
        self->m_audioSink(self->m_audio.data(), int(self->m_audio.size()));
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace net
} // namespace rtc
