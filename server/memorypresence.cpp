/*
 * Keeps sessions and rooms in two containers that point at each other by key: a session lists the
 * ids of its rooms, and a room lists its members with their client ids. putMember() and
 * removeMember() change both sides together, and closeSession() goes through removeMember() so
 * that no room keeps a member whose session is gone. A client needs an open session before it can
 * log in or join a room. A room comes into being with its first member and is erased with its
 * last, so the size of the room table is the number of occupied rooms.
 */
#include "memorypresence.h"

#include <algorithm>

namespace LumoClassroom {

bool MemoryPresence::reset()
{
    m_sessions.clear();
    m_rooms.clear();
    return true;
}

int MemoryPresence::sessionCount()
{
    return int(m_sessions.size());
}

bool MemoryPresence::hasSession(const QString &clientId)
{
    return m_sessions.contains(clientId);
}

// A client that is already known is closed first, which also takes it out of its rooms, and it
// skips the limit because it frees its own place. With maxClients 2 and A and B open, A may open
// again, while C gets TooManyClients.
PresenceStore::Admission MemoryPresence::openSession(const QString &clientId, int maxClients, qint64 connection)
{
    if (m_sessions.contains(clientId)) {
        closeSession(clientId);
    } else if (int(m_sessions.size()) >= maxClients) {
        return Admission::TooManyClients;
    }
    Session session;
    session.connection = connection;
    m_sessions.insert(clientId, session);
    return Admission::Admitted;
}

qint64 MemoryPresence::connectionOf(const QString &clientId)
{
    const auto session = m_sessions.constFind(clientId);
    return session == m_sessions.constEnd() ? -1 : session->connection;
}

void MemoryPresence::touch(const QString &clientId, qint64 now)
{
    const auto session = m_sessions.find(clientId);
    if (session != m_sessions.end())
        session->seen = now;
}

std::vector<QString> MemoryPresence::sessionsSilentSince(qint64 before)
{
    std::vector<QString> silent;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        // A session that was never touched still has 0 here, so it counts as silent for a positive
        // `before`. The comparison is strict: with `before` at 5000, a session seen at 4999 is
        // listed and one seen at 5000 is not.
        if (it->seen < before)
            silent.push_back(it.key());
    }
    return silent;
}

void MemoryPresence::closeSession(const QString &clientId)
{
    const auto session = m_sessions.find(clientId);
    if (session == m_sessions.end())
        return;
    // removeMember() erases from the session's own set, so the loop walks a copy; walking the
    // original would leave the iterator and the room id dangling.
    const std::set<std::string> rooms = session->rooms;
    for (const std::string &roomId : rooms)
        removeMember(roomId, clientId);
    m_sessions.remove(clientId);
}

// The pointer leads into the session table itself, so closing the session, clearing the login or
// inserting another session can invalidate it.
const PresenceStore::Login *MemoryPresence::loginOf(const QString &clientId)
{
    const auto session = m_sessions.find(clientId);
    return session == m_sessions.end() || !session->login ? nullptr : &*session->login;
}

bool MemoryPresence::setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number)
{
    const auto session = m_sessions.find(clientId);
    if (session == m_sessions.end())
        return false;
    session->login = Login{clientId, info, number};
    return true;
}

void MemoryPresence::clearLogin(const QString &clientId)
{
    const auto session = m_sessions.find(clientId);
    if (session != m_sessions.end())
        session->login.reset();
}

std::vector<PresenceStore::Login> MemoryPresence::loginsOfUser(const std::string &userId)
{
    std::vector<Login> logins;
    for (const Session &session : std::as_const(m_sessions)) {
        if (session.login && session.login->info.userId == userId)
            logins.push_back(*session.login);
    }
    // The hash has no useful order, so the order of logging in is restored from the numbers.
    std::sort(logins.begin(), logins.end(), [](const Login &a, const Login &b) { return a.number < b.number; });
    return logins;
}

QString MemoryPresence::clientOfLogin(const std::string &loginId)
{
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (it->login && it->login->info.loginId == loginId)
            return it.key();
    }
    return QString();
}

