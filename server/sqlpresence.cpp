/*
 * Keeps who is connected, logged in and present in which room as rows of two SQL tables, with
 * login and member details as JSON text beside the columns that are searched. Nearly every method
 * sends its statement through run() and reads the result at once, so other instances' changes show
 * on the next call. Only the last returned login, member and member list stay in memory, for the
 * callers' pointers and references. openSession() and putMember() check a limit before they write,
 * so both run inside admitLocked(). createSchema() has to succeed before the other methods find
 * their tables.
 */
#include "sqlpresence.h"

#include "classroomstore.h"
#include "servicelog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace LumoClassroom {

namespace {

// The byte length is passed along, so a NUL inside the value does not cut it short.
QVariant text(const std::string &value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

// The inverse of text(), as toStdString() gives UTF-8; a NULL column becomes an empty string.
std::string stdText(const QVariant &value)
{
    return value.toString().toStdString();
}

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(rtc::net::encode(object));
}

std::optional<QJsonObject> objectOf(const QVariant &value)
{
    return rtc::net::decode(value.toString().toUtf8());
}

// Text that does not decode counts as an object without fields, so the caller still gets a login
// instead of an error.
rtc::LoginUserInfo loginOfJson(const QVariant &value)
{
    const QJsonObject object = objectOf(value).value_or(QJsonObject());
    rtc::net::FieldReader reader(object);
    return rtc::net::loginFromJson(reader);
}

rtc::GroupUserInfo memberOfJson(const QVariant &value)
{
    const QJsonObject object = objectOf(value).value_or(QJsonObject());
    rtc::net::FieldReader reader(object);
    return rtc::net::memberFromJson(reader);
}

} // namespace

// The store is kept by reference and has to outlive this object.
SqlPresence::SqlPresence(ClassroomStore &store)
    : m_store(store)
{
}

namespace {

// Prepares, binds and runs one statement; a failure is logged and leaves
// the query inactive.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    // Results can be walked only once, with next(), which spares the driver from caching rows; it
    // has to be set before the statement runs.
    query.setForwardOnly(true);
    query.prepare(sql);
    // Binding is by position: the values must stand in the order of the question marks.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qCWarning(lcClassroom).noquote() << "presence statement failed:" << query.lastError().text();
    // After a failure next() returns false, so a caller that must tell an error from an empty
    // result has to ask isActive().
    return query;
}

// The key of the advisory lock under which instances admit sessions and
// members one at a time.
constexpr int AdmissionLock = 2901;

} // namespace

bool SqlPresence::createSchema()
{
    // seq grows with each insertion and gives members() its order of joining.
    const QString key = m_store.isPostgres() ? QStringLiteral("seq BIGSERIAL PRIMARY KEY")
                                             : QStringLiteral("seq INTEGER PRIMARY KEY AUTOINCREMENT");
    // Each step leaves existing tables and indexes alone, so this can run at every start; the
    // chain ends at the first failure. putMember() relies on the UNIQUE pair for its ON CONFLICT
    // clause.
    return m_store.exec(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS sessions (client_id TEXT PRIMARY KEY, user_id TEXT, login_id TEXT, "
               "login_number BIGINT NOT NULL DEFAULT 0, login TEXT, connection BIGINT NOT NULL DEFAULT 0, "
               "seen BIGINT NOT NULL DEFAULT 0)"))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_user ON sessions (user_id)"))
        && m_store.exec(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS members (%1, room_id TEXT NOT NULL, client_id TEXT NOT NULL, "
               "user_id TEXT NOT NULL, is_group INTEGER NOT NULL, info TEXT NOT NULL, UNIQUE (room_id, client_id))")
                            .arg(key))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS members_client ON members (client_id)"))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS members_user ON members (user_id)"));
}

bool SqlPresence::reset()
{
    // Members go first: if the second statement fails, sessions without rooms remain, not members
    // without a session.
    return m_store.exec(QStringLiteral("DELETE FROM members")) && m_store.exec(QStringLiteral("DELETE FROM sessions"));
}

// Returns -1 when the statement failed, which keeps an error apart from a true count of 0.
int SqlPresence::count(const QString &sql)
{
    QSqlQuery query = run(m_store.database(), sql, {});
    return query.next() ? query.value(0).toInt() : -1;
}

int SqlPresence::sessionCount()
{
    // A failed count is reported as 0 here, while openSession() looks at the -1 itself and
    // refuses.
    return std::max(count(QStringLiteral("SELECT COUNT(*) FROM sessions")), 0);
}

