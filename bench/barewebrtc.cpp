/*
 * Runs one WebRTC peer on a GStreamer pipeline that either sends a test picture and tone or
 * decodes what the other side sends. The constructor starts the pipeline; a publisher then calls
 * offer() and passes the reply to accept(), while a player calls answer() with the remote offer.
 * These calls block on webrtcbin's promises, and offer() and answer() also wait for ICE gathering.
 * Candidates and frames arrive on GStreamer's threads: m_mutex guards the candidates, and the
 * stamp and onCode hooks run there.
 */
#include "barewebrtc.h"

#include "timecode.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QTest>


namespace {

// The size in PublisherText's caps is written out separately and must change together with these.
// Received frames are read with this size too, not with the one in their own caps.
constexpr int Width = 640;
constexpr int Height = 360;

// The same picture, sound and encoder settings as the networked engine's
// test source and publisher (a moving ball, so that VP8 codes what the
// engine codes), in one pipeline: no appsink/appsrc hop, no SDK. The
// videoroom forwards only RTP of the SSRCs its offer named, so each
// stream's SSRC is fixed in its caps.
const char PublisherText[] =
    "webrtcbin name=webrtc bundle-policy=max-bundle"
    " videotestsrc is-live=true pattern=ball ! videoconvert ! videoscale ! videorate"
    " ! video/x-raw,format=I420,width=640,height=360,framerate=15/1"
    " ! queue name=video leaky=downstream max-size-buffers=4"
    " ! vp8enc deadline=1 threads=1 cpu-used=8 end-usage=cbr target-bitrate=700000 keyframe-max-dist=30"
    " error-resilient=default"
    " ! rtpvp8pay pt=96 ssrc=1111"
    " ! application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,ssrc=(uint)1111 ! webrtc."
    " audiotestsrc is-live=true wave=sine freq=440 volume=0.2 samplesperbuffer=480"
    " ! audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1"
    " ! queue ! audioconvert ! opusenc ! rtpopuspay pt=111 ssrc=2222"
    " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2,ssrc=(uint)2222 ! webrtc.";

// Paints the publisher's code into each frame on its way to the encoder.
GstPadProbeReturn onRawFrame(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    auto *webrtc = static_cast<BareWebrtc *>(self);
    // May return a copy and give up the old buffer, so the result has to go back into the probe
    // info; otherwise the pipeline would go on with a buffer it no longer owns.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    // Without a stamp hook, or when mapping fails, the frame passes on unpainted.
    if (webrtc->stamp && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        TimeCode::stamp(map.data, Width, Height, webrtc->stamp());
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn onSample(GstAppSink *sink, gpointer self)
{
    // Null at the end of the stream or when the sink is stopped. Otherwise the sample is ours to
    // release, and its buffer is only borrowed from it.
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const auto code = TimeCode::read(map.data, Width, Height);
        auto *webrtc = static_cast<BareWebrtc *>(self);
        // A frame without a readable code is skipped, so onCode sees only decoded codes.
        if (code && webrtc->onCode)
            webrtc->onCode(*code);
        // The hook runs while the frame is still mapped and on the streaming thread, so a slow one
        // holds up decoding.
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

BareWebrtc::BareWebrtc(Role role)
{
    gst_init(nullptr, nullptr);
    if (role == Role::Publish) {
        GError *error = nullptr;
        m_pipeline = gst_parse_launch(PublisherText, &error);
        // The parser can return a partly built pipeline together with an error, so both are
        // released. The null m_pipeline then tells the destructor that there is nothing to stop.
        if (error) {
            g_error_free(error);
            if (m_pipeline)
                gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
            return;
        }
    } else {
        // A description of one element gives that element, not a pipeline.
        m_pipeline = gst_pipeline_new(nullptr);
        GstElement *webrtc = gst_element_factory_make("webrtcbin", "webrtc");
        if (!webrtc) {
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
            return;
        }
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(m_pipeline), webrtc);
    }
    // Returns a reference of its own, released in the destructor apart from the pipeline's.
    m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "webrtc");
    // Only the publisher's description has a queue of this name, so a player gets no probe. Frames
    // are painted as they enter the queue, so the time they spend in it and in the encoder counts
    // towards the latency.
    if (GstElement *queue = gst_bin_get_by_name(GST_BIN(m_pipeline), "video")) {
        GstPad *pad = gst_element_get_static_pad(queue, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onRawFrame, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(queue);
    }
    // Connected before the pipeline starts, so that no candidate or pad is missed.
    g_signal_connect(m_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), this);
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(onPadAdded), this);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    // The pipeline's links to webrtcbin have already created a transceiver for each stream. Their
    // direction has to be set before offer() is called, as the offer states it.
    if (role == Role::Publish) {
        GArray *transceivers = nullptr;
        g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
        for (guint i = 0; transceivers && i < transceivers->len; ++i)
            g_object_set(g_array_index(transceivers, GstWebRTCRTPTransceiver *, i), "direction",
                         GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
        if (transceivers)
            g_array_unref(transceivers);
    }
}

BareWebrtc::~BareWebrtc()
{
    if (!m_pipeline)
        return;
    // Stops the streaming threads before the object goes, since the probe and the callbacks hold a
    // plain pointer to it.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    gst_object_unref(m_webrtc);
    gst_object_unref(m_pipeline);
}

void BareWebrtc::onIceCandidate(GstElement *, unsigned line, char *candidate, void *self)
{
    auto *webrtc = static_cast<BareWebrtc *>(self);
    std::lock_guard<std::mutex> lock(webrtc->m_mutex);
    // Copies the text, which belongs to the signal's emitter and is gone after the handler
    // returns. The line is the index of the media section the candidate is for.
    webrtc->m_candidates.emplace_back(line, candidate);
}

void BareWebrtc::onPadAdded(GstElement *, GstPad *pad, void *self)
{
    // The publisher's own inputs are sink pads and are announced here too; only source pads carry
    // received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // The pad's caps as negotiated: its query gives a template without "media".
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const char *media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    const bool video = g_strcmp0(media, "video") == 0;
    gst_caps_unref(caps);
    GError *error = nullptr;
    // TRUE gives the bin a ghost pad named "sink" for the queue's open input, which is looked up
    // below. With sync=false a picture reaches the callback as soon as it is decoded, not at its
    // presentation time, so that no wait for the clock adds to the latency.
    GstElement *bin = gst_parse_bin_from_description(
        video ? "queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=I420"
                " ! appsink name=sink sync=false max-buffers=2 drop=true emit-signals=false"
              : "queue ! rtpopusdepay ! opusdec ! audioconvert ! fakesink sync=false",
        TRUE, &error);
    if (error) {
        g_error_free(error);
        return;
    }
    auto *webrtc = static_cast<BareWebrtc *>(self);
    if (video) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onSample;
        // Installed before the bin starts, so that the first decoded picture is reported.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, webrtc, nullptr);
        gst_object_unref(sink);
    }
    // The bin needs the same parent as webrtcbin before their pads can be linked, and it is
    // brought to the pipeline's state first so that it accepts data once linked. The pipeline
    // takes over ownership of the bin.
    gst_bin_add(GST_BIN(webrtc->m_pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad *sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Emits the named webrtcbin signal with the parsed text and waits until its promise is settled.
// Text that cannot be parsed gives false before anything reaches webrtcbin.
bool BareWebrtc::setDescription(const char *signal, int type, const std::string &sdp)
{
    GstSDPMessage *message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK)
        return false;
    // Takes over the message, so freeing the description below frees both.
    GstWebRTCSessionDescription *description =
        gst_webrtc_session_description_new(GstWebRTCSDPType(type), message);
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, signal, description, promise);
    const bool done = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    return done;
}

// The local description once ICE gathering is complete, with the gathered
// candidates put into its media lines, and no line marked "bundle-only"
// (which the media server would read as refused).
std::string BareWebrtc::localDescription()
{
    // Polls while Qt's event loop keeps running. After 5 seconds without completion the result is
    // empty, which callers take as failure.
    const bool gathered = QTest::qWaitFor(
        [this] {
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        },
        5000);
    GstWebRTCSessionDescription *local = nullptr;
    if (!gathered)
        return {};
    // Hands out a copy that is freed below, so the edits change only the returned text and not
    // webrtcbin's own description.
    g_object_get(m_webrtc, "local-description", &local, nullptr);
    if (!local)
        return {};
    GstSDPMessage *sdp = local->sdp;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto &[line, candidate] : m_candidates) {
            // A candidate for a media section that the description does not have is left out.
            if (line >= gst_sdp_message_medias_len(sdp))
                continue;
            auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, line));
            // The attribute's key supplies the name, so the prefix is cut: "candidate:1 1 UDP"
            // becomes "1 1 UDP". Without a colon, find gives npos, adding 1 wraps to 0, and the
            // whole text is kept.
            gst_sdp_media_add_attribute(media, "candidate", candidate.substr(candidate.find(':') + 1).c_str());
        }
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            if (g_strcmp0(gst_sdp_media_get_attribute(media, a)->key, "bundle-only") == 0) {
                gst_sdp_media_remove_attribute(media, a);
                // A bundle-only section has port 0, which by itself means a refused stream. Port 9
                // is the customary placeholder when the real addresses are in the candidates.
                gst_sdp_media_set_port_info(media, 9, 1);
                // Removal shifts the later attributes, so the scan ends here instead of going on
                // with a stale index.
                break;
            }
        }
    }
    gchar *text = gst_sdp_message_as_text(sdp);
    std::string result = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return result;
}

