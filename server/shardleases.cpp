#include "shardleases.h"

#include "classroomstore.h"
#include "servicelog.h"
#include "wirerecords.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace LumoClassroom {

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    qCWarning(lcClassroom).noquote() << "shard lease statement failed:" << query.lastError().text();
    return false;
}

} // namespace

ShardLeases::ShardLeases(ClassroomStore &store, const QString &instance, int leaseMs, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_instance(instance)
    , m_leaseMs(leaseMs)
    , m_timer(new QTimer(this))
{
    // Three renewals per lease: one late renewal does not lose a shard.
    m_timer->setInterval(std::max(1, leaseMs / 3));
    connect(m_timer, &QTimer::timeout, this, &ShardLeases::renew);
}

bool ShardLeases::createSchema()
{
    if (!m_store.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS shard_leases (shard INTEGER PRIMARY KEY, "
                                     "owner TEXT, expires BIGINT NOT NULL DEFAULT 0)"))
        || !m_store.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS instances (name TEXT PRIMARY KEY, "
                                        "seen BIGINT NOT NULL)")))
        return false;
    for (int shard = 0; shard < rtc::net::ShardCount; ++shard) {
        QSqlQuery query(m_store.database());
        if (!run(query, QStringLiteral("INSERT INTO shard_leases (shard) VALUES (?) ON CONFLICT (shard) DO NOTHING"),
                 {shard}))
            return false;
    }
    return true;
}

void ShardLeases::start()
{
    renew();
    m_timer->start();
}

void ShardLeases::stop()
{
    m_timer->stop();
    const QSet<int> owned = m_owned;
    for (const int shard : owned) {
        m_owned.remove(shard);
        Q_EMIT dropped(shard);
    }
    QSqlQuery query(m_store.database());
    run(query, QStringLiteral("UPDATE shard_leases SET owner = NULL, expires = 0 WHERE owner = ?"), {m_instance});
    run(query, QStringLiteral("DELETE FROM instances WHERE name = ?"), {m_instance});
    m_releasing.clear();
}

void ShardLeases::renew()
{
    const qint64 now = nowMs();
    QSqlQuery query(m_store.database());
    if (!run(query, QStringLiteral("INSERT INTO instances (name, seen) VALUES (?, ?) ON CONFLICT (name) DO UPDATE "
                                   "SET seen = excluded.seen"),
             {m_instance, qlonglong(now)}))
        return;
    for (const int shard : std::as_const(m_releasing))
        release(shard);
    m_releasing.clear();
    run(query, QStringLiteral("UPDATE shard_leases SET expires = ? WHERE owner = ?"),
        {qlonglong(now + m_leaseMs), m_instance});
    // A shard taken while this instance stalled is another's now.
    const QSet<int> still = held(now);
    const QSet<int> owned = m_owned;
    for (const int shard : owned) {
        if (!still.contains(shard)) {
            qCWarning(lcClassroom).noquote() << "lost shard" << shard << "to another instance";
            m_owned.remove(shard);
            Q_EMIT dropped(shard);
        }
    }
    const int instances = liveInstances(now);
    const int share = (rtc::net::ShardCount + instances - 1) / instances;
    if (m_owned.size() < share)
        takeFairShare(now, share);
    else if (m_owned.size() > share)
        giveUpBeyond(share);
    run(query, QStringLiteral("DELETE FROM instances WHERE seen < ?"), {qlonglong(now - 10 * qint64(m_leaseMs))});
}

bool ShardLeases::release(int shard)
{
    QSqlQuery query(m_store.database());
    return run(query, QStringLiteral("UPDATE shard_leases SET owner = NULL, expires = 0 WHERE shard = ? AND owner = ?"),
               {shard, m_instance});
}

QSet<int> ShardLeases::held(qint64 now)
{
    QSet<int> shards;
    QSqlQuery query(m_store.database());
    if (!run(query, QStringLiteral("SELECT shard FROM shard_leases WHERE owner = ? AND expires > ?"),
             {m_instance, qlonglong(now)}))
        return m_owned;
    while (query.next())
        shards.insert(query.value(0).toInt());
    return shards;
}

int ShardLeases::liveInstances(qint64 now)
{
    QSqlQuery query(m_store.database());
    if (!run(query, QStringLiteral("SELECT COUNT(*) FROM instances WHERE seen > ?"), {qlonglong(now - m_leaseMs)})
        || !query.next())
        return 1;
    return std::max(1, query.value(0).toInt());
}

void ShardLeases::takeFairShare(qint64 now, int share)
{
    QSqlQuery free(m_store.database());
    if (!run(free, QStringLiteral("SELECT shard FROM shard_leases WHERE owner IS NULL OR expires <= ? ORDER BY shard"),
             {qlonglong(now)}))
        return;
    std::vector<int> candidates;
    while (free.next())
        candidates.push_back(free.value(0).toInt());
    for (const int shard : candidates) {
        if (m_owned.size() >= share)
            break;
        QSqlQuery take(m_store.database());
        if (!run(take, QStringLiteral("UPDATE shard_leases SET owner = ?, expires = ? WHERE shard = ? AND "
                                      "(owner IS NULL OR expires <= ?)"),
                 {m_instance, qlonglong(now + m_leaseMs), shard, qlonglong(now)})
            || take.numRowsAffected() != 1)
            continue;
        qCInfo(lcClassroom).noquote() << "took shard" << shard;
        m_owned.insert(shard);
        Q_EMIT taken(shard);
    }
}

void ShardLeases::giveUpBeyond(int share)
{
    std::vector<int> owned(m_owned.begin(), m_owned.end());
    std::sort(owned.begin(), owned.end());
    while (int(owned.size()) > share) {
        const int shard = owned.back();
        owned.pop_back();
        qCInfo(lcClassroom).noquote() << "gives shard" << shard << "to another instance";
        m_owned.remove(shard);
        m_releasing.insert(shard);
        Q_EMIT dropped(shard);
    }
}

} // namespace LumoClassroom