// The callable must work on the store's own connection, or its statements would run outside this
// transaction. Whatever it wrote is kept only if it returns Admitted and the commit succeeds.
template <typename Admit>
PresenceStore::Admission SqlPresence::admitLocked(Admit admit)
{
    QSqlDatabase db = m_store.database();
    if (!db.transaction())
        return Admission::Failed;
    // PostgreSQL reads COUNT(*) from the transaction's own snapshot, so
    // two instances could both see room for one more: admissions take turns.
    if (m_store.isPostgres() && !run(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(AdmissionLock), {})
                                     .isActive()) {
        // The lock belongs to the transaction, so commit or rollback releases it and no unlock
        // statement is needed.
        db.rollback();
        return Admission::Failed;
    }
    const Admission admitted = admit();
    // Commit is tried only after an admission; a refusal and a failed commit both end in the
    // rollback.
    if (admitted != Admission::Admitted || !db.commit()) {
        db.rollback();
        // A refusal keeps its own reason, such as RoomFull; only an admission that could not be
        // committed turns into Failed.
        return admitted == Admission::Admitted ? Admission::Failed : admitted;
    }
    return admitted;
}

bool SqlPresence::hasSession(const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT 1 FROM sessions WHERE client_id = ?"), {clientId});
    return query.next();
}

PresenceStore::Admission SqlPresence::openSession(const QString &clientId, int maxClients, qint64 connection)
{
    return admitLocked([&] {
        const QSqlDatabase db = m_store.database();
        if (hasSession(clientId)) {
            // A client that opens again replaces its session, losing login and rooms, and is not
            // held against the limit: with 100 of 100 open it still gets in. Being in the same
            // transaction, the old session comes back if the insert fails.
            closeSession(clientId);
        } else {
            const int open = count(QStringLiteral("SELECT COUNT(*) FROM sessions"));
            if (open < 0)
                return Admission::Failed;
            // With maxClients 100, a new client is admitted at 99 open sessions and refused at
            // 100.
            if (open >= maxClients)
                return Admission::TooManyClients;
        }
        // The other columns take their defaults: no login, and seen at 0, so sessionsSilentSince()
        // lists the session for any positive time until touch() is called.
        return run(db, QStringLiteral("INSERT INTO sessions (client_id, connection) VALUES (?, ?)"),
                   {clientId, qlonglong(connection)})
                   .isActive()
            ? Admission::Admitted
            : Admission::Failed;
    });
}

qint64 SqlPresence::connectionOf(const QString &clientId)
{
    QSqlQuery query =
        run(m_store.database(), QStringLiteral("SELECT connection FROM sessions WHERE client_id = ?"), {clientId});
    // -1 stands for no session and for a failed statement alike.
    return query.next() ? query.value(0).toLongLong() : -1;
}

void SqlPresence::touch(const QString &clientId, qint64 now)
{
    // An unknown client matches no row, so a late touch does not bring a closed session back.
    run(m_store.database(), QStringLiteral("UPDATE sessions SET seen = ? WHERE client_id = ?"),
        {qlonglong(now), clientId});
}

std::vector<QString> SqlPresence::sessionsSilentSince(qint64 before)
{
    // The bound is exclusive: for 5000, a session seen at 4999 is listed and one seen at 5000 is
    // not.
    QSqlQuery query =
        run(m_store.database(), QStringLiteral("SELECT client_id FROM sessions WHERE seen < ?"), {qlonglong(before)});
    std::vector<QString> silent;
    while (query.next())
        silent.push_back(query.value(0).toString());
    return silent;
}

void SqlPresence::closeSession(const QString &clientId)
{
    run(m_store.database(), QStringLiteral("DELETE FROM members WHERE client_id = ?"), {clientId});
    run(m_store.database(), QStringLiteral("DELETE FROM sessions WHERE client_id = ?"), {clientId});
}

// The result points into m_login, so a caller that needs two logins at once has to copy the first.
// A session without a login gives null, just like no session.
const PresenceStore::Login *SqlPresence::loginOf(const QString &clientId)
{
    m_login.reset();
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT login, login_number FROM sessions WHERE client_id = ? AND "
                                         "login IS NOT NULL"),
                          {clientId});
    if (query.next())
        m_login = Login{clientId, loginOfJson(query.value(0)), query.value(1).toLongLong()};
    return m_login ? &*m_login : nullptr;
}

bool SqlPresence::setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number)
{
    // user_id and login_id repeat what the JSON holds so that loginsOfUser() and clientOfLogin()
    // can search by them. The result says that the statement ran, not that a session matched.
    return run(m_store.database(),
               QStringLiteral("UPDATE sessions SET user_id = ?, login_id = ?, login_number = ?, login = ? "
                              "WHERE client_id = ?"),
               {text(info.userId), text(info.loginId), qlonglong(number), jsonText(rtc::net::toJson(info)), clientId})
        .isActive();
}

void SqlPresence::clearLogin(const QString &clientId)
{
    // Undoes what setLogin() wrote; the session itself and its room memberships stay.
    run(m_store.database(),
        QStringLiteral("UPDATE sessions SET user_id = NULL, login_id = NULL, login_number = 0, login = NULL "
                       "WHERE client_id = ?"),
        {clientId});
}

std::vector<PresenceStore::Login> SqlPresence::loginsOfUser(const std::string &userId)
{
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT client_id, login, login_number FROM sessions WHERE user_id = ? "
                                         "ORDER BY login_number"),
                          {text(userId)});
    std::vector<Login> logins;
    while (query.next())
        logins.push_back(Login{query.value(0).toString(), loginOfJson(query.value(1)), query.value(2).toLongLong()});
    return logins;
}

