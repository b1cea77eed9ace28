#include "classroomstore.h"

#include "servicelog.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <algorithm>

namespace LumoClassroom {

namespace {

const char MessageColumns[] = "kind, msg_id, sender, sender_name, receiver, type, content, is_binary, create_time";

// A value as the driver writes it into a statement's text.
QString literal(const QSqlDriver *driver, const QVariant &value)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QSqlField field(QString(), value.metaType());
#else
    QSqlField field(QString(), value.type());
#endif
    field.setValue(value);
    return driver->formatValue(field);
}

QVariant text(const std::string &value)
{
    return QString::fromUtf8(value.data(), int(value.size()));
}

std::string stdText(const QVariant &value)
{
    return value.toString().toStdString();
}

void bindMessage(QSqlQuery &query, WireKind kind, const rtc::MsgInfo &msg)
{
    query.addBindValue(int(kind));
    query.addBindValue(text(msg.msgId));
    query.addBindValue(text(msg.sender));
    query.addBindValue(text(msg.senderName));
    query.addBindValue(text(msg.receiver));
    query.addBindValue(msg.type);
    query.addBindValue(QByteArray(msg.content.data(), int(msg.content.size())));
    query.addBindValue(msg.binary ? 1 : 0);
    query.addBindValue(qlonglong(msg.createTime));
}

// Reads the columns of MessageColumns, from `first` on.
std::pair<WireKind, rtc::MsgInfo> readMessage(const QSqlQuery &query)
{
    rtc::MsgInfo msg;
    msg.msgId = stdText(query.value(1));
    msg.sender = stdText(query.value(2));
    msg.senderName = stdText(query.value(3));
    msg.receiver = stdText(query.value(4));
    msg.type = query.value(5).toInt();
    msg.content = query.value(6).toByteArray().toStdString();
    msg.binary = query.value(7).toInt() != 0;
    msg.createTime = query.value(8).toLongLong();
    return {WireKind(query.value(0).toInt()), msg};
}

// The messages a stored one is kept with, for the limit per room: its room,
// or for a user message the conversation of its two users.
struct Conversation {
    QString key;
    QString where;
    QVariantList values;
};

Conversation conversationOf(WireKind kind, const rtc::MsgInfo &msg)
{
    const QString kindText = QString::number(int(kind));
    if (rtc::net::isGroupKind(kind))
        return {kindText + QLatin1Char('\n') + text(msg.receiver).toString(), QStringLiteral("kind = ? AND receiver = ?"),
                {int(kind), text(msg.receiver)}};
    const auto [first, second] = std::minmax(msg.sender, msg.receiver);
    // The kind in each alternative, so that each reads a range of its own.
    return {kindText + QLatin1Char('\n') + text(first).toString() + QLatin1Char('\n') + text(second).toString(),
            QStringLiteral("((kind = ? AND sender = ? AND receiver = ?) OR (kind = ? AND sender = ? AND receiver = ?))"),
            {int(kind), text(first), text(second), int(kind), text(second), text(first)}};
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

ClassroomStore::ClassroomStore()
    : m_connection(QStringLiteral("lumo-classroom-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ClassroomStore::~ClassroomStore()
{
    m_insert.reset();
    m_prepared.clear();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool ClassroomStore::open(const QString &database, QString *error)
{
    const QUrl url(database);
    m_postgres = url.scheme() == QLatin1String("postgresql") || url.scheme() == QLatin1String("postgres");
    QSqlDatabase db = QSqlDatabase::addDatabase(m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                m_connection);
    if (!db.isValid()) {
        *error = QStringLiteral("the Qt SQL driver for %1 is not installed").arg(m_postgres ? "PostgreSQL" : "SQLite");
        return false;
    }
    if (m_postgres) {
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
    } else {
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    if (!m_postgres && !(exec(QStringLiteral("PRAGMA journal_mode=WAL"))
                         && exec(QStringLiteral("PRAGMA synchronous=NORMAL")))) {
        *error = m_lastError;
        return false;
    }
    if (!createSchema()) {
        *error = m_lastError;
        return false;
    }
    return true;
}

QSqlDatabase ClassroomStore::database() const
{
    return QSqlDatabase::database(m_connection);
}

bool ClassroomStore::exec(const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (query.exec(statement))
        return true;
    m_lastError = query.lastError().text();
    qCWarning(lcClassroom).noquote() << "database statement failed:" << m_lastError;
    return false;
}

bool ClassroomStore::createSchema()
{
    const QString key = m_postgres ? QStringLiteral("seq BIGSERIAL PRIMARY KEY")
                                   : QStringLiteral("seq INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString bytes = m_postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    const QString columns = QStringLiteral(
        "kind INTEGER NOT NULL, msg_id TEXT NOT NULL, sender TEXT NOT NULL, sender_name TEXT NOT NULL, "
        "receiver TEXT NOT NULL, type INTEGER NOT NULL, content %1 NOT NULL, is_binary INTEGER NOT NULL, "
        "create_time BIGINT NOT NULL").arg(bytes);
    return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS messages (%1, %2)").arg(key, columns))
        && exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS messages_id ON messages (msg_id)"))
        // The page order's ranges of a room and of one direction of a
        // conversation; they also serve the counts, trims and deletions,
        // which the former indexes by storing order served.
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS messages_room_pages ON messages "
                               "(kind, receiver, create_time, seq)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS messages_pair_pages ON messages "
                               "(kind, sender, receiver, create_time, seq)"))
        && exec(QStringLiteral("DROP INDEX IF EXISTS messages_receiver"))
        && exec(QStringLiteral("DROP INDEX IF EXISTS messages_sender"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS offline (%1, owner TEXT NOT NULL, %2)").arg(key, columns))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS offline_owner ON offline (owner, seq)"))
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL)"))
        && exec(QStringLiteral("INSERT INTO counters (name, value) SELECT 'login', 0 WHERE NOT EXISTS "
                               "(SELECT 1 FROM counters WHERE name = 'login')"));
}

qint64 ClassroomStore::nextLoginNumber()
{
    // Numbers are reserved in blocks, so that a storm of logins does not
    // wait for a commit each; a restart skips what was left of a block.
    if (m_nextLogin <= m_loginBlockEnd)
        return m_nextLogin++;
    // One statement reserves and reads, so that two instances never get
    // the same block.
    const int block = m_shared ? 1 : LoginBlock;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    if (!query.exec(QStringLiteral("UPDATE counters SET value = value + %1 WHERE name = 'login' RETURNING value")
                        .arg(block))
        || !query.next()) {
        m_lastError = query.lastError().text();
        return -1;
    }
    m_loginBlockEnd = query.value(0).toLongLong();
    m_nextLogin = m_loginBlockEnd - block + 1;
    return m_nextLogin++;
}

qint64 ClassroomStore::firstStart(qint64 now)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("INSERT INTO counters (name, value) VALUES ('since', ?) ON CONFLICT (name) DO NOTHING"));
    query.addBindValue(qlonglong(now));
    if (!query.exec() || !query.exec(QStringLiteral("SELECT value FROM counters WHERE name = 'since'")) || !query.next()) {
        m_lastError = query.lastError().text();
        return -1;
    }
    return query.value(0).toLongLong();
}

ClassroomStore::StoreResult ClassroomStore::store(WireKind kind, const rtc::MsgInfo &msg,
                                                  const std::function<void()> &beforeCommit)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    // Prepared once, rather than parsed again for every stored message.
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(db);
        if (!m_insert->prepare(QStringLiteral("INSERT INTO messages (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                   .arg(QLatin1String(MessageColumns)))) {
            m_lastError = m_insert->lastError().text();
            m_insert.reset();
            return StoreResult::Failed;
        }
    }
    if (!db.transaction()) {
        m_lastError = db.lastError().text();
        return StoreResult::Failed;
    }
    bindMessage(*m_insert, kind, msg);
    const bool inserted = m_insert->exec();
    if (!inserted)
        m_lastError = m_insert->lastError().text();
    m_insert->finish();
    if (!inserted) {
        db.rollback();
        return seqOf(msg.msgId) >= 0 ? StoreResult::Duplicate : StoreResult::Failed;
    }
    if (beforeCommit)
        beforeCommit();
    if (!db.commit()) {
        m_lastError = db.lastError().text();
        db.rollback();
        return StoreResult::Failed;
    }
    return StoreResult::Stored;
}

void ClassroomStore::trimConversation(WireKind kind, const rtc::MsgInfo &msg, int keep)
{
    const Conversation conversation = conversationOf(kind, msg);
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    if (m_shared && nowMs() - m_countsReadAt > SharedCountMs) {
        m_storedCounts.clear();
        m_countsReadAt = nowMs();
    }
    auto count = m_storedCounts.find(conversation.key);
    if (count == m_storedCounts.end()) {
        if (m_storedCounts.size() >= MaxCountedConversations)
            m_storedCounts.clear();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM messages WHERE ") + conversation.where);
        for (const QVariant &value : conversation.values)
            query.addBindValue(value);
        if (!query.exec() || !query.next()) {
            m_lastError = query.lastError().text();
            return;
        }
        // The message just stored is counted.
        count = m_storedCounts.insert(conversation.key, query.value(0).toLongLong());
    } else {
        ++*count;
    }
    const qint64 excess = *count - keep;
    if (excess <= 0)
        return;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM messages WHERE seq IN (SELECT seq FROM messages WHERE %1 "
                                 "ORDER BY create_time, seq LIMIT ?)").arg(conversation.where));
    for (const QVariant &value : conversation.values)
        query.addBindValue(value);
    query.addBindValue(excess);
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        m_storedCounts.erase(count);
        return;
    }
    *count -= query.numRowsAffected();
}

