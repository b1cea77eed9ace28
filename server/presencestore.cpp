/*
 * Keeps presence in two database tables, one row per session and one row per client in a room,
 * with the login and member records stored as JSON beside the columns that are searched. Each
 * method sends its statements through run(), which binds the values and logs a failure, and then
 * reads rows back into structs or reports whether the statement ran. There is no table of rooms: a
 * room exists as long as it has member rows, and its group flag is repeated on each of them.
 * createSchema() has to succeed before the other methods find their tables.
 */
#include "presencestore.h"

#include "classroomstore.h"
#include "servicelog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace LumoClassroom {

namespace {

// The length is passed along, so the conversion does not stop at a zero byte inside the value.
QVariant text(const std::string &value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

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

// Text that does not decode is read as an empty object, so the caller gets whatever
// loginFromJson() makes of missing fields rather than an error.
rtc::LoginUserInfo loginOfJson(const QVariant &value)
{
    const QJsonObject object = objectOf(value).value_or(QJsonObject());
    rtc::net::FieldReader reader(object);
    return rtc::net::loginFromJson(reader);
}

// Treats undecodable text as loginOfJson() does: the reader is given an empty object.
rtc::GroupUserInfo memberOfJson(const QVariant &value)
{
    const QJsonObject object = objectOf(value).value_or(QJsonObject());
    rtc::net::FieldReader reader(object);
    return rtc::net::memberFromJson(reader);
}

} // namespace

PresenceStore::PresenceStore(ClassroomStore &store)
    : m_store(store)
{
}

namespace {

// Prepares, binds and runs one statement; a failure is logged and leaves
// the query inactive.
QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    // Results are read once from front to back, so the driver need not cache rows; this must be
    // set before the statement is executed.
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        qCWarning(lcClassroom).noquote() << "presence statement failed:" << query.lastError().text();
    return query;
}

} // namespace

// Safe to repeat, as each statement skips what exists, though it therefore does not alter an older
// table either. The chain stops at the first statement that fails.
bool PresenceStore::createSchema()
{
    // The database hands out `seq` in rising order, and members() sorts by it to give the order of
    // joining. The two databases spell such a key differently. The UNIQUE pair below is what the
    // ON CONFLICT clause in putMember() needs.
    const QString key = m_store.isPostgres() ? QStringLiteral("seq BIGSERIAL PRIMARY KEY")
                                             : QStringLiteral("seq INTEGER PRIMARY KEY AUTOINCREMENT");
    return m_store.exec(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS sessions (client_id TEXT PRIMARY KEY, user_id TEXT, login_id TEXT, "
               "login_number BIGINT NOT NULL DEFAULT 0, login TEXT)"))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS sessions_user ON sessions (user_id)"))
        && m_store.exec(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS members (%1, room_id TEXT NOT NULL, client_id TEXT NOT NULL, "
               "user_id TEXT NOT NULL, is_group INTEGER NOT NULL, info TEXT NOT NULL, UNIQUE (room_id, client_id))")
                            .arg(key))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS members_client ON members (client_id)"))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS members_user ON members (user_id)"));
}

bool PresenceStore::reset()
{
    // If the first delete fails, the second is not tried and the sessions stay.
    return m_store.exec(QStringLiteral("DELETE FROM members")) && m_store.exec(QStringLiteral("DELETE FROM sessions"));
}

int PresenceStore::sessionCount()
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT COUNT(*) FROM sessions"), {});
    return query.next() ? query.value(0).toInt() : 0;
}

bool PresenceStore::hasSession(const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT 1 FROM sessions WHERE client_id = ?"), {clientId});
    return query.next();
}

// Insert and restart are one statement: a client id that already has a row keeps it, but its login
// columns are emptied.
bool PresenceStore::openSession(const QString &clientId)
{
    return run(m_store.database(),
               QStringLiteral("INSERT INTO sessions (client_id) VALUES (?) ON CONFLICT (client_id) DO UPDATE SET "
                              "user_id = NULL, login_id = NULL, login_number = 0, login = NULL"),
               {clientId})
        .isActive();
}

void PresenceStore::closeSession(const QString &clientId)
{
    // The member rows carry the client id without a foreign key, so deleting the session alone
    // would leave them behind.
    run(m_store.database(), QStringLiteral("DELETE FROM members WHERE client_id = ?"), {clientId});
    run(m_store.database(), QStringLiteral("DELETE FROM sessions WHERE client_id = ?"), {clientId});
}

std::optional<PresenceStore::Login> PresenceStore::loginOf(const QString &clientId)
{
    // An open session without a login has NULL in this column, so it gives no value, just like a
    // client with no session.
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT login, login_number FROM sessions WHERE client_id = ? AND "
                                         "login IS NOT NULL"),
                          {clientId});
    if (!query.next())
        return std::nullopt;
    return Login{clientId, loginOfJson(query.value(0)), query.value(1).toLongLong()};
}

// The user id and login id are stored twice: in columns of their own, which loginsOfUser() and
// clientOfLogin() search, and inside the JSON, from which the record is rebuilt. They must be
// written together or lookups and records would disagree.
bool PresenceStore::setLogin(const QString &clientId, const rtc::LoginUserInfo &info, qint64 number)
{
    return run(m_store.database(),
               QStringLiteral("UPDATE sessions SET user_id = ?, login_id = ?, login_number = ?, login = ? "
                              "WHERE client_id = ?"),
               {text(info.userId), text(info.loginId), qlonglong(number), jsonText(rtc::net::toJson(info)), clientId})
        .isActive();
}