const std::vector<PresenceStore::Member> &MemoryPresence::members(const std::string &roomId)
{
    // An unknown room gets this shared empty list, so a lookup returns a valid reference without
    // creating the room.
    static const std::vector<Member> none;
    const auto room = m_rooms.find(roomId);
    return room == m_rooms.end() ? none : room->second.members;
}

PresenceStore::Member *MemoryPresence::findMember(const std::string &roomId, const QString &clientId)
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return nullptr;
    std::vector<Member> &members = room->second.members;
    const auto own =
        std::find_if(members.begin(), members.end(), [&clientId](const Member &m) { return m.clientId == clientId; });
    return own == members.end() ? nullptr : &*own;
}

const rtc::GroupUserInfo *MemoryPresence::member(const std::string &roomId, const QString &clientId)
{
    const Member *own = findMember(roomId, clientId);
    return own ? &own->info : nullptr;
}

std::vector<std::string> MemoryPresence::roomsOf(const QString &clientId)
{
    const auto session = m_sessions.find(clientId);
    if (session == m_sessions.end())
        return {};
    return std::vector<std::string>(session->rooms.begin(), session->rooms.end());
}

// Checks the limits before it changes anything, so a refused client leaves both tables as they
// were. Limits apply to what is new: maxRooms only when the room does not exist yet, maxMembers
// only when the client is not in it. In a full room with maxMembers 2, a member may put itself
// again, but a third client gets RoomFull.
PresenceStore::Admission MemoryPresence::putMember(const std::string &roomId, const QString &clientId, bool isGroup,
                                                   const rtc::GroupUserInfo &info, int maxRooms, int maxMembers)
{
    const auto session = m_sessions.find(clientId);
    if (session == m_sessions.end())
        return Admission::Failed;
    auto room = m_rooms.find(roomId);
    if (room == m_rooms.end()) {
        if (int(m_rooms.size()) >= maxRooms)
            return Admission::TooManyRooms;
        // Checked before the room is created; otherwise a limit of 0 would leave an empty room
        // behind.
        if (maxMembers < 1)
            return Admission::RoomFull;
        room = m_rooms.emplace(roomId, Room()).first;
    }
    // Updating in place keeps the member's position, and with it the order of joining.
    if (Member *own = findMember(roomId, clientId)) {
        own->info = info;
    } else {
        if (int(room->second.members.size()) >= maxMembers)
            return Admission::RoomFull;
        room->second.members.push_back(Member{clientId, info});
    }
    room->second.isGroup = isGroup;
    session->rooms.insert(roomId);
    return Admission::Admitted;
}

bool MemoryPresence::removeMember(const std::string &roomId, const QString &clientId)
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        return false;
    std::vector<Member> &members = room->second.members;
    const auto own =
        std::find_if(members.begin(), members.end(), [&clientId](const Member &m) { return m.clientId == clientId; });
    if (own == members.end())
        return false;
    members.erase(own);
    // Dropping the empty room frees its place under maxRooms. The references into it are dead from
    // here on, so only the session side is touched below.
    if (members.empty())
        m_rooms.erase(room);
    const auto session = m_sessions.find(clientId);
    if (session != m_sessions.end())
        session->rooms.erase(roomId);
    return true;
}

bool MemoryPresence::updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info)
{
    Member *own = findMember(roomId, clientId);
    if (own)
        own->info = info;
    return own != nullptr;
}

// Walks the rooms in key order, so the result is sorted by room id. A user present through two
// clients in a group of three members yields one entry, with count 3, since members are counted by
// client.
std::vector<PresenceStore::Group> MemoryPresence::groupsOfUser(const std::string &userId)
{
    std::vector<Group> groups;
    for (const auto &[roomId, room] : m_rooms) {
        if (!room.isGroup)
            continue;
        const bool member = std::any_of(room.members.begin(), room.members.end(),
                                        [&userId](const Member &m) { return m.info.userId == userId; });
        if (member)
            groups.push_back(Group{roomId, int(room.members.size())});
    }
    return groups;
}

} // namespace LumoClassroom
