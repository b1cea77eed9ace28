// The networked engine's media on GStreamer's webrtcbin, through the
// classroom service's Janus rooms.

#include "netmedia.h"

#include "mediacapture.h"
#include "mediagate.h"
#include "mediaplayer.h"
#include "mediapublisher.h"
#include "mediaworker.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <vector>

namespace rtc {
namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// A stream that shows no frame for this long is lost (a media server that
// went away leaves webrtcbin silent for far longer).
constexpr auto NoMediaTimeout = std::chrono::seconds(3);
// Counted from the failure; the first tick at or after that moment makes the new attempt.
constexpr auto RetryDelay = std::chrono::seconds(1);
// Sound and picture travel together, so results are reported for both at once.
constexpr MediaType Streams = MEDIA_TYPE_AUDIO_VIDEO;
const char MediaLost[] = "media server lost";

// An answer without a numeric code counts as failed: {"code": 0} succeeds, while {} gives -1 and
// does not.
bool succeeded(const QJsonObject &answer)
{
    return answer.value(QLatin1String("code")).toInt(-1) == 0;
}

std::string errorOf(const QJsonObject &answer)
{
    return answer.value(QLatin1String("error")).toString().toStdString();
}

// A missing key or a value that is no string gives an empty string.
std::string textOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().toStdString();
}

// How the SDK is told to try again: network and timeout for the link,
// server for everything the service or the media server refused.
RtcMediaCallback::MEDIAERRORCODE codeOf(const std::string &error)
{
    if (error == "network")
        return RtcMediaCallback::MEDIA_ERROR_NETWORK;
    if (error == "timeout")
        return RtcMediaCallback::MEDIA_ERROR_TIMEOUT;
    return RtcMediaCallback::MEDIA_ERROR_SERVER;
}

// Turns a growing byte count into a rate and stores the count for the next call. From 1000 to
// 126000 bytes in one second is 125000 * 8 = 1000000 bits per second. A count below the previous
// one means that counting began anew, so all of it is taken as new. No elapsed time gives 0
// instead of a division by zero.
long bitsPerSecond(std::uint64_t now, std::uint64_t &before, double seconds)
{
    const std::uint64_t delta = now >= before ? now - before : now;
    before = now;
    return seconds > 0 ? long(double(delta) * 8 / seconds) : 0;
}

// The check runs once per process and its result is kept, a failure included: a plugin installed
// later is not noticed until a restart.
bool gstreamerReady()
{
    static const bool ready = [] {
        GError *error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            qWarning("lumo-net: GStreamer does not start: %s; no media", error ? error->message : "?");
            if (error)
                g_error_free(error);
            return false;
        }
        // webrtcbin can exist without the ICE elements it depends on, so nicesrc is looked up by
        // itself. Checking here gives one clear message instead of a pipeline failure in every
        // attempt.
        for (const char *element : {"webrtcbin", "vp8enc", "vp8dec", "opusenc", "opusdec", "nicesrc"}) {
            GstElementFactory *factory = gst_element_factory_find(element);
            if (!factory) {
                qWarning("lumo-net: the GStreamer element %s is missing; no media", element);
                return false;
            }
            gst_object_unref(factory);
        }
        return true;
    }();
    return ready;
}

// Publishes the local capture in the joined rooms and plays the streams announced there. Calls
// from the engine and answers from the service become tasks of one worker, which owns m_rooms and
// m_capture. A publication goes from startPublish to onPublishAnswer, a play from startPlay
// through onPlayOffer to onPlayStarted; a failed one waits for tick() to start it again. Results
// reach the callback through the deliverer's queue, frames through m_gate without that queue.
class GstMedia final : public NetMedia
{
public:
    GstMedia(Deliverer &deliverer, Requester requester, std::string iceAddress)
        : m_deliverer(deliverer)
        , m_requester(std::move(requester))
        , m_iceAddress(std::move(iceAddress))
    {
    }

    ~GstMedia() override { shutdown(); }

    void setCallback(RtcMediaCallback *callback) override { m_gate.setCallback(callback); }

