#ifndef LUMOCLASSROOM_CLASSROOMSTORE_H
#define LUMOCLASSROOM_CLASSROOMSTORE_H

#include "wirerecords.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlQuery;

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LumoClassroom {

using rtc::net::WireKind;

// The service's durable state through Qt SQL: the stored messages of the
// history queries, the messages kept for offline receivers, and the login
// counter. An SQLite file (WAL, synchronous=NORMAL) or a PostgreSQL
// database given by URL, with one set of statements for both.
class ClassroomStore
{
public:
    // What to page through: the loopback engine's paging rules.
    struct HistoryQuery {
        WireKind kind = WireKind::GroupChat;
        std::string me;     // the asking user, for conversations
        std::string target; // room, or the other user
        int type = 0;       // below 0: every type
        qint64 startTime = 0;
        qint64 endTime = 0; // 0: open end
        int maxNum = 0;     // 0 or less: the page limit
        bool newer = false; // option 1: after the cursor, oldest first
        std::string cursor; // msgId; empty or unknown: no bound
    };

    enum class StoreResult { Stored, Duplicate, Failed };

    ClassroomStore();
    ~ClassroomStore();
    ClassroomStore(const ClassroomStore &) = delete;
    ClassroomStore &operator=(const ClassroomStore &) = delete;

    // database: a file path (SQLite) or postgresql://user:password@host:port/name.
    bool open(const QString &database, QString *error);
    bool isPostgres() const { return m_postgres; }
    QString lastError() const { return m_lastError; }
    // The connection, for the other tables of the service.
    QSqlDatabase database() const;
    // Runs one statement without values; false (logged) when it failed.
    bool exec(const QString &statement);

    // Several instances write this database: login numbers are taken one by
    // one (so that they keep the order of logging in across instances), and
    // the stored counts of conversations are read again every few seconds.
    void setShared(bool shared) { m_shared = shared; }

    qint64 nextLoginNumber();
    // When the first instance of this database started (`now` if none did
    // before), or -1.
    qint64 firstStart(qint64 now);

    // Stores a message in a transaction of its own. `beforeCommit` runs once
    // the insert holds (its id is unique) and before the commit, whose
    // write is what the service waits for; a commit that fails is Failed.
    StoreResult store(WireKind kind, const rtc::MsgInfo &msg, const std::function<void()> &beforeCommit = {});
    // After `msg` was stored: removes the oldest messages, in the order of
    // the history pages, of its room (or of the conversation of its two
    // users) and kind above `keep`.
    void trimConversation(WireKind kind, const rtc::MsgInfo &msg, int keep);
    std::list<rtc::MsgInfo> history(const HistoryQuery &query, int pageLimit);
    // How the database runs that page's statement, one line a step: as
    // PostgreSQL ran it (EXPLAIN ANALYZE, with its times), as SQLite would
    // (EXPLAIN QUERY PLAN). Empty when it fails.
    QStringList historyPlan(const HistoryQuery &query, int pageLimit);
    // Deletes as the loopback engine does: the kind's messages of one type,
    // optionally in a time window, of a room or of the user's conversations
    // (with one peer when field1 is set). The number deleted, or -1.
    int erase(bool chat, const std::string &me, const rtc::MsgDeleteRequest &request);
    std::vector<std::pair<WireKind, rtc::MsgInfo>> storedMessages();

    bool queueOffline(WireKind kind, const std::string &receiver, const rtc::MsgInfo &msg);
    std::vector<std::pair<WireKind, rtc::MsgInfo>> takeOffline(const std::string &receiver);

private:
    bool createSchema();
    qint64 seqOf(const std::string &msgId);
    // The statement of `sql`, prepared at its first use and kept: history
    // pages come in a few forms only, each of which PostgreSQL would
    // otherwise prepare and drop for every page. Null when it fails.
    QSqlQuery *prepared(const QString &sql);
    // A history cursor's place: the stamp and order of its message.
    bool cursorOf(const std::string &msgId, qint64 *createTime, qint64 *seq);
    // The statement of a history page, with its values in `values`.
    QString historyStatement(const HistoryQuery &query, int pageLimit, QVariantList *values);

    static constexpr int LoginBlock = 1024;
    // Conversations whose stored count is known, at most; beyond, the
    // counts are read again.
    static constexpr int MaxCountedConversations = 10000;
    // How long a count is trusted when other instances store messages too.
    static constexpr qint64 SharedCountMs = 2000;

    QString m_connection;
    std::unique_ptr<QSqlQuery> m_insert; // the prepared statement of store()
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    bool m_postgres = false;
    bool m_shared = false;
    qint64 m_countsReadAt = 0;
    qint64 m_nextLogin = 1;
    qint64 m_loginBlockEnd = 0; // the last number of the reserved block
    QString m_lastError;
    // Stored messages per conversation (kind and room, or pair of users).
    QHash<QString, qint64> m_storedCounts;
};

} // namespace LumoClassroom

#endif
