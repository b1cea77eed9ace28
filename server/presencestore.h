#ifndef LUMOCLASSROOM_PRESENCESTORE_H
#define LUMOCLASSROOM_PRESENCESTORE_H

#include "wirerecords.h"

#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LumoClassroom {

class ClassroomStore;

// Who is there, in the service's database: the engines' sessions, their
// logins and the members of every room. Every instance of a district reads
// and writes the same rows, so that an instance can answer for any client
// and reach the members of a room whichever instance serves them.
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

    explicit PresenceStore(ClassroomStore &store);

    bool createSchema();
    // Forgets every session: one instance alone starts empty, since its
    // engines log in again.
    bool reset();

    int sessionCount();
    bool hasSession(const QString &clientId);
    bool openSession(const QString &clientId);
    void closeSession(const QString &clientId);

    std::optional<Login> loginOf(const QString &clientId);
    bool setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number);
    void clearLogin(const QString &clientId);
    // In the order of logging in.
    std::vector<Login> loginsOfUser(const std::string &userId);
    QString clientOfLogin(const std::string &loginId);

    int roomCount();
    // In the order of joining.
    std::vector<Member> members(const std::string &roomId);
    std::optional<rtc::GroupUserInfo> member(const std::string &roomId, const QString &clientId);
    std::vector<std::string> roomsOf(const QString &clientId);
    bool isGroup(const std::string &roomId);
    // Adds the member, or updates it in its place; the room becomes a group
    // or not as the member joined it.
    bool putMember(const std::string &roomId, const QString &clientId, bool isGroup, const rtc::GroupUserInfo &info);
    bool removeMember(const std::string &roomId, const QString &clientId);
    bool updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info);
    // The groups with `userId` among their members, by room id.
    std::vector<Group> groupsOfUser(const std::string &userId);

private:
    ClassroomStore &m_store;
};

} // namespace LumoClassroom

#endif