    void shutdown() override
    {
        // The destructor calls this as well, so an explicit shutdown before it must not run the
        // steps twice.
        std::call_once(m_shutDown, [this] {
            MediaWorker *worker = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_workerMutex);
                // From here post() refuses tasks, so no worker can be created after this one was
                // looked up.
                m_shutting = true;
                worker = m_worker.get();
            }
            if (worker) {
                // Posted to the worker directly, because post() already refuses. The mutex is free
                // by now: a task still running may call post() itself and would otherwise block
                // while stop() waits for it.
                worker->post([this] { endAll(); });
                worker->stop();
            }
            m_gate.setCallback(nullptr);
        });
    }

    void joined(const std::string &roomId) override
    {
        // The one call that may create the worker. Tasks that come before any join are dropped, as
        // there is no room yet for them to act on.
        post([this, roomId] { onJoined(roomId); }, true);
    }
    void left(const std::string &roomId) override { post([this, roomId] { endRoom(roomId); }); }
    void leaveAll() override { post([this] { endAll(); }); }

    // Picks out the three media events and ignores other names. The ids are copied into the task,
    // since the event may be gone when the worker runs it.
    void onEvent(const QString &name, const QJsonObject &event) override
    {
        const std::string roomId = textOf(event, "roomId");
        const std::string userId = textOf(event, "userId");
        if (name == QLatin1String("streamIn"))
            post([this, roomId, userId] { onStreamIn(roomId, userId); });
        else if (name == QLatin1String("streamOut"))
            post([this, roomId, userId] { onStreamOut(roomId, userId); });
        else if (name == QLatin1String("mediaLost"))
            post([this, roomId] { onMediaLost(roomId); });
    }

    // Takes a picture on the caller's thread, without a detour through the worker. A room that has
    // no publisher at the moment, such as one waiting for a retry, loses the picture silently.
    void push(const unsigned char *data, int len, int width, int height, const std::string &roomId) override
    {
        std::shared_ptr<MediaPublisher> publisher;
        {
            std::lock_guard<std::mutex> lock(m_targetsMutex);
            const auto found = m_targets.find(roomId);
            if (found == m_targets.end())
                return;
            // The shared copy keeps the publisher alive through pushVideo even if the worker drops
            // it meanwhile, and lets the push run without holding m_targetsMutex.
            publisher = found->second;
        }
        publisher->pushVideo(data, len, width, height);
    }

