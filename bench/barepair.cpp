/*
 * Measures two WebRTC peers that talk through one Janus videoroom. Both publish first, then each
 * subscribes to the other's feed, and the codes read from decoded frames become latencies. The
 * frame callbacks run on GStreamer's threads, so they share the latency list with the measuring
 * thread under a mutex. After a warm-up the list is emptied and refilled for the sample time,
 * while CPU time is taken over the same span.
 */
#include "barepair.h"

#include "barewebrtc.h"
#include "janussignal.h"
#include "mediaclock.h"
#include "mediastats.h"

#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// A double because QJsonValue stores it as a JSON number; both join requests and the room's
// creation must use the same one.
constexpr double Room = 4242;

using MediaStats::cpuSeconds;
using MediaStats::percentile;

QJsonObject description(const char *type, const std::string &sdp)
{
    return {{"type", QLatin1String(type)}, {"sdp", QString::fromStdString(sdp)}};
}

struct Peer
{
    std::unique_ptr<BareWebrtc> publisher;
    std::unique_ptr<BareWebrtc> player;
};

// Joins the room and sends the offer in one request, then applies the answer Janus returns. False
// when there is no handle, no offer or no answer within 10 seconds.
bool publish(JanusSignal &janus, Peer &peer, double feed)
{
    const qint64 handle = janus.attach();
    peer.publisher = std::make_unique<BareWebrtc>(BareWebrtc::Role::Publish);
    peer.publisher->stamp = &MediaClock::code;
    const std::string offer = peer.publisher->offer();
    if (!handle || offer.empty())
        return false;
    janus.message(handle,
                  {{"request", "joinandconfigure"}, {"ptype", "publisher"}, {"room", Room}, {"id", feed},
                   {"audio", true}, {"video", true}},
                  description("offer", offer));
    const QJsonObject answer = janus.awaitJsep(handle, 10000);
    return !answer.isEmpty() && peer.publisher->accept(answer.value(QLatin1String("sdp")).toString().toStdString());
}

// The roles are reversed here: Janus makes the offer for a subscriber, the player answers it, and
// "start" carries that answer back.
bool play(JanusSignal &janus, Peer &peer, double feed, const std::function<void(std::uint32_t)> &onCode)
{
    const qint64 handle = janus.attach();
    peer.player = std::make_unique<BareWebrtc>(BareWebrtc::Role::Play);
    // Set before the exchange, so that it is in place when the first frame is decoded.
    peer.player->onCode = onCode;
    if (!handle)
        return false;
    janus.message(handle, {{"request", "join"}, {"ptype", "subscriber"}, {"room", Room},
                           {"streams", QJsonArray{QJsonObject{{"feed", feed}}}}});
    const QJsonObject offer = janus.awaitJsep(handle, 10000);
    if (offer.isEmpty())
        return false;
    const std::string answer = peer.player->answer(offer.value(QLatin1String("sdp")).toString().toStdString());
    if (answer.empty())
        return false;
    janus.message(handle, {{"request", "start"}}, description("answer", answer));
    return true;
}

} // namespace

BarePair::Figures BarePair::measure(const QString &janusApiUrl, int sampleMs)
{
    Figures figures;
    JanusSignal janus(janusApiUrl);
    // Zero when either the session or the handle is missing. This handle only creates the room;
    // each publisher and player attaches its own.
    const qint64 control = janus.createSession() ? janus.attach() : 0;
    if (!control) {
        figures.error = QStringLiteral("no Janus session");
        return figures;
    }
    janus.message(control, {{"request", "create"}, {"room", Room}, {"publishers", 4}, {"audiocodec", "opus"},
                            {"videocodec", "vp8"}, {"permanent", false}});

    Peer peers[2];
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<int> firstFrames{0};
    for (Peer &peer : peers) {
        // The position in the array gives the feed: peers[0] publishes 1 and peers[1] publishes 2.
        if (!publish(janus, peer, double(&peer - peers + 1))) {
            figures.error = QStringLiteral("a bare publisher was refused");
            return figures;
        }
    }
    QTest::qWait(500);

    // Each plays the other's feed; the first subscription is timed.
    const auto subscribed = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        Peer &peer = peers[i];
        // Only the first player counts frames, as only its subscription is timed.
        std::atomic<int> *first = i == 0 ? &firstFrames : nullptr;
        const auto onCode = [&mutex, &latencies, first](std::uint32_t code) {
            if (first)
                ++*first;
            std::lock_guard<std::mutex> lock(mutex);
            latencies.push_back(MediaClock::elapsedMs(code));
        };
        // The peer at 0 plays feed 2 and the peer at 1 plays feed 1.
        if (!play(janus, peer, double(2 - i), onCode)) {
            figures.error = QStringLiteral("a bare subscription was refused");
            return figures;
        }
        if (i == 0) {
            // Waits here, before the second subscription starts, so that the second one's setup is
            // not part of the first frame's time.
            if (!QTest::qWaitFor([&firstFrames] { return firstFrames > 0; }, 10000)) {
                figures.error = QStringLiteral("no frame reached a bare player");
                return figures;
            }
            figures.firstFrameMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - subscribed).count();
        }
    }
    QTest::qWait(1000);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Drops the latencies of the start-up, so that the figures cover only the sample time.
        latencies.clear();
    }
    const double cpuBefore = cpuSeconds();
    QTest::qWait(sampleMs);
    // For example, 0.3 CPU seconds over a sampleMs of 2000 is 15 percent, which makes 7.5 for each
    // of the two peers.
    const double cpuPercent = (cpuSeconds() - cpuBefore) / (sampleMs / 1000.0) * 100;
    std::vector<double> samples;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied under the lock, since the players are still running and adding to the list.
        samples = latencies;
    }
    for (Peer &peer : peers) {
        peer.player.reset();
        peer.publisher.reset();
    }
    figures.measured = !samples.empty();
    figures.frames = int(samples.size());
    figures.latencyMedianMs = percentile(samples, 0.5);
    figures.latencyP95Ms = percentile(samples, 0.95);
    figures.cpuPerPeer = cpuPercent / 2;
    if (!figures.measured)
        figures.error = QStringLiteral("no stamped frame was read");
    return figures;
}
