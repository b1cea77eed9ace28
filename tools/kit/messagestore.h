#ifndef MESSAGESTORE_H
#define MESSAGESTORE_H

#include <sdkmsg.h>
#include <sdkrpc.h>

#include <QList>
#include <QString>

// Which stored messages a history request asks for.
struct HistoryQuery
{
    QString roomId;       // group histories: the room
    QString userId;       // user histories: messages from or to this user
    int type = -1;        // negative: every type
    qint64 startTime = 0; // creation time in ms, inclusive
    qint64 endTime = 0;   // inclusive; 0: no upper bound
    int maxNum = 0;       // the newest maxNum; 0 or less: all
};

// The chat and RPC histories the device keeps for its classroom: private
// conversations and room traffic, each in arrival order. Answers list the
// selected messages oldest first.
class MessageStore
{
public:
    void addUserChat(const Sdk::Msg &msg);
    void addGroupChat(const QString &roomId, const Sdk::Msg &msg);
    // The RPC's timestamp is its creation time.
    void addUserRpc(const Sdk::Rpc &rpc);
    void addGroupRpc(const QString &roomId, const Sdk::Rpc &rpc);

    QList<Sdk::Msg> userChats(const HistoryQuery &query) const;
    QList<Sdk::Msg> groupChats(const HistoryQuery &query) const;
    QList<Sdk::Rpc> userRpcs(const HistoryQuery &query) const;
    QList<Sdk::Rpc> groupRpcs(const HistoryQuery &query) const;

    // Deletes the RPCs of one type (negative: all) that the query selects,
    // whatever its maxNum; returns how many went.
    int deleteUserRpcs(const HistoryQuery &query);
    int deleteGroupRpcs(const HistoryQuery &query);

    int chatCount() const { return m_chats.size(); }
    int rpcCount() const { return m_rpcs.size(); }

private:
    template<typename Record>
    struct Entry
    {
        QString roomId; // empty for private messages
        Record record;
    };
    using ChatEntry = Entry<Sdk::Msg>;
    using RpcEntry = Entry<Sdk::Rpc>;

    template<typename Record>
    static QList<Record> select(const QList<Entry<Record>> &entries, bool group, const HistoryQuery &query);
    template<typename Record>
    static bool matches(const Entry<Record> &entry, bool group, const HistoryQuery &query);
    int deleteRpcs(bool group, const HistoryQuery &query);

    QList<ChatEntry> m_chats;
    QList<RpcEntry> m_rpcs;
};

#endif
