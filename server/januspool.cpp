#include "januspool.h"

#include "servicelog.h"

namespace LumoClassroom {

JanusPool::JanusPool(const QList<QUrl> &servers, JanusRooms::Notify notify, QObject *parent)
    : QObject(parent)
{
    for (const QUrl &url : servers) {
        auto *rooms = new JanusRooms(url, notify, this);
        connect(rooms, &JanusRooms::down, this, &JanusPool::moveFromLostServers);
        connect(rooms, &JanusRooms::up, this, &JanusPool::moveFromLostServers);
        m_servers.push_back(rooms);
    }
}

JanusPool::~JanusPool() = default;

void JanusPool::start()
{
    for (JanusRooms *rooms : m_servers)
        rooms->start();
}

void JanusPool::publish(const QString &clientId, const std::string &userId, const std::string &roomId,
                        const QString &offer, JanusRooms::Reply reply)
{
    serverOf(roomId, clientId).publish(clientId, userId, roomId, offer, std::move(reply));
}

void JanusPool::play(const QString &clientId, const std::string &roomId, const std::string &userId,
                     JanusRooms::Reply reply)
{
    serverOf(roomId, clientId).play(clientId, roomId, userId, std::move(reply));
}

void JanusPool::playStart(const QString &clientId, const std::string &roomId, const std::string &userId,
                          const QString &answer, JanusRooms::Reply reply)
{
    serverOf(roomId, clientId).playStart(clientId, roomId, userId, answer, std::move(reply));
}

void JanusPool::memberLeft(const std::string &roomId, const QString &clientId)
{
    const auto pin = m_pins.find(roomId);
    if (pin == m_pins.end())
        return;
    m_servers[pin->second.server]->memberLeft(roomId, clientId);
    pin->second.members.remove(clientId);
    if (pin->second.members.isEmpty())
        m_pins.erase(pin);
}

void JanusPool::clear()
{
    for (JanusRooms *rooms : m_servers)
        rooms->clear();
    m_pins.clear();
}

JanusRooms &JanusPool::serverOf(const std::string &roomId, const QString &clientId)
{
    auto pin = m_pins.find(roomId);
    if (pin == m_pins.end()) {
        // Before any server serves (the service just started) the room
        // waits on the least loaded of all; it moves once one serves.
        std::size_t server = leastLoaded(true);
        if (server == m_servers.size())
            server = leastLoaded(false);
        pin = m_pins.emplace(roomId, Pin{server, {}}).first;
        qCInfo(lcClassroom).noquote() << "the media of" << QString::fromStdString(roomId) << "are on"
                                      << m_servers[server]->url().toString();
    }
    pin->second.members.insert(clientId);
    return *m_servers[pin->second.server];
}

std::size_t JanusPool::roomsOn(std::size_t server) const
{
    std::size_t count = 0;
    for (const auto &[roomId, pin] : m_pins)
        count += pin.server == server ? 1 : 0;
    return count;
}

// m_servers.size() when no server qualifies.
std::size_t JanusPool::leastLoaded(bool liveOnly) const
{
    std::size_t best = m_servers.size();
    std::size_t bestRooms = 0;
    for (std::size_t server = 0; server < m_servers.size(); ++server) {
        if (liveOnly && !m_servers[server]->isUp())
            continue;
        const std::size_t rooms = roomsOn(server);
        if (best == m_servers.size() || rooms < bestRooms) {
            best = server;
            bestRooms = rooms;
        }
    }
    return best;
}

void JanusPool::moveFromLostServers()
{
    for (auto &[roomId, pin] : m_pins) {
        if (m_servers[pin.server]->isUp())
            continue;
        const std::size_t target = leastLoaded(true);
        if (target == m_servers.size())
            return;
        qCWarning(lcClassroom).noquote() << "the media of" << QString::fromStdString(roomId) << "move from"
                                         << m_servers[pin.server]->url().toString() << "to"
                                         << m_servers[target]->url().toString();
        m_servers[pin.server]->forget(roomId);
        pin.server = target;
    }
}

} // namespace LumoClassroom
