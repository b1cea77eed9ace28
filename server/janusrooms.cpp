#include "janusrooms.h"

#include "janusclient.h"
#include "servicelog.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace LumoClassroom {

namespace {

const char Unavailable[] = "media server unavailable";
constexpr int MaxPublishersPerRoom = 64;

QJsonObject failure(const QString &error)
{
    return QJsonObject{{"code", -1}, {"error", error}};
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QJsonObject description(const char *type, const QString &sdp)
{
    return QJsonObject{{"type", QLatin1String(type)}, {"sdp", sdp}};
}

} // namespace

JanusRooms::JanusRooms(const QUrl &janus, Notify notify, QObject *parent)
    : QObject(parent)
    , m_janus(new JanusClient(janus, this))
    , m_notify(std::move(notify))
    // Rooms left behind in a Janus that outlived an earlier service keep
    // their numbers; this service's start far from them.
    , m_nextRoomNumber(qint64(QRandomGenerator::system()->bounded(1u << 30)) << 12)
{
    connect(m_janus, &JanusClient::down, this, &JanusRooms::onDown);
    connect(m_janus, &JanusClient::up, this, &JanusRooms::onUp);
    connect(m_janus, &JanusClient::webrtcUp, this, &JanusRooms::onWebrtcUp);
}

JanusRooms::~JanusRooms() = default;

void JanusRooms::start()
{
    m_janus->start();
}

bool JanusRooms::isUp() const
{
    return m_janus->isUp();
}

QUrl JanusRooms::url() const
{
    return m_janus->url();
}

JanusRooms::Room *JanusRooms::findRoom(const std::string &roomId)
{
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// Rooms

void JanusRooms::withControl(std::function<void(const QString &error)> then)
{
    if (m_control != 0) {
        then(QString());
        return;
    }
    m_controlWaiting.push_back(std::move(then));
    if (m_controlWaiting.size() > 1)
        return;
    m_janus->attach([this](qint64 handle, const QString &error) {
        m_control = handle;
        std::vector<std::function<void(const QString &)>> waiting;
        waiting.swap(m_controlWaiting);
        for (const auto &next : waiting)
            next(error);
    });
}

void JanusRooms::ensureRoom(const std::string &roomId, std::function<void(const QString &error)> then)
{
    Room &room = m_rooms[roomId];
    if (room.created) {
        then(QString());
        return;
    }
    if (!m_janus->isUp()) {
        then(QLatin1String(Unavailable));
        return;
    }
    room.waiting.push_back(std::move(then));
    if (room.waiting.size() == 1)
        createRoom(roomId);
}

void JanusRooms::createRoom(const std::string &roomId)
{
    withControl([this, roomId](const QString &error) {
        Room *room = findRoom(roomId);
        if (!room)
            return;
        const auto finish = [this, roomId](const QString &error) {
            Room *room = findRoom(roomId);
            if (!room)
                return;
            room->created = error.isEmpty();
            std::vector<std::function<void(const QString &)>> waiting;
            waiting.swap(room->waiting);
            for (const auto &next : waiting)
                next(error);
        };
        if (!error.isEmpty()) {
            finish(error);
            return;
        }
        room->number = m_nextRoomNumber++;
        const QJsonObject create{{"request", "create"}, {"room", double(room->number)},
                                 {"description", qs(roomId)}, {"publishers", MaxPublishersPerRoom},
                                 {"audiocodec", "opus"}, {"videocodec", "vp8"}, {"permanent", false}};
        m_janus->message(m_control, create, QJsonObject(), [this, finish, roomId](const JanusReply &reply) {
            if (reply.ok())
                qCInfo(lcClassroom).noquote() << "media room made for" << qs(roomId) << "at" << url().toString();
            finish(reply.error);
        });
    });
}

// ---------------------------------------------------------------------------
// Publications

void JanusRooms::publish(const QString &clientId, const std::string &userId, const std::string &roomId,
                         const QString &offer, Reply reply)
{
    Room &room = m_rooms[roomId];
    if (room.publishers.count(clientId))
        endPublication(room, roomId, clientId);
    const quint64 attempt = ++m_attempts;
    Publisher &publisher = room.publishers[clientId];
    publisher = Publisher();
    publisher.userId = userId;
    publisher.attempt = attempt;
    // Each step finds the publication again: it may have ended meanwhile.
    const auto current = [this, roomId, clientId, attempt]() -> Publisher * {
        Room *room = findRoom(roomId);
        if (!room)
            return nullptr;
        const auto found = room->publishers.find(clientId);
        return found != room->publishers.end() && found->second.attempt == attempt ? &found->second : nullptr;
    };
    ensureRoom(roomId, [=](const QString &error) {
        if (!error.isEmpty() || !current()) {
            reply(failure(error.isEmpty() ? QStringLiteral("publication ended") : error));
            return;
        }
        m_janus->attach([=](qint64 handle, const QString &error) {
            Publisher *publisher = current();
            if (!error.isEmpty() || !publisher) {
                m_janus->detach(handle);
                reply(failure(error.isEmpty() ? QStringLiteral("publication ended") : error));
                return;
            }
            publisher->handle = handle;
            const QJsonObject join{{"request", "joinandconfigure"}, {"ptype", "publisher"},
                                   {"room", double(findRoom(roomId)->number)}, {"display", qs(userId)},
                                   {"audio", true}, {"video", true}};
            m_janus->message(handle, join, description("offer", offer), [=](const JanusReply &answer) {
                Publisher *publisher = current();
                const QString sdp = answer.jsep.value(QLatin1String("sdp")).toString();
                if (!publisher || !answer.ok() || sdp.isEmpty()) {
                    if (publisher)
                        publisher->handle = 0;
                    m_janus->detach(handle);
                    reply(failure(!answer.ok() ? answer.error : QStringLiteral("no answer from the media server")));
                    return;
                }
                publisher->feed = qint64(answer.data.value(QLatin1String("id")).toDouble());
                publisher->answered = true;
                reply(QJsonObject{{"roomId", qs(roomId)}, {"sdp", sdp}});
            });
        });
    });
}

void JanusRooms::onWebrtcUp(qint64 handle)
{
    for (auto &[roomId, room] : m_rooms) {
        for (auto &[clientId, publisher] : room.publishers) {
            if (publisher.handle != handle || !publisher.answered || publisher.live)
                continue;
            publisher.live = true;
            const std::string id = roomId;
            const QString client = clientId;
            onPublished(id, client);
            return;
        }
    }
}

// The new stream is announced to the room, and the room's streams to it.
void JanusRooms::onPublished(const std::string &roomId, const QString &clientId)
{
    Room *room = findRoom(roomId);
    if (!room)
        return;
    // Publishers not live yet hear of it once they are, each stream once.
    const Publisher &fresh = room->publishers[clientId];
    for (const auto &[other, publisher] : room->publishers) {
        if (other == clientId || !publisher.live)
            continue;
        m_notify(other, QStringLiteral("streamIn"), QJsonObject{{"roomId", qs(roomId)}, {"userId", qs(fresh.userId)}});
        m_notify(clientId, QStringLiteral("streamIn"),
                 QJsonObject{{"roomId", qs(roomId)}, {"userId", qs(publisher.userId)}});
    }
}

void JanusRooms::endPublication(Room &room, const std::string &roomId, const QString &clientId)
{
    const auto found = room.publishers.find(clientId);
    if (found == room.publishers.end())
        return;
    const Publisher ended = found->second;
    m_janus->detach(ended.handle);
    for (auto it = room.subscriptions.begin(); it != room.subscriptions.end();) {
        if (it->first.second == ended.userId && it->first.first != clientId) {
            m_janus->detach(it->second);
            it = room.subscriptions.erase(it);
        } else {
            ++it;
        }
    }
    if (!ended.live)
        return;
    found->second.live = false;
    for (const auto &[other, publisher] : room.publishers) {
        if (other != clientId)
            m_notify(other, QStringLiteral("streamOut"), QJsonObject{{"roomId", qs(roomId)}, {"userId", qs(ended.userId)}});
    }
}

void JanusRooms::memberLeft(const std::string &roomId, const QString &clientId)
{
    Room *room = findRoom(roomId);
    if (!room)
        return;
    endPublication(*room, roomId, clientId);
    room->publishers.erase(clientId);
    for (auto it = room->subscriptions.begin(); it != room->subscriptions.end();) {
        if (it->first.first == clientId) {
            m_janus->detach(it->second);
            it = room->subscriptions.erase(it);
        } else {
            ++it;
        }
    }
    if (!room->publishers.empty())
        return;
    if (room->created && m_control != 0)
        m_janus->message(m_control, QJsonObject{{"request", "destroy"}, {"room", double(room->number)}}, QJsonObject(),
                         [](const JanusReply &) {});
    const std::vector<std::function<void(const QString &)>> waiting = std::move(room->waiting);
    m_rooms.erase(roomId);
    for (const auto &next : waiting)
        next(QStringLiteral("room ended"));
}

void JanusRooms::clear()
{
    for (auto &[roomId, room] : m_rooms) {
        for (const auto &[clientId, publisher] : room.publishers)
            m_janus->detach(publisher.handle);
        for (const auto &[key, handle] : room.subscriptions)
            m_janus->detach(handle);
    }
    const std::map<std::string, Room> rooms = std::move(m_rooms);
    m_rooms.clear();
    for (const auto &[roomId, room] : rooms) {
        for (const auto &next : room.waiting)
            next(QStringLiteral("room ended"));
    }
}

void JanusRooms::forget(const std::string &roomId)
{
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end())
        return;
    for (const auto &[clientId, publisher] : found->second.publishers)
        m_janus->detach(publisher.handle);
    for (const auto &[key, handle] : found->second.subscriptions)
        m_janus->detach(handle);
    const std::vector<std::function<void(const QString &)>> waiting = std::move(found->second.waiting);
    m_rooms.erase(found);
    for (const auto &next : waiting)
        next(QLatin1String(Unavailable));
}

// ---------------------------------------------------------------------------
// Subscriptions

void JanusRooms::play(const QString &clientId, const std::string &roomId, const std::string &userId, Reply reply)
{
    Room *room = findRoom(roomId);
    const auto publisher = !room ? std::map<QString, Publisher>::iterator()
                                 : std::find_if(room->publishers.begin(), room->publishers.end(),
                                                [&](const auto &entry) { return entry.second.userId == userId; });
    if (!room || publisher == room->publishers.end() || !publisher->second.live) {
        reply(failure(m_janus->isUp() ? QStringLiteral("no such stream") : QLatin1String(Unavailable)));
        return;
    }
    const SubscriptionKey key{clientId, userId};
    const auto earlier = room->subscriptions.find(key);
    if (earlier != room->subscriptions.end()) {
        m_janus->detach(earlier->second);
        room->subscriptions.erase(earlier);
    }
    const qint64 feed = publisher->second.feed;
    const qint64 number = room->number;
    m_janus->attach([=](qint64 handle, const QString &error) {
        Room *room = findRoom(roomId);
        if (!error.isEmpty() || !room || room->number != number) {
            m_janus->detach(handle);
            reply(failure(error.isEmpty() ? QStringLiteral("no such stream") : error));
            return;
        }
        m_janus->detach(room->subscriptions[key]);
        room->subscriptions[key] = handle;
        const QJsonObject join{{"request", "join"}, {"ptype", "subscriber"}, {"room", double(number)},
                               {"streams", QJsonArray{QJsonObject{{"feed", double(feed)}}}}};
        m_janus->message(handle, join, QJsonObject(), [=](const JanusReply &offer) {
            const QString sdp = offer.jsep.value(QLatin1String("sdp")).toString();
            if (!offer.ok() || sdp.isEmpty()) {
                reply(failure(!offer.ok() ? offer.error : QStringLiteral("no offer from the media server")));
                return;
            }
            reply(QJsonObject{{"roomId", qs(roomId)}, {"userId", qs(userId)}, {"sdp", sdp}});
        });
    });
}

void JanusRooms::playStart(const QString &clientId, const std::string &roomId, const std::string &userId,
                           const QString &answer, Reply reply)
{
    Room *room = findRoom(roomId);
    const auto subscription = room ? room->subscriptions.find({clientId, userId})
                                   : std::map<SubscriptionKey, qint64>::iterator();
    if (!room || subscription == room->subscriptions.end()) {
        reply(failure(QStringLiteral("no such subscription")));
        return;
    }
    m_janus->message(subscription->second, QJsonObject{{"request", "start"}}, description("answer", answer),
                     [=](const JanusReply &started) {
                         if (!started.ok()) {
                             reply(failure(started.error));
                             return;
                         }
                         reply(QJsonObject{{"roomId", qs(roomId)}, {"userId", qs(userId)}});
                     });
}

// ---------------------------------------------------------------------------
// The media server's losses

void JanusRooms::onDown()
{
    m_control = 0;
    for (auto &[roomId, room] : m_rooms) {
        room.created = false;
        room.subscriptions.clear();
        for (auto &[clientId, publisher] : room.publishers) {
            publisher.handle = 0;
            publisher.feed = 0;
            publisher.answered = false;
            publisher.live = false;
            m_notify(clientId, QStringLiteral("mediaLost"), QJsonObject{{"roomId", qs(roomId)}});
        }
    }
    Q_EMIT down();
}

// The rooms are made again; the engines publish again by themselves.
void JanusRooms::onUp()
{
    for (auto &[roomId, room] : m_rooms) {
        if (!room.created && !room.publishers.empty())
            ensureRoom(roomId, [](const QString &) {});
    }
    Q_EMIT up();
}

} // namespace LumoClassroom