qint64 ClassroomStore::seqOf(const std::string &msgId)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("SELECT seq FROM messages WHERE msg_id = ?"));
    query.addBindValue(text(msgId));
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

QSqlQuery *ClassroomStore::prepared(const QString &sql)
{
    std::unique_ptr<QSqlQuery> &query = m_prepared[sql];
    if (!query) {
        query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection));
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            m_lastError = query->lastError().text();
            m_prepared.erase(sql);
            return nullptr;
        }
    }
    return query.get();
}

bool ClassroomStore::cursorOf(const std::string &msgId, qint64 *createTime, qint64 *seq)
{
    QSqlQuery *query = prepared(QStringLiteral("SELECT create_time, seq FROM messages WHERE msg_id = ?"));
    if (!query)
        return false;
    query->addBindValue(text(msgId));
    const bool found = query->exec() && query->next();
    if (found) {
        *createTime = query->value(0).toLongLong();
        *seq = query->value(1).toLongLong();
    }
    query->finish();
    return found;
}

// Pages go by the service's receipt stamp, then by the order of storing:
// one index range holds a room's (or one direction of a conversation's)
// messages of a time range in that order, so that a page reads its own rows
// only, however far back in a large store its range or cursor lies.
QString ClassroomStore::historyStatement(const HistoryQuery &q, int pageLimit, QVariantList *values)
{
    qint64 cursorTime = 0;
    qint64 cursorSeq = 0;
    const bool fromCursor = !q.cursor.empty() && cursorOf(q.cursor, &cursorTime, &cursorSeq);
    const int limit = q.maxNum > 0 && q.maxNum < pageLimit ? q.maxNum : pageLimit;
    const QString order = q.newer ? QStringLiteral(" ORDER BY create_time ASC, seq ASC LIMIT ?")
                                  : QStringLiteral(" ORDER BY create_time DESC, seq DESC LIMIT ?");
    values->clear();
    const auto range = [&](const QString &where, const QVariantList &keys) {
        QString sql = QStringLiteral("SELECT %1, seq FROM messages WHERE kind = ? AND %2")
                          .arg(QLatin1String(MessageColumns), where);
        *values << int(q.kind) << keys;
        if (q.type >= 0) {
            sql += QStringLiteral(" AND type = ?");
            *values << q.type;
        }
        if (q.startTime > 0) {
            sql += QStringLiteral(" AND create_time >= ?");
            *values << qlonglong(q.startTime);
        }
        if (q.endTime != 0) {
            sql += QStringLiteral(" AND create_time <= ?");
            *values << qlonglong(q.endTime);
        }
        if (fromCursor) {
            sql += q.newer ? QStringLiteral(" AND (create_time, seq) > (?, ?)")
                           : QStringLiteral(" AND (create_time, seq) < (?, ?)");
            *values << qlonglong(cursorTime) << qlonglong(cursorSeq);
        }
        *values << limit;
        return sql + order;
    };
    const QString oneWay = QStringLiteral("sender = ? AND receiver = ?");
    if (rtc::net::isGroupKind(q.kind))
        return range(QStringLiteral("receiver = ?"), {text(q.target)});
    if (q.me == q.target)
        return range(oneWay, {text(q.me), text(q.me)});
    // A conversation: the page of each direction, merged.
    const QString mine = range(oneWay, {text(q.me), text(q.target)});
    const QString theirs = range(oneWay, {text(q.target), text(q.me)});
    *values << limit;
    return QStringLiteral("SELECT %1 FROM (SELECT * FROM (%2) AS mine UNION ALL SELECT * FROM (%3) AS theirs) AS page")
               .arg(QLatin1String(MessageColumns), mine, theirs)
        + order;
}

