#ifndef LUMOCLASSROOM_REQUESTORDER_H
#define LUMOCLASSROOM_REQUESTORDER_H

#include "requestreader.h"

#include <QHash>
#include <QString>

#include <functional>
#include <map>

namespace LumoClassroom {

// Hands each client's requests on in the order its engine first sent them
// (their send sequence), whatever the order they arrive in. A request that
// arrives ahead of an earlier one waits for it: the earlier one was lost (with
// an instance that died, say) and its engine sends it again. What the engine
// had answered is never waited for: each request says the lowest sequence
// still unanswered. A copy of a request handed on before goes on at once, and
// a request waits a bounded time and behind a bounded number of others.
class RequestOrder
{
public:
    // `again`: a request of that sequence was handed on before, or its
    // engine has had its answer.
    using Handler = std::function<void(const QString &clientId, const Request &request, bool again)>;

    // A request waits at most this long for the ones before it: well above
    // the engines' 2 s between copies of an unanswered request.
    static constexpr qint64 MaxWaitMs = 5000;
    // And behind at most this many of the same client.
    static constexpr int MaxWaiting = 256;

    explicit RequestOrder(Handler handler);

    // Takes a request as it arrived at `now` (ms); hands on what is in order.
    void arrive(const QString &clientId, const Request &request, qint64 now);
    // Hands on, past the gap before them, the requests that waited too long,
    // and forgets the clients idle since long enough that none of their
    // requests can still be on the way.
    void sweep(qint64 now);
    // Forgets what a client sent, with what still waits.
    void forget(const QString &clientId);
    // The same for each client for which `drop` says true.
    void forgetIf(const std::function<bool(const QString &clientId)> &drop);
    int waitingCount() const { return m_waiting; }

private:
    // Beyond the engines' 10 s answer timeout.
    static constexpr qint64 IdleMs = 30000;

    struct Waiting {
        Request request;
        qint64 since = 0;
    };
    struct Client {
        qint64 next = 0; // the sequence handed on next
        qint64 seen = 0; // when it last sent something
        std::map<qint64, Waiting> waiting;
    };

    void handOn(const QString &clientId, Client &client);
    void handOnAfterHandling(const QString &clientId);
    void skipGap(const QString &clientId, Client &client);

    Handler m_handler;
    QHash<QString, Client> m_clients;
    int m_waiting = 0;
};

} // namespace LumoClassroom

#endif
