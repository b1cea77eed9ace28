/*
 * Keeps chats and RPCs in two lists held in memory and answers history queries by scanning them.
 * The room id stored with each entry tells private from group traffic. Queries and deletions share
 * matches(), so they agree on what a query selects; only select() applies the limit on the number
 * of results.
 */
#include "messagestore.h"

namespace {

// The two overloads let the matches() template read either record type's time.
qint64 createdAt(const Sdk::Msg &msg)
{
    return msg.createTime();
}

qint64 createdAt(const Sdk::Rpc &rpc)
{
    return qint64(rpc.timestamp());
}

} // namespace

void MessageStore::addUserChat(const Sdk::Msg &msg)
{
    // The empty room id marks the entry as private.
    m_chats.append({QString(), msg});
}

void MessageStore::addGroupChat(const QString &roomId, const Sdk::Msg &msg)
{
    m_chats.append({roomId, msg});
}

void MessageStore::addUserRpc(const Sdk::Rpc &rpc)
{
    m_rpcs.append({QString(), rpc});
}

void MessageStore::addGroupRpc(const QString &roomId, const Sdk::Rpc &rpc)
{
    m_rpcs.append({roomId, rpc});
}

QList<Sdk::Msg> MessageStore::userChats(const HistoryQuery &query) const
{
    return select(m_chats, false, query);
}

QList<Sdk::Msg> MessageStore::groupChats(const HistoryQuery &query) const
{
    return select(m_chats, true, query);
}

QList<Sdk::Rpc> MessageStore::userRpcs(const HistoryQuery &query) const
{
    return select(m_rpcs, false, query);
}

QList<Sdk::Rpc> MessageStore::groupRpcs(const HistoryQuery &query) const
{
    return select(m_rpcs, true, query);
}

int MessageStore::deleteUserRpcs(const HistoryQuery &query)
{
    return deleteRpcs(false, query);
}

int MessageStore::deleteGroupRpcs(const HistoryQuery &query)
{
    return deleteRpcs(true, query);
}

int MessageStore::deleteRpcs(bool group, const HistoryQuery &query)
{
    const int before = m_rpcs.size();
    for (auto it = m_rpcs.begin(); it != m_rpcs.end();) {
        // erase() returns the entry after the removed one, so the loop must not advance as well.
        if (matches(*it, group, query))
            it = m_rpcs.erase(it);
        else
            ++it;
    }
    return before - m_rpcs.size();
}

template<typename Record>
bool MessageStore::matches(const Entry<Record> &entry, bool group, const HistoryQuery &query)
{
    const Record &record = entry.record;
    if (group) {
        // Without the check for empty, a group query lacking a room would match all private
        // entries.
        if (entry.roomId.isEmpty() || entry.roomId != query.roomId)
            return false;
    } else if (!entry.roomId.isEmpty()
               || (record.sender() != query.userId && record.receiver() != query.userId)) {
        return false;
    }
    if (query.type >= 0 && record.type() != query.type)
        return false;
    const qint64 created = createdAt(record);
    // Both ends count: 100 to 200 includes messages created at 100 and at 200.
    return created >= query.startTime && (query.endTime == 0 || created <= query.endTime);
}

template<typename Record>
QList<Record> MessageStore::select(const QList<Entry<Record>> &entries, bool group, const HistoryQuery &query)
{
    QList<Record> selected;
    for (const Entry<Record> &entry : entries) {
        if (matches(entry, group, query))
            selected.append(entry.record);
    }
    // Cut after filtering, from the front: of 5 matches with maxNum 2, the entries at 3 and 4
    // remain, still oldest first.
    if (query.maxNum > 0 && selected.size() > query.maxNum)
        selected = selected.mid(selected.size() - query.maxNum);
    return selected;
}
