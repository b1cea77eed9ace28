#include "mediaplayer.h"

#include <cstring>

namespace rtc {
namespace net {

namespace {

std::string branchText(bool video)
{
    if (video) {
        return "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420"
               " ! appsink name=sink sync=false max-buffers=2 drop=true";
    }
    return "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,"
           "layout=interleaved,rate="
        + std::to_string(AudioRate) + ",channels=" + std::to_string(AudioChannels)
        + " ! appsink name=sink sync=false max-buffers=20 drop=true";
}

} // namespace

MediaPlayer::MediaPlayer(VideoSink video, AudioSink audio)
    : m_videoSink(std::move(video))
    , m_audioSink(std::move(audio))
    , m_lastFrame(Clock::now().time_since_epoch().count())
{
}

std::unique_ptr<MediaPlayer> MediaPlayer::create(const std::string &iceAddress, VideoSink video, AudioSink audio,
                                                 std::string *error)
{
    std::unique_ptr<MediaPlayer> player(new MediaPlayer(std::move(video), std::move(audio)));
    player->m_pipeline = gst_pipeline_new(nullptr);
    player->m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!player->m_webrtc) {
        *error = "webrtcbin is missing";
        return nullptr;
    }
    gst_object_ref(player->m_webrtc);
    g_object_set(player->m_webrtc, "bundle-policy", 3 /* max-bundle */, nullptr);
    gst_bin_add(GST_BIN(player->m_pipeline), player->m_webrtc);
    keepBusErrors(player->m_pipeline);
    prepareWebrtc(player->m_webrtc, iceAddress);
    g_signal_connect(player->m_webrtc, "pad-added", G_CALLBACK(&MediaPlayer::onPadAdded), player.get());
    if (gst_element_set_state(player->m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = "the player does not start: " + takeBusError(player->m_pipeline);
        return nullptr;
    }
    return player;
}

MediaPlayer::~MediaPlayer()
{
    if (!m_pipeline)
        return;
    if (m_webrtc)
        g_signal_handlers_disconnect_by_data(m_webrtc, this);
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    if (m_webrtc)
        gst_object_unref(m_webrtc);
    gst_object_unref(m_pipeline);
}

std::string MediaPlayer::answer(const std::string &offer, std::string *error)
{
    if (!setRemoteDescription(m_webrtc, true, offer, error))
        return std::string();
    return describeLocal(m_webrtc, false, error);
}

// A received stream: decoded into its sink.
void MediaPlayer::onPadAdded(GstElement *, GstPad *pad, gpointer data)
{
    auto *self = static_cast<MediaPlayer *>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    const gchar *media = gst_structure_get_string(structure, "media");
    const bool video = g_strcmp0(media, "video") == 0;
    const bool audio = g_strcmp0(media, "audio") == 0;
    gst_caps_unref(caps);
    if (!video && !audio)
        return;
    GError *parseError = nullptr;
    GstElement *branch = gst_parse_bin_from_description(branchText(video).c_str(), TRUE, &parseError);
    if (!branch || parseError) {
        if (parseError)
            g_error_free(parseError);
        return;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(branch), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = video ? &MediaPlayer::onVideo : &MediaPlayer::onAudio;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
    gst_object_unref(sink);
    gst_bin_add(GST_BIN(self->m_pipeline), branch);
    gst_element_sync_state_with_parent(branch);
    GstPad *sinkPad = gst_element_get_static_pad(branch, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

GstFlowReturn MediaPlayer::onVideo(GstAppSink *sink, gpointer data)
{
    auto *self = static_cast<MediaPlayer *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    int width = 0;
    int height = 0;
    if (packI420(sample, self->m_frame, &width, &height)) {
        self->markFrame();
        self->m_videoSink(self->m_frame.data(), int(self->m_frame.size()), width, height);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn MediaPlayer::onAudio(GstAppSink *sink, gpointer data)
{
    auto *self = static_cast<MediaPlayer *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    if (copyPcm(sample, self->m_audio)) {
        self->markFrame();
        self->m_level.add(self->m_audio.data(), self->m_audio.size());
        const long long timeStamp = self->m_samples;
        self->m_samples += (long long)(self->m_audio.size() / (2 * AudioChannels));
        self->m_audioSink(self->m_audio.data(), int(self->m_audio.size()), timeStamp);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace net
} // namespace rtc