std::list<rtc::MsgInfo> ClassroomStore::history(const HistoryQuery &q, int pageLimit)
{
    QVariantList values;
    const QString sql = historyStatement(q, pageLimit, &values);
    std::list<rtc::MsgInfo> page;
    QSqlQuery *query = prepared(sql);
    if (!query)
        return page;
    for (const QVariant &value : values)
        query->addBindValue(value);
    if (!query->exec()) {
        m_lastError = query->lastError().text();
        return page;
    }
    while (query->next()) {
        if (q.newer)
            page.push_back(readMessage(*query).second);
        else
            page.push_front(readMessage(*query).second);
    }
    query->finish();
    return page;
}

QStringList ClassroomStore::historyPlan(const HistoryQuery &q, int pageLimit)
{
    QVariantList values;
    const QString sql = historyStatement(q, pageLimit, &values);
    // PostgreSQL prepares no EXPLAIN: the values go into the text, as
    // literals of the driver.
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QString statement = m_postgres ? QStringLiteral("EXPLAIN ANALYZE ") : QStringLiteral("EXPLAIN QUERY PLAN ");
    int next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?') && next < values.size())
            statement += literal(db.driver(), values.at(next++));
        else
            statement += c;
    }
    QStringList plan;
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        m_lastError = query.lastError().text();
        return plan;
    }
    // SQLite's plan has the step's text in its fourth column.
    const int detail = m_postgres ? 0 : 3;
    while (query.next())
        plan << query.value(detail).toString();
    return plan;
}

