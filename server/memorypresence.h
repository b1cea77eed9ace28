/*
 * Declares the presence store that lives in the process's own memory, as an implementation of the
 * PresenceStore interface. Sessions and rooms refer to each other by client id and room id rather
 * than by pointer, so both sides must be changed together.
 */
#ifndef LUMOCLASSROOM_MEMORYPRESENCE_H
#define LUMOCLASSROOM_MEMORYPRESENCE_H

#include "presencestore.h"

#include <QHash>

#include <map>
#include <optional>
#include <set>

namespace LumoClassroom {

// Presence of one instance alone, in memory: it starts empty, since the
// engines log in and join again after a restart.
class MemoryPresence : public PresenceStore
{
public:
    bool reset() override;

    int sessionCount() override;
    bool hasSession(const QString &clientId) override;
    Admission openSession(const QString &clientId, int maxClients, qint64 connection) override;
    qint64 connectionOf(const QString &clientId) override;
    void touch(const QString &clientId, qint64 now) override;
    std::vector<QString> sessionsSilentSince(qint64 before) override;
    void closeSession(const QString &clientId) override;

    const Login *loginOf(const QString &clientId) override;
    bool setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number) override;
    void clearLogin(const QString &clientId) override;
    std::vector<Login> loginsOfUser(const std::string &userId) override;
    QString clientOfLogin(const std::string &loginId) override;

    const std::vector<Member> &members(const std::string &roomId) override;
    const rtc::GroupUserInfo *member(const std::string &roomId, const QString &clientId) override;
    std::vector<std::string> roomsOf(const QString &clientId) override;
    Admission putMember(const std::string &roomId, const QString &clientId, bool isGroup,
                        const rtc::GroupUserInfo &info, int maxRooms, int maxMembers) override;
    bool removeMember(const std::string &roomId, const QString &clientId) override;
    bool updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info) override;
    std::vector<Group> groupsOfUser(const std::string &userId) override;

private:
    // One connected client. `rooms` mirrors the member lists of m_rooms and, being an ordered set,
    // gives roomsOf() its sorted result. `seen` stays 0 until the first touch().
    struct Session {
        std::optional<Login> login;
        std::set<std::string> rooms;
        qint64 connection = 0;
        qint64 seen = 0;
    };
    // `members` is in the order of joining, as new ones are appended; `isGroup` follows the latest
    // putMember().
    struct Room {
        bool isGroup = false;
        std::vector<Member> members;
    };

    // Null when the room or the member is missing. The pointer is good only until the room's
    // member list changes.
    Member *findMember(const std::string &roomId, const QString &clientId);

    // Keyed by client id; iteration order is arbitrary, so callers needing an order must sort.
    QHash<QString, Session> m_sessions;
    // Keyed by room id and ordered, which groupsOfUser() relies on. No room here is left without
    // members.
    std::map<std::string, Room> m_rooms;
};

} // namespace LumoClassroom

#endif
