/*
 * Keeps a database table of request claims and their answers, so that a repeated request gets its
 * first answer. claim() tries to insert a row for the client and request id. If the row exists, it
 * returns the stored answer, takes over an old unanswered claim, or reports it pending. After
 * Claim::New the caller carries the request out and calls record(), which fills in the same row.
 * purge() deletes rows by age; createSchema() has to come before all of these.
 */
#include "answerlog.h"

#include "classroomstore.h"
#include "servicelog.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace LumoClassroom {

namespace {

// Wall-clock time, since the stamps are compared by other instances too.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The query must be prepared already; the values are bound in the order of its question marks.
bool run(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    qCWarning(lcClassroom).noquote() << "answer log statement failed:" << query.lastError().text();
    return false;
}

} // namespace

AnswerLog::AnswerLog(ClassroomStore &store, int keepSeconds)
    : m_store(store)
    , m_keepMs(qint64(keepSeconds) * 1000)
{
}

bool AnswerLog::createSchema()
{
    const QString bytes = m_store.isPostgres() ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    // Two writes per request that changes something: on PostgreSQL the
    // table skips the write-ahead log (no flush per commit). A database
    // crash empties it, and a copy of a request read before is then
    // carried out again, as without the log.
    const QString table = m_store.isPostgres() ? QStringLiteral("UNLOGGED TABLE") : QStringLiteral("TABLE");
    return m_store.exec(QStringLiteral("CREATE %1 IF NOT EXISTS answers (client_id TEXT NOT NULL, "
                                       "request_id BIGINT NOT NULL, at BIGINT NOT NULL, answer %2, "
                                       "PRIMARY KEY (client_id, request_id))").arg(table, bytes))
        && m_store.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS answers_at ON answers (at)"));
}

AnswerLog::Claim AnswerLog::claim(const QString &clientId, qint64 requestId, QByteArray *answer)
{
    const qint64 now = nowMs();
    QSqlQuery insert(m_store.database());
    // The primary key decides between instances claiming at once: one insert affects a row, the
    // others affect none and read on below.
    insert.prepare(QStringLiteral("INSERT INTO answers (client_id, request_id, at) VALUES (?, ?, ?) "
                                  "ON CONFLICT (client_id, request_id) DO NOTHING"));
    // Without the database the request is carried out: a duplicate is
    // better than a request never answered.
    if (!run(insert, {clientId, qlonglong(requestId), qlonglong(now)}) || insert.numRowsAffected() == 1)
        return Claim::New;
    QSqlQuery earlier(m_store.database());
    earlier.prepare(QStringLiteral("SELECT answer FROM answers WHERE client_id = ? AND request_id = ?"));
    if (run(earlier, {clientId, qlonglong(requestId)}) && earlier.next() && !earlier.value(0).isNull()) {
        *answer = earlier.value(0).toByteArray();
        return Claim::Answered;
    }
    QSqlQuery takeOver(m_store.database());
    // Moving `at` to now makes a rival's same update miss. A claim stamped 10000 is still pending
    // at 15000 and is taken over from 15001 on.
    takeOver.prepare(QStringLiteral("UPDATE answers SET at = ? WHERE client_id = ? AND request_id = ? AND "
                                    "answer IS NULL AND at < ?"));
    if (run(takeOver, {qlonglong(now), clientId, qlonglong(requestId), qlonglong(now - AbandonedAfterMs)})
        && takeOver.numRowsAffected() == 1)
        return Claim::New;
    return Claim::Pending;
}

void AnswerLog::record(const QString &clientId, qint64 requestId, const QByteArray &answer)
{
    QSqlQuery update(m_store.database());
    update.prepare(QStringLiteral("UPDATE answers SET answer = ? WHERE client_id = ? AND request_id = ?"));
    run(update, {answer, clientId, qlonglong(requestId)});
}

void AnswerLog::purge()
{
    // Age counts from the claim, as record() leaves `at` unchanged.
    const qint64 before = nowMs() - m_keepMs;
    QSqlQuery remove(m_store.database());
    remove.prepare(QStringLiteral("DELETE FROM answers WHERE at < ?"));
    run(remove, {qlonglong(before)});
}

} // namespace LumoClassroom