int ClassroomStore::erase(bool chat, const std::string &me, const rtc::MsgDeleteRequest &request)
{
    const bool group = request.targetType == 2;
    const WireKind kind = chat ? (group ? WireKind::GroupChat : WireKind::UserChat)
                               : (group ? WireKind::GroupRpc : WireKind::UserRpc);
    QString sql = QStringLiteral("DELETE FROM messages WHERE type = ?");
    QVariantList values{request.type};
    if (request.startTime != 0 || request.endTime != 0) {
        sql += QStringLiteral(" AND create_time >= ?");
        values << qlonglong(request.startTime);
        if (request.endTime != 0) {
            sql += QStringLiteral(" AND create_time <= ?");
            values << qlonglong(request.endTime);
        }
    }
    // The kind in each alternative, so that each reads a range of its own.
    if (group) {
        sql += QStringLiteral(" AND kind = ? AND receiver = ?");
        values << int(kind) << text(request.roomId);
    } else if (request.field1.empty()) {
        sql += QStringLiteral(" AND ((kind = ? AND sender = ?) OR (kind = ? AND receiver = ?))");
        values << int(kind) << text(me) << int(kind) << text(me);
    } else {
        sql += QStringLiteral(" AND ((kind = ? AND sender = ? AND receiver = ?) OR (kind = ? AND sender = ? AND "
                              "receiver = ?))");
        values << int(kind) << text(me) << text(request.field1) << int(kind) << text(request.field1) << text(me);
    }
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    // Counts of conversations are read again after a deletion.
    m_storedCounts.clear();
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}

std::vector<std::pair<WireKind, rtc::MsgInfo>> ClassroomStore::storedMessages()
{
    std::vector<std::pair<WireKind, rtc::MsgInfo>> messages;
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT %1 FROM messages ORDER BY seq").arg(QLatin1String(MessageColumns))))
        return messages;
    while (query.next())
        messages.push_back(readMessage(query));
    return messages;
}

bool ClassroomStore::queueOffline(WireKind kind, const std::string &receiver, const rtc::MsgInfo &msg)
{
    QSqlQuery query(QSqlDatabase::database(m_connection));
    query.prepare(QStringLiteral("INSERT INTO offline (owner, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(MessageColumns)));
    query.addBindValue(text(receiver));
    bindMessage(query, kind, msg);
    if (query.exec())
        return true;
    m_lastError = query.lastError().text();
    return false;
}

std::vector<std::pair<WireKind, rtc::MsgInfo>> ClassroomStore::takeOffline(const std::string &receiver)
{
    std::vector<std::pair<WireKind, rtc::MsgInfo>> messages;
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM offline WHERE owner = ? ORDER BY seq").arg(QLatin1String(MessageColumns)));
    query.addBindValue(text(receiver));
    if (!query.exec())
        return messages;
    while (query.next())
        messages.push_back(readMessage(query));
    if (!messages.empty()) {
        QSqlQuery remove(db);
        remove.prepare(QStringLiteral("DELETE FROM offline WHERE owner = ?"));
        remove.addBindValue(text(receiver));
        remove.exec();
    }
    return messages;
}

} // namespace LumoClassroom
