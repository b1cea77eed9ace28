#ifndef LUMOCLASSROOM_SQLPRESENCE_H
#define LUMOCLASSROOM_SQLPRESENCE_H

#include "presencestore.h"

#include <optional>

class QSqlDatabase;

namespace LumoClassroom {

class ClassroomStore;

// Presence in the service's database (the tables "sessions" and "members"),
// which every instance of a district reads and writes. The limits on
// clients, rooms and members are counted there under a lock, so that
// instances admitting at the same time stay within them together.
class SqlPresence : public PresenceStore
{
public:
    explicit SqlPresence(ClassroomStore &store);

    bool createSchema();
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
    // Runs `admit` in a transaction that holds the district's admission
    // lock, and commits what it did when it admitted.
    template <typename Admit>
    Admission admitLocked(Admit admit);
    int count(const QString &sql);

    ClassroomStore &m_store;
    // What the last calls returned, kept until the next.
    std::optional<Login> m_login;
    std::vector<Member> m_members;
    std::optional<rtc::GroupUserInfo> m_member;
};

} // namespace LumoClassroom

#endif