std::string BareWebrtc::offer()
{
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription *offer = nullptr;
    const GstStructure *reply = gst_promise_get_reply(promise);
    // Copies the offer out of the reply, which belongs to the promise; the promise may be released
    // only after this.
    if (reply)
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (!offer)
        return {};
    // Setting the local description is what starts ICE gathering, so it must be done before
    // localDescription() waits for it.
    GstPromise *set = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "set-local-description", offer, set);
    gst_promise_wait(set);
    gst_promise_unref(set);
    gst_webrtc_session_description_free(offer);
    // Returns the description read back from webrtcbin, not `offer`, which was made before any
    // candidate was gathered.
    return localDescription();
}

std::string BareWebrtc::answer(const std::string &offer)
{
    // The remote offer has to be applied first, as create-answer builds its answer from it.
    if (!setDescription("set-remote-description", GST_WEBRTC_SDP_TYPE_OFFER, offer))
        return {};
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription *answer = nullptr;
    const GstStructure *reply = gst_promise_get_reply(promise);
    if (reply)
        gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    gst_promise_unref(promise);
    if (!answer)
        return {};
    GstPromise *set = gst_promise_new();
    // Starts the gathering for the answer, as in offer().
    g_signal_emit_by_name(m_webrtc, "set-local-description", answer, set);
    gst_promise_wait(set);
    gst_promise_unref(set);
    gst_webrtc_session_description_free(answer);
    return localDescription();
}

// Completes a publisher's exchange and is meant to follow offer(), whose local description the
// answer replies to.
bool BareWebrtc::accept(const std::string &answer)
{
    return setDescription("set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, answer);
}
