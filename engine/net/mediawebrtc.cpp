#include "mediawebrtc.h"

#define GST_USE_UNSTABLE_API
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace rtc {
namespace net {

namespace {

constexpr auto GatheringTimeout = std::chrono::seconds(5);
const char CandidatesKey[] = "lumo-candidates";

// The local candidates as webrtcbin reported them: media line, attribute.
struct Candidates {
    std::mutex mutex;
    std::vector<std::pair<unsigned, std::string>> list;
};

void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    auto *candidates = static_cast<Candidates *>(data);
    std::lock_guard<std::mutex> lock(candidates->mutex);
    candidates->list.emplace_back(mline, candidate);
}

void deleteCandidates(gpointer data)
{
    delete static_cast<Candidates *>(data);
}

// Waits for a promise of webrtcbin; its reply, which may be null for a
// success, or null for a promise that was not answered (`replied` false).
const GstStructure *await(GstPromise *promise, bool *replied = nullptr)
{
    const bool answered = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    if (replied)
        *replied = answered;
    return answered ? gst_promise_get_reply(promise) : nullptr;
}

// The error of an answered promise, or that it was not answered.
std::string promiseError(GstPromise *promise, const char *what)
{
    bool replied = false;
    const GstStructure *reply = await(promise, &replied);
    if (!replied)
        return std::string(what) + ": no reply";
    GError *error = nullptr;
    if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr) && error) {
        std::string text = std::string(what) + ": " + error->message;
        g_error_free(error);
        return text;
    }
    return std::string();
}

// Adds the collected candidates that the description lacks, each to its
// media line.
void addCandidates(GstSDPMessage *sdp, Candidates &candidates)
{
    std::lock_guard<std::mutex> lock(candidates.mutex);
    for (const auto &[mline, candidate] : candidates.list) {
        if (mline >= gst_sdp_message_medias_len(sdp))
            continue;
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, mline));
        const std::string value = candidate.rfind("candidate:", 0) == 0 ? candidate.substr(10) : candidate;
        bool present = false;
        for (guint i = 0; i < gst_sdp_media_attributes_len(media) && !present; ++i) {
            const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(media, i);
            present = g_strcmp0(attribute->key, "candidate") == 0 && value == (attribute->value ? attribute->value : "");
        }
        if (!present)
            gst_sdp_media_add_attribute(media, "candidate", value.c_str());
    }
}

// webrtcbin offers every media line after the first as "bundle-only" on
// port 0, which the media server may read as refused: they are offered
// as ordinary lines of the bundle instead.
void unmarkBundleOnly(GstSDPMessage *sdp)
{
    for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
        auto *media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, i));
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            if (g_strcmp0(gst_sdp_media_get_attribute(media, a)->key, "bundle-only") != 0)
                continue;
            gst_sdp_media_remove_attribute(media, a);
            gst_sdp_media_set_port_info(media, 9, 1);
            break;
        }
    }
}

} // namespace

void prepareWebrtc(GstElement *webrtc, const std::string &address)
{
    auto *candidates = new Candidates;
    g_object_set_data_full(G_OBJECT(webrtc), CandidatesKey, candidates, deleteCandidates);
    g_signal_connect(webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), candidates);
    GObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice)
        return;
    // No UPnP port mapping: it would search the network for routers.
    GObject *agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        g_object_set(agent, "upnp", FALSE, nullptr);
        g_object_unref(agent);
    }
    g_object_set(ice, "ice-tcp", FALSE, nullptr);
    // A TURN relay for networks the media cannot cross directly, given as
    // turn://USER:PASSWORD@HOST:PORT; none by default.
    if (const char *turn = std::getenv("LUMO_TURN_SERVER"); turn && *turn)
        g_object_set(webrtc, "turn-server", turn, nullptr);
    if (!address.empty()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
    }
    g_object_unref(ice);
}

std::string describeLocal(GstElement *webrtc, bool offer, std::string *error)
{
    GstPromise *made = gst_promise_new();
    g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, made);
    GstWebRTCSessionDescription *description = nullptr;
    *error = promiseError(made, offer ? "create-offer" : "create-answer");
    const GstStructure *reply = gst_promise_get_reply(made);
    if (error->empty() && (!reply || !gst_structure_get(reply, offer ? "offer" : "answer",
                                                        GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr))) {
        *error = "no local description";
    }
    gst_promise_unref(made);
    if (!description)
        return std::string();

    GstPromise *set = gst_promise_new();
    g_signal_emit_by_name(webrtc, "set-local-description", description, set);
    *error = promiseError(set, "set-local-description");
    gst_promise_unref(set);
    gst_webrtc_session_description_free(description);
    if (!error->empty())
        return std::string();

    const auto deadline = std::chrono::steady_clock::now() + GatheringTimeout;
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    for (;;) {
        g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    GstWebRTCSessionDescription *local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    if (!local) {
        *error = "no local description";
        return std::string();
    }
    if (auto *candidates = static_cast<Candidates *>(g_object_get_data(G_OBJECT(webrtc), CandidatesKey)))
        addCandidates(local->sdp, *candidates);
    if (offer)
        unmarkBundleOnly(local->sdp);
    gchar *text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text ? text : "";
    g_free(text);
    gst_webrtc_session_description_free(local);
    return sdp;
}

bool setRemoteDescription(GstElement *webrtc, bool offer, const std::string &sdp, std::string *error)
{
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new(&message);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(sdp.data()), guint(sdp.size()), message)
        != GST_SDP_OK) {
        gst_sdp_message_free(message);
        *error = "unreadable session description";
        return false;
    }
    GstWebRTCSessionDescription *description =
        gst_webrtc_session_description_new(offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise *set = gst_promise_new();
    g_signal_emit_by_name(webrtc, "set-remote-description", description, set);
    *error = promiseError(set, "set-remote-description");
    gst_promise_unref(set);
    gst_webrtc_session_description_free(description);
    return error->empty();
}

namespace {

struct ByteSum {
    RtpBytes bytes;
};

gboolean addStats(GQuark, const GValue *value, gpointer data)
{
    if (!GST_VALUE_HOLDS_STRUCTURE(value))
        return TRUE;
    const GstStructure *stats = gst_value_get_structure(value);
    GstWebRTCStatsType type;
    if (!gst_structure_get_enum(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, reinterpret_cast<gint *>(&type)))
        return TRUE;
    auto *sum = static_cast<ByteSum *>(data);
    guint64 bytes = 0;
    if (type == GST_WEBRTC_STATS_OUTBOUND_RTP && gst_structure_get_uint64(stats, "bytes-sent", &bytes))
        sum->bytes.sent += bytes;
    else if (type == GST_WEBRTC_STATS_INBOUND_RTP && gst_structure_get_uint64(stats, "bytes-received", &bytes))
        sum->bytes.received += bytes;
    return TRUE;
}

} // namespace

RtpBytes rtpBytes(GstElement *webrtc)
{
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise);
    ByteSum sum;
    if (const GstStructure *stats = await(promise))
        gst_structure_foreach(stats, addStats, &sum);
    gst_promise_unref(promise);
    return sum.bytes;
}

namespace {

GstBusSyncReply passErrors(GstBus *, GstMessage *message, gpointer)
{
    return GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? GST_BUS_PASS : GST_BUS_DROP;
}

} // namespace

void keepBusErrors(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, passErrors, nullptr, nullptr);
    gst_object_unref(bus);
}

std::string takeBusError(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    std::string text;
    while (GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (text.empty()) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            text = error ? error->message : "pipeline error";
            if (error)
                g_error_free(error);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

} // namespace net
} // namespace rtc