// The row stays, so the session remains open. With NULL in user_id and login_id it no longer
// matches the lookups by user or login, since NULL equals nothing in SQL.
void PresenceStore::clearLogin(const QString &clientId)
{
    run(m_store.database(),
        QStringLiteral("UPDATE sessions SET user_id = NULL, login_id = NULL, login_number = 0, login = NULL "
                       "WHERE client_id = ?"),
        {clientId});
}

std::vector<PresenceStore::Login> PresenceStore::loginsOfUser(const std::string &userId)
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

QString PresenceStore::clientOfLogin(const std::string &loginId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT client_id FROM sessions WHERE login_id = ?"),
                          {text(loginId)});
    return query.next() ? query.value(0).toString() : QString();
}

// Counts the rooms that have members: rows for clients A and B in room x and for A in room y make
// 2.
int PresenceStore::roomCount()
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT COUNT(DISTINCT room_id) FROM members"), {});
    return query.next() ? query.value(0).toInt() : 0;
}

// Ordered by `seq`, which a repeated putMember() leaves alone, so a member that updates itself
// keeps its place.
std::vector<PresenceStore::Member> PresenceStore::members(const std::string &roomId)
{
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT client_id, info FROM members WHERE room_id = ? ORDER BY seq"),
                          {text(roomId)});
    std::vector<Member> members;
    while (query.next())
        members.push_back(Member{query.value(0).toString(), memberOfJson(query.value(1))});
    return members;
}

std::optional<rtc::GroupUserInfo> PresenceStore::member(const std::string &roomId, const QString &clientId)
{
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT info FROM members WHERE room_id = ? AND client_id = ?"),
                          {text(roomId), clientId});
    if (!query.next())
        return std::nullopt;
    return memberOfJson(query.value(0));
}

std::vector<std::string> PresenceStore::roomsOf(const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT room_id FROM members WHERE client_id = ?"),
                          {clientId});
    std::vector<std::string> rooms;
    while (query.next())
        rooms.push_back(stdText(query.value(0)));
    // Sorted here by std::string comparison, so the order does not depend on the collation of the
    // database.
    std::sort(rooms.begin(), rooms.end());
    return rooms;
}

// One row is enough, because putMember() sets the flag on all rows of the room. A room without
// members is reported as no group.
bool PresenceStore::isGroup(const std::string &roomId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("SELECT is_group FROM members WHERE room_id = ? LIMIT 1"),
                          {text(roomId)});
    return query.next() && query.value(0).toInt() != 0;
}

// The first statement adds the client or, if it is already in the room, replaces its record while
// keeping its `seq`. The second gives all rows of the room the flag of this join: if two members
// joined with false and a third joins with true, all three rows end up with 1. If the first fails,
// the second is not run.
bool PresenceStore::putMember(const std::string &roomId, const QString &clientId, bool isGroup,
                              const rtc::GroupUserInfo &info)
{
    const QSqlDatabase db = m_store.database();
    return run(db,
               QStringLiteral("INSERT INTO members (room_id, client_id, user_id, is_group, info) VALUES (?, ?, ?, ?, ?) "
                              "ON CONFLICT (room_id, client_id) DO UPDATE SET user_id = excluded.user_id, "
                              "info = excluded.info"),
               {text(roomId), clientId, text(info.userId), isGroup ? 1 : 0, jsonText(rtc::net::toJson(info))})
               .isActive()
        && run(db, QStringLiteral("UPDATE members SET is_group = ? WHERE room_id = ?"), {isGroup ? 1 : 0, text(roomId)})
               .isActive();
}

bool PresenceStore::removeMember(const std::string &roomId, const QString &clientId)
{
    QSqlQuery query = run(m_store.database(), QStringLiteral("DELETE FROM members WHERE room_id = ? AND client_id = ?"),
                          {text(roomId), clientId});
    // A statement that matched no row is still active, so the count of affected rows tells whether
    // the client was in the room. The unique pair of room and client means at most one row goes.
    return query.isActive() && query.numRowsAffected() > 0;
}

bool PresenceStore::updateMember(const std::string &roomId, const QString &clientId, const rtc::GroupUserInfo &info)
{
    return run(m_store.database(), QStringLiteral("UPDATE members SET info = ? WHERE room_id = ? AND client_id = ?"),
               {jsonText(rtc::net::toJson(info)), text(roomId), clientId})
        .isActive();
}

// The inner SELECT counts all member rows of the room, not only those of this user. The outer one
// gives a row for each client of the user, so two clients in a group of five produce the same room
// twice, each with count 5.
std::vector<PresenceStore::Group> PresenceStore::groupsOfUser(const std::string &userId)
{
    QSqlQuery query = run(m_store.database(),
                          QStringLiteral("SELECT m.room_id, (SELECT COUNT(*) FROM members n WHERE n.room_id = m.room_id) "
                                         "FROM members m WHERE m.user_id = ? AND m.is_group = 1"),
                          {text(userId)});
    std::vector<Group> groups;
    while (query.next())
        groups.push_back(Group{stdText(query.value(0)), query.value(1).toInt()});
    // std::unique() drops only neighbours that are equal, so the sort must come first; it also
    // gives the result its order by room id.
    std::sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.roomId < b.roomId; });
    groups.erase(std::unique(groups.begin(), groups.end(),
                             [](const Group &a, const Group &b) { return a.roomId == b.roomId; }),
                 groups.end());
    return groups;
}

} // namespace LumoClassroom
