#ifndef LUMOCLASSROOM_SHARDLEASES_H
#define LUMOCLASSROOM_SHARDLEASES_H

#include <QObject>
#include <QSet>
#include <QString>

class QTimer;

namespace LumoClassroom {

class ClassroomStore;

// Which shards of the clients this instance serves, when several instances
// share one database. Each instance renews its leases a few times per lease
// and takes its fair share of the shards (all of them divided by the
// instances alive); a shard whose lease ran out, because its instance died,
// goes to another. The instances' clocks are taken to agree.
class ShardLeases : public QObject
{
    Q_OBJECT

public:
    ShardLeases(ClassroomStore &store, const QString &instance, int leaseMs, QObject *parent = nullptr);

    bool createSchema();
    // Takes shards now, then keeps them renewed.
    void start();
    // Gives every shard up at once, for another instance to take.
    void stop();
    bool owns(int shard) const { return m_owned.contains(shard); }

Q_SIGNALS:
    void taken(int shard);
    // No longer this instance's: its requests are no longer read.
    void dropped(int shard);

private:
    void renew();
    bool release(int shard);
    QSet<int> held(qint64 now);
    int liveInstances(qint64 now);
    void takeFairShare(qint64 now, int share);
    void giveUpBeyond(int share);

    ClassroomStore &m_store;
    QString m_instance;
    int m_leaseMs;
    QTimer *m_timer;
    QSet<int> m_owned;
    // Dropped last time and still leased here, so that the unsubscription
    // is through before another instance takes them.
    QSet<int> m_releasing;
};

} // namespace LumoClassroom

#endif