QString SqlPresence::clientOfLogin(const std::string &loginId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT client_id FROM sessions WHERE login_id = ?"),
                          {text(loginId)});
    return query.next() ? query.value(0).toString() : QString();
}

// The list is refilled by each call, for whatever room, so do not call this again while looping
// over its result.
const std::vector<PresenceStore::Member> &SqlPresence::members(const std::string &roomId)
{
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT client_id, info FROM members WHERE room_id = ? ORDER BY seq"),
                          {text(roomId)});
    m_members.clear();
    while (query.next())
        m_members.push_back(Member{query.value(0).toString(), memberOfJson(query.value(1))});
    return m_members;
}

// putMember() calls this too and so replaces the member an earlier pointer refers to; hand it a
// copy, not that object.
const rtc::GroupUserInfo *SqlPresence::member(const std::string &roomId, const QString &clientId)
{
    m_member.reset();
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT info FROM members WHERE room_id = ? AND client_id = ?"),
                          {text(roomId), clientId});
    if (query.next())
        m_member = memberOfJson(query.value(0));
    return m_member ? &*m_member : nullptr;
}

std::vector<std::string> SqlPresence::roomsOf(const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT room_id FROM members WHERE client_id = ?"),
                          {clientId});
    std::vector<std::string> rooms;
    while (query.next())
        rooms.push_back(stdText(query.value(0)));
    // Sorting here compares bytes, so the order does not depend on the database's collation.
    std::sort(rooms.begin(), rooms.end());
    return rooms;
}

PresenceStore::Admission SqlPresence::putMember(const std::string &roomId, const QString &clientId, bool isGroup,
                                                const rtc::GroupUserInfo &info, int maxRooms, int maxMembers)
{
    return admitLocked([&] {
        const QSqlDatabase db = m_store.database();
        // Someone already in the room skips both limits, so a full room can still update its
        // members.
        if (!member(roomId, clientId)) {
            QSqlQuery counted = run(db,
                                    QStringLiteral("SELECT (SELECT COUNT(DISTINCT room_id) FROM members), "
                                                   "(SELECT COUNT(*) FROM members WHERE room_id = ?)"),
                                    {text(roomId)});
            if (!counted.next())
                return Admission::Failed;
            const int inRoom = counted.value(1).toInt();
            // A room exists only through its member rows. With maxRooms 2 and rooms A and B
            // occupied, joining A passes this check, while a first member for C is refused.
            if (inRoom == 0 && counted.value(0).toInt() >= maxRooms)
                return Admission::TooManyRooms;
            if (inRoom >= maxMembers)
                return Admission::RoomFull;
        }
        // On a conflict the row keeps its seq, and so its place in members(). The second statement
        // then sets is_group for the whole room, so the latest put decides it for everyone there.
        const bool put =
            run(db,
                QStringLiteral("INSERT INTO members (room_id, client_id, user_id, is_group, info) VALUES (?, ?, ?, ?, ?) "
                               "ON CONFLICT (room_id, client_id) DO UPDATE SET user_id = excluded.user_id, "
                               "info = excluded.info"),
                {text(roomId), clientId, text(info.userId), isGroup ? 1 : 0, jsonText(rtc::net::toJson(info))})
                .isActive()
            && run(db, QStringLiteral("UPDATE members SET is_group = ? WHERE room_id = ?"),
                   {isGroup ? 1 : 0, text(roomId)})
                   .isActive();
        return put ? Admission::Admitted : Admission::Failed;
    });
}

bool SqlPresence::removeMember(const std::string &roomId, const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("DELETE FROM members WHERE room_id = ? AND client_id = ?"),
                          {text(roomId), clientId});
    // False means either that the statement failed or that there was no such member.
    return query.isActive() && query.numRowsAffected() > 0;
}

bool SqlPresence::updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info)
{
    // Only info changes: user_id, which groupsOfUser() searches by, stays as putMember() wrote it.
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("UPDATE members SET info = ? WHERE room_id = ? AND client_id = ?"),
                          {jsonText(rtc::net::toJson(info)), text(roomId), clientId});
    return query.isActive() && query.numRowsAffected() > 0;
}

std::vector<PresenceStore::Group> SqlPresence::groupsOfUser(const std::string &userId)
{
    // The inner count covers everyone in the room, not just this user's clients.
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT m.room_id, (SELECT COUNT(*) FROM members n WHERE n.room_id = m.room_id) "
                                         "FROM members m WHERE m.user_id = ? AND m.is_group = 1"),
                          {text(userId)});
    std::vector<Group> groups;
    while (query.next())
        groups.push_back(Group{stdText(query.value(0)), query.value(1).toInt()});
    // A user present with two clients gets the room twice: with one other member, two rows of
    // count 3 become one group of 3. unique() drops only neighbours, hence the sort first.
    std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.roomId < b.roomId; });
    groups.erase(std::unique(groups.begin(), groups.end(),
                             [](const Group &a, const Group &b) { return a.roomId == b.roomId; }),
                 groups.end());
    return groups;
}

} // namespace LumoClassroom