private:
    // One room's outgoing stream. busy means that an offer is being made or awaits its answer,
    // live that the answer was accepted. With neither set, tick() starts it again once retryAt has
    // passed.
    struct Publication {
        std::shared_ptr<MediaPublisher> publisher;
        // Number of the latest start; an answer to an earlier one carries a different number and
        // is ignored.
        std::uint64_t attempt = 0;
        bool live = false;
        bool busy = false;
        bool failureReported = false;
        // max() stands for no retry planned, since no clock reading gets that far.
        Clock::time_point retryAt = Clock::time_point::max();
        // Byte count at the last report, from which the next bandwidth figure is taken.
        std::uint64_t sent = 0;
    };
    // One user's incoming stream, with the same flags as a publication. The player has a single
    // owner because, unlike a publisher, it is not handed to the threads that push frames.
    struct Playback {
        std::unique_ptr<MediaPlayer> player;
        std::uint64_t attempt = 0;
        bool live = false;
        bool busy = false;
        bool failureReported = false;
        Clock::time_point retryAt = Clock::time_point::max();
        std::uint64_t received = 0;
    };
    struct Room {
        Publication publication;
        std::map<std::string, Playback> streams;
    };

    // For results and figures, which must keep their order. The task runs later on another thread,
    // so it has to capture by value.
    void deliver(Deliverer::Task task) { m_deliverer.post(std::move(task)); }

    // The worker, and GStreamer, start with the first room that has media:
    // an engine without media costs no thread.
    void post(MediaWorker::Task task, bool starts = false)
    {
        // Held until the task is posted, so that shutdown() cannot stop the worker between the
        // check and the post.
        std::lock_guard<std::mutex> lock(m_workerMutex);
        if (m_shutting)
            return;
        if (!m_worker) {
            if (!starts)
                return;
            m_worker = std::make_unique<MediaWorker>([this] { tick(); });
        }
        m_worker->post(std::move(task));
    }

    // The pointer stays valid while other rooms come and go, as map nodes do not move, but not
    // past endRoom for this room.
    Room *findRoom(const std::string &roomId)
    {
        const auto found = m_rooms.find(roomId);
        return found == m_rooms.end() ? nullptr : &found->second;
    }

    // -----------------------------------------------------------------------
    // Rooms and the capture

    void onJoined(const std::string &roomId)
    {
        if (!gstreamerReady()) {
            deliver([roomId](RtcMediaCallback &cb) {
                cb.onPublishResult(false, "no media: GStreamer's WebRTC elements are missing", roomId, 0, Streams,
                                   RtcMediaCallback::MEDIA_ERROR_DEVICE);
            });
            return;
        }
        // Joined again (after the service was lost): everything starts anew.
        endRoom(roomId);
        // Entered before the capture is tried: if that fails, the room is still known and its
        // streams can be played.
        m_rooms[roomId];
        if (!ensureCapture(roomId))
            return;
        startPublish(roomId);
    }

    // One capture serves all rooms; the first room starts it and endRoom stops it with the last.
    bool ensureCapture(const std::string &roomId)
    {
        if (m_capture)
            return true;
        std::string error;
        m_capture = MediaCapture::start([this](unsigned char *data, int len, int width, int height) {
            localVideo(data, len, width, height);
        }, [this](unsigned char *data, int len) { localAudio(data, len); }, &error);
        if (m_capture)
            return true;
        deliver([roomId, error](RtcMediaCallback &cb) {
            cb.onPublishResult(false, error, roomId, 0, Streams, RtcMediaCallback::MEDIA_ERROR_DEVICE);
        });
        return false;
    }

    // The capture's frames: shown locally and, through the SDK's push,
    // published in every room.
    void localVideo(unsigned char *data, int len, int width, int height)
    {
        // The names are copied so that the callback runs without m_targetsMutex. It may call
        // push() with the picture, which locks the same mutex and would deadlock here.
        std::vector<std::string> rooms;
        {
            std::lock_guard<std::mutex> lock(m_targetsMutex);
            for (const auto &[roomId, publisher] : m_targets)
                rooms.push_back(roomId);
        }
        // The lambda borrows the frame and the list by reference, so it has to run before deliver
        // returns. With two published rooms the picture is shown once as the camera's and once for
        // each room.
        m_gate.deliver([&](RtcMediaCallback &cb) {
            cb.onLocalCameraYuv(0, data, len, width, height);
            for (const std::string &roomId : rooms)
                cb.onLocalYuv(roomId, 0, data, len, width, height);
        });
    }

    // Sound goes to the publishers directly, whereas pictures wait for the SDK's push. With two
    // rooms, pushAudio runs twice and localAudioFrame once.
    void localAudio(unsigned char *data, int len)
    {
        std::vector<std::shared_ptr<MediaPublisher>> publishers;
        {
            std::lock_guard<std::mutex> lock(m_targetsMutex);
            for (const auto &[roomId, publisher] : m_targets)
                publishers.push_back(publisher);
        }
        for (const auto &publisher : publishers)
            publisher->pushAudio(data, len);
        m_gate.deliver([&](RtcMediaCallback &cb) { cb.localAudioFrame(data, len, AudioChannels, AudioRate); });
    }

    // Does nothing for an unknown room beyond stopping a capture that no room needs. No callback
    // tells of the end of the room's streams.
    void endRoom(const std::string &roomId)
    {
        const auto found = m_rooms.find(roomId);
        if (found != m_rooms.end()) {
            dropPublisher(roomId, found->second.publication);
            // Destroys the room's players too. roomId may refer to the key of this very entry, as
            // it does when endAll calls, so it must not be used after this line.
            m_rooms.erase(found);
        }
        if (m_rooms.empty())
            m_capture.reset();
    }

    void endAll()
    {
        // endRoom erases the entry, so the loop takes the first one anew instead of advancing an
        // iterator.
        while (!m_rooms.empty())
            endRoom(m_rooms.begin()->first);
        m_capture.reset();
    }

    // -----------------------------------------------------------------------
    // Publication

    void dropPublisher(const std::string &roomId, Publication &publication)
    {
        {
            std::lock_guard<std::mutex> lock(m_targetsMutex);
            // Taken out of m_targets first, so no other thread can pick the publisher up again.
            // One that already holds a copy finishes its push, and the publisher goes with the
            // last copy.
            m_targets.erase(roomId);
        }
        publication.publisher.reset();
        publication.live = false;
        // The next publisher counts its bytes from zero.
        publication.sent = 0;
    }

    // Makes a fresh publisher and sends its offer to the service. It serves first attempts and
    // retries alike, so whatever is left of the previous attempt is dropped first.
    void startPublish(const std::string &roomId)
    {
        Publication &publication = m_rooms[roomId].publication;
        dropPublisher(roomId, publication);
        const std::uint64_t attempt = ++m_attempts;
        publication.attempt = attempt;
        // Keeps tick() from starting a second attempt while this one is under way; an accepted
        // answer or a failure clears it.
        publication.busy = true;
        publication.retryAt = Clock::time_point::max();
        std::string error;
        std::unique_ptr<MediaPublisher> made = MediaPublisher::create(m_iceAddress, &error);
        if (!made) {
            publishFailed(roomId, error, RtcMediaCallback::MEDIA_ERROR_DEVICE);
            return;
        }
        publication.publisher = std::move(made);
        {
            std::lock_guard<std::mutex> lock(m_targetsMutex);
            // Entered before the offer is made, so frames already flow to the publisher while the
            // answer is awaited. A failure takes it out again through dropPublisher.
            m_targets[roomId] = publication.publisher;
        }
        const std::string offer = publication.publisher->offer(&error);
        if (offer.empty()) {
            publishFailed(roomId, error, RtcMediaCallback::MEDIA_ERROR_DEVICE);
            return;
        }
        const QJsonObject body{{"roomId", QString::fromStdString(roomId)}, {"sdp", QString::fromStdString(offer)}};
        // The answer is posted back to the worker, since m_rooms has no lock of its own. Room and
        // attempt travel with it, because the room may have ended or started anew by then.
        m_requester(QStringLiteral("publish"), body, [this, roomId, attempt](const QJsonObject &answer) {
            post([this, roomId, attempt, answer] { onPublishAnswer(roomId, attempt, answer); });
        });
    }

    void onPublishAnswer(const std::string &roomId, std::uint64_t attempt, const QJsonObject &answer)
    {
        Room *room = findRoom(roomId);
        // The attempt number rejects answers to earlier starts. The publisher test catches an
        // attempt that failed while its answer was on the way, as when the media server was lost:
        // its number is still the latest one.
        if (!room || room->publication.attempt != attempt || !room->publication.publisher)
            return;
        Publication &publication = room->publication;
        std::string error = errorOf(answer);
        if (!succeeded(answer)) {
            publishFailed(roomId, error, codeOf(error));
            return;
        }
        if (!publication.publisher->accept(textOf(answer, "sdp"), &error)) {
            publishFailed(roomId, error, RtcMediaCallback::MEDIA_ERROR_SERVER);
            return;
        }
        publication.live = true;
        publication.busy = false;
        // Cleared on success, so the next failure is reported again.
        publication.failureReported = false;
        deliver([roomId](RtcMediaCallback &cb) {
            cb.onPublishResult(true, std::string(), roomId, 0, Streams, RtcMediaCallback::MEDIA_ERROR_NONE);
        });
    }

    // Reported once until a publication succeeds again; tried again meanwhile.
    void publishFailed(const std::string &roomId, const std::string &error, RtcMediaCallback::MEDIAERRORCODE code)
    {
        Publication &publication = m_rooms[roomId].publication;
        dropPublisher(roomId, publication);
        publication.busy = false;
        publication.retryAt = Clock::now() + RetryDelay;
        // Three failures followed by a success thus give the callback one false result and one
        // true.
        if (publication.failureReported)
            return;
        publication.failureReported = true;
        deliver([roomId, error, code](RtcMediaCallback &cb) {
            cb.onPublishResult(false, error, roomId, 0, Streams, code);
        });
    }

    // -----------------------------------------------------------------------
    // Playing

    Playback *findPlayback(const std::string &roomId, const std::string &userId, std::uint64_t attempt)
    {
        Room *room = findRoom(roomId);
        // The empty iterator merely gives both branches a type; it is never compared, because a
        // missing room ends the test first.
        const auto found = room ? room->streams.find(userId) : std::map<std::string, Playback>::iterator();
        if (!room || found == room->streams.end() || found->second.attempt != attempt)
            return nullptr;
        return &found->second;
    }

    // The stream is announced once, at its first event. A repeated streamIn for a known user
    // restarts the play without a second onStreamCreate.
    void onStreamIn(const std::string &roomId, const std::string &userId)
    {
        Room *room = findRoom(roomId);
        if (!room)
            return;
        if (!room->streams.count(userId)) {
            room->streams[userId];
            deliver([roomId, userId](RtcMediaCallback &cb) { cb.onStreamCreate(roomId, userId, 0, Streams); });
        }
        startPlay(roomId, userId);
    }

    void onStreamOut(const std::string &roomId, const std::string &userId)
    {
        Room *room = findRoom(roomId);
        const auto found = room ? room->streams.find(userId) : std::map<std::string, Playback>::iterator();
        if (!room || found == room->streams.end())
            return;
        // Read before the erase destroys the entry. A stream that was not playing gets no stop
        // result, just the news that it is gone.
        const bool played = found->second.live;
        room->streams.erase(found);
        deliver([roomId, userId, played](RtcMediaCallback &cb) {
            cb.onStreamDestory(roomId, userId, 0, Streams);
            if (played)
                cb.onStopPlayResult(true, std::string(), roomId, userId, 0, Streams);
        });
    }

    // Asks the service for an offer; here the media server offers and this side answers, the
    // reverse of publishing. The old player goes first, and the new attempt number makes late
    // answers to it stale.
    void startPlay(const std::string &roomId, const std::string &userId)
    {
        Playback &playback = m_rooms[roomId].streams[userId];
        playback.player.reset();
        playback.live = false;
        playback.received = 0;
        const std::uint64_t attempt = ++m_attempts;
        playback.attempt = attempt;
        playback.busy = true;
        playback.retryAt = Clock::time_point::max();
        const QJsonObject body{{"roomId", QString::fromStdString(roomId)}, {"userId", QString::fromStdString(userId)}};
        m_requester(QStringLiteral("play"), body, [this, roomId, userId, attempt](const QJsonObject &answer) {
            post([this, roomId, userId, attempt, answer] { onPlayOffer(roomId, userId, attempt, answer); });
        });
    }

    void onPlayOffer(const std::string &roomId, const std::string &userId, std::uint64_t attempt,
                     const QJsonObject &offer)
    {
        // Null when the stream has gone or was started again since the request.
        Playback *playback = findPlayback(roomId, userId, attempt);
        if (!playback)
            return;
        std::string error = errorOf(offer);
        if (!succeeded(offer)) {
            playFailed(roomId, userId, error, codeOf(error));
            return;
        }
        // The player's frames go through the gate, not the deliverer's queue: the lambdas inside
        // borrow the frame data, which a delayed task would find gone.
        playback->player = MediaPlayer::create(
            m_iceAddress,
            [this, roomId, userId](unsigned char *data, int len, int width, int height) {
                m_gate.deliver([&](RtcMediaCallback &cb) {
                    cb.onRemoteYuv(roomId, userId, 0, MEDIA_TYPE_VIDEO, data, len, width, height);
                });
            },
            [this](unsigned char *data, int len, long long rtpTimeStamp) {
                m_gate.deliver([&](RtcMediaCallback &cb) {
                    cb.remoteAudioFrame(data, len, AudioChannels, AudioRate, rtpTimeStamp);
                });
            },
            &error);
        // Without a player, error still holds the reason from create, and the empty answer leads
        // into the same failure path as a refused offer.
        const std::string answer = playback->player ? playback->player->answer(textOf(offer, "sdp"), &error)
                                                    : std::string();
        if (answer.empty()) {
            playFailed(roomId, userId, error, RtcMediaCallback::MEDIA_ERROR_DEVICE);
            return;
        }
        const QJsonObject body{{"roomId", QString::fromStdString(roomId)}, {"userId", QString::fromStdString(userId)},
                               {"sdp", QString::fromStdString(answer)}};
        // The play counts as live when the service confirms this second request, not when the
        // answer is made.
        m_requester(QStringLiteral("playStart"), body, [this, roomId, userId, attempt](const QJsonObject &started) {
            post([this, roomId, userId, attempt, started] { onPlayStarted(roomId, userId, attempt, started); });
        });
    }

    void onPlayStarted(const std::string &roomId, const std::string &userId, std::uint64_t attempt,
                       const QJsonObject &started)
    {
        Playback *playback = findPlayback(roomId, userId, attempt);
        if (!playback)
            return;
        if (!succeeded(started)) {
            const std::string error = errorOf(started);
            playFailed(roomId, userId, error, codeOf(error));
            return;
        }
        playback->live = true;
        playback->busy = false;
        // A later loss is a new event for the callback and must be reported.
        playback->failureReported = false;
        deliver([roomId, userId](RtcMediaCallback &cb) {
            cb.onPlayResult(true, std::string(), roomId, userId, 0, Streams, RtcMediaCallback::MEDIA_ERROR_NONE);
        });
    }

    void playFailed(const std::string &roomId, const std::string &userId, const std::string &error,
                    RtcMediaCallback::MEDIAERRORCODE code)
    {
        Room *room = findRoom(roomId);
        const auto found = room ? room->streams.find(userId) : std::map<std::string, Playback>::iterator();
        // Fails quietly for a stream that has left: an entry created here would be retried for a
        // user who is gone.
        if (!room || found == room->streams.end())
            return;
        Playback &playback = found->second;
        playback.player.reset();
        playback.live = false;
        playback.busy = false;
        playback.retryAt = Clock::now() + RetryDelay;
        if (playback.failureReported)
            return;
        playback.failureReported = true;
        deliver([roomId, userId, error, code](RtcMediaCallback &cb) {
            cb.onPlayResult(false, error, roomId, userId, 0, Streams, code);
        });
    }

    // -----------------------------------------------------------------------
    // Losses, retries and figures

    void onMediaLost(const std::string &roomId)
    {
        Room *room = findRoom(roomId);
        if (!room)
            return;
        // A loss is reported even when an earlier failure already was, hence the reset here and
        // for the streams below.
        room->publication.failureReported = false;
        publishFailed(roomId, MediaLost, RtcMediaCallback::MEDIA_ERROR_SERVER);
        for (auto &[userId, playback] : room->streams) {
            playback.failureReported = false;
            // Changes the entry but does not erase it, so the loop over the map stays valid.
            playFailed(roomId, userId, MediaLost, RtcMediaCallback::MEDIA_ERROR_SERVER);
        }
    }

    // Looks for what is due, then acts on it. The ids are gathered first, so the walk over the
    // maps does not depend on what the starts and failures do to them.
    void tick()
    {
        const Clock::time_point now = Clock::now();
        std::vector<std::string> publishAgain;
        std::vector<std::pair<std::string, std::string>> playAgain;
        std::vector<std::pair<std::string, std::string>> silent;
        for (auto &[roomId, room] : m_rooms) {
            const Publication &publication = room.publication;
            if (!publication.live && !publication.busy && publication.retryAt <= now)
                publishAgain.push_back(roomId);
            for (auto &[userId, playback] : room.streams) {
                // A stream whose last frame came at 10 s is found silent by the first tick after
                // 13 s. playFailed then plans the retry a second later, so it is not restarted in
                // this same pass.
                if (playback.live && now - playback.player->lastFrame() > NoMediaTimeout)
                    silent.emplace_back(roomId, userId);
                else if (!playback.live && !playback.busy && playback.retryAt <= now)
                    playAgain.emplace_back(roomId, userId);
            }
        }
        for (const auto &[roomId, userId] : silent) {
            m_rooms[roomId].streams[userId].failureReported = false;
            playFailed(roomId, userId, "no media", RtcMediaCallback::MEDIA_ERROR_NETWORK);
        }
        for (const std::string &roomId : publishAgain)
            startPublish(roomId);
        for (const auto &[roomId, userId] : playAgain)
            startPlay(roomId, userId);
        // Reports on every second tick: the 2nd, 4th and so on.
        if (++m_ticks % 2 == 0)
            report(now);
    }

    // Once a second: the bandwidth of the streams and their loudness.
    void report(Clock::time_point now)
    {
        if (m_rooms.empty())
            return;
        // Measured rather than assumed to be one second, so a late tick does not inflate the
        // rates.
        const double seconds = std::chrono::duration<double>(now - m_lastReport).count();
        m_lastReport = now;
        long sent = 0;
        long received = 0;
        struct StreamFigures {
            std::string roomId;
            std::string userId;
            long bandwidth;
            unsigned level;
        };
        std::vector<StreamFigures> streams;
        for (auto &[roomId, room] : m_rooms) {
            if (room.publication.live)
                sent += bitsPerSecond(room.publication.publisher->bytes().sent, room.publication.sent, seconds);
            for (auto &[userId, playback] : room.streams) {
                if (!playback.live)
                    continue;
                const long bandwidth = bitsPerSecond(playback.player->bytes().received, playback.received, seconds);
                received += bandwidth;
                // The figures are copied out, because the delivery runs on another thread while
                // the worker may already be changing the rooms.
                streams.push_back({roomId, userId, bandwidth, playback.player->takeLevel()});
            }
        }
        const unsigned local = m_capture ? m_capture->takeLevel() : 0;
        deliver([sent, received, local, streams](RtcMediaCallback &cb) {
            cb.onBandwidth(sent, received);
            cb.onLocalVolumeLevel(local);
            for (const StreamFigures &stream : streams) {
                cb.onStreamBandwidth(stream.roomId, stream.userId, 0, stream.bandwidth);
                cb.onRemoteVolumeLevel(stream.roomId, stream.userId, 0, stream.level);
            }
        });
    }

    // Held by reference, so the deliverer has to outlive this object.
    Deliverer &m_deliverer;
    const Requester m_requester;
    const std::string m_iceAddress;
    MediaGate m_gate;
    std::once_flag m_shutDown;

    // The worker's own state.
    std::map<std::string, Room> m_rooms;
    std::unique_ptr<MediaCapture> m_capture;
    // One counter for all rooms and streams. A room left and joined again gets a higher number, so
    // an answer from its former life cannot match.
    std::uint64_t m_attempts = 0;
    std::uint64_t m_ticks = 0;
    Clock::time_point m_lastReport = Clock::now();

    // The published streams, by room, for the frames of the other threads.
    std::mutex m_targetsMutex;
    std::map<std::string, std::shared_ptr<MediaPublisher>> m_targets;

    // Guards m_shutting and the creation of the worker. It is separate from m_targetsMutex, so the
    // frame threads do not wait behind calls that post tasks.
    std::mutex m_workerMutex;
    bool m_shutting = false;
    // Last: its thread ends before the state above goes.
    std::unique_ptr<MediaWorker> m_worker;
};

} // namespace

// Cheap to call even where GStreamer is missing: that shows at the first join, as a failed publish
// result.
std::unique_ptr<NetMedia> createNetMedia(Deliverer &deliverer, NetMedia::Requester requester,
                                         const std::string &iceAddress)
{
    return std::make_unique<GstMedia>(deliverer, std::move(requester), iceAddress);
}

} // namespace net
} // namespace rtc
