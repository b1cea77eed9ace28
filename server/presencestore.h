#ifndef LUMOCLASSROOM_PRESENCESTORE_H
#define LUMOCLASSROOM_PRESENCESTORE_H

#include "wirerecords.h"

#include <QString>

#include <string>
#include <vector>

namespace LumoClassroom {

// Who is there: the engines' sessions, their logins and the members of
// every room. One instance alone keeps it in memory (MemoryPresence);
// instances that share a PostgreSQL database keep it there (SqlPresence), so
// that an instance can answer for any client and reach the members of a
// room whichever instance serves them.
//
// What loginOf(), members() and member() return stays valid until the next
// call on the store.
class PresenceStore
{
public:
    struct Login {
        QString clientId;
        rtc::LoginUserInfo info;
        qint64 number = 0; // the order of logging in
    };
    struct Member {
        QString clientId;
        rtc::GroupUserInfo info;
    };
    struct Group {
        std::string roomId;
        int count = 0;
    };
    // What a session or a member asking for room was told.
    enum class Admission {
        Admitted,
        TooManyClients,
        TooManyRooms,
        RoomFull,
        Failed, // the storage failed
    };

    virtual ~PresenceStore() = default;

    // Forgets every session.
    virtual bool reset() = 0;

    virtual int sessionCount() = 0;
    virtual bool hasSession(const QString &clientId) = 0;
    // Opens a session unless `maxClients` are open; a session already open
    // starts afresh. `connection` is the engine's number of the connection
    // the session came over.
    virtual Admission openSession(const QString &clientId, int maxClients, qint64 connection) = 0;
    // 0 when the engine gave none, -1 without a session.
    virtual qint64 connectionOf(const QString &clientId) = 0;
    // The engine said it is there at `now` (ms).
    virtual void touch(const QString &clientId, qint64 now) = 0;
    // The sessions last touched before `before`, or never.
    virtual std::vector<QString> sessionsSilentSince(qint64 before) = 0;
    // Ends the session with its login and its rooms.
    virtual void closeSession(const QString &clientId) = 0;

    // Null when the client has no login.
    virtual const Login *loginOf(const QString &clientId) = 0;
    virtual bool setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number) = 0;
    virtual void clearLogin(const QString &clientId) = 0;
    // In the order of logging in.
    virtual std::vector<Login> loginsOfUser(const std::string &userId) = 0;
    virtual QString clientOfLogin(const std::string &loginId) = 0;

    // In the order of joining.
    virtual const std::vector<Member> &members(const std::string &roomId) = 0;
    // Null when the client is not in the room.
    virtual const rtc::GroupUserInfo *member(const std::string &roomId, const QString &clientId) = 0;
    // Sorted.
    virtual std::vector<std::string> roomsOf(const QString &clientId) = 0;
    // Adds the member, or updates it in its place, unless its room would be
    // one above `maxRooms` or its members one above `maxMembers`; the room
    // becomes a group or not as the member joined it.
    virtual Admission putMember(const std::string &roomId, const QString &clientId, bool isGroup,
                                const rtc::GroupUserInfo &info, int maxRooms, int maxMembers) = 0;
    // False when the client was not in the room.
    virtual bool removeMember(const std::string &roomId, const QString &clientId) = 0;
    virtual bool updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info) = 0;
    // The groups with `userId` among their members, by room id.
    virtual std::vector<Group> groupsOfUser(const std::string &userId) = 0;
};

} // namespace LumoClassroom

#endif
