#include "requestorder.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace LumoClassroom {

RequestOrder::RequestOrder(Handler handler)
    : m_handler(std::move(handler))
{
}

void RequestOrder::arrive(const QString &clientId, const Request &request, qint64 now)
{
    if (request.seq <= 0) {
        m_handler(clientId, request, false);
        return;
    }
    Client &client = m_clients[clientId];
    client.seen = now;
    // A client first heard of (a shard just taken) starts at what its
    // engine still waits for; everything below that was answered.
    if (client.next == 0 || (request.low > 0 && request.low > client.next))
        client.next = request.low > 0 ? request.low : request.seq;
    if (request.seq < client.next) {
        m_handler(clientId, request, true);
        handOnAfterHandling(clientId);
        return;
    }
    if (request.seq > client.next) {
        const auto [slot, added] = client.waiting.try_emplace(request.seq, Waiting{request, now});
        if (added)
            ++m_waiting;
        if (int(client.waiting.size()) > MaxWaiting)
            skipGap(clientId, client);
        else
            handOn(clientId, client);
        return;
    }
    // The same request may wait already, from an earlier copy.
    if (client.waiting.erase(request.seq) > 0)
        --m_waiting;
    ++client.next;
    m_handler(clientId, request, false);
    handOnAfterHandling(clientId);
}

// The handler may have forgotten the client, or added others to the table.
void RequestOrder::handOnAfterHandling(const QString &clientId)
{
    const auto found = m_clients.find(clientId);
    if (found != m_clients.end())
        handOn(clientId, *found);
}

// Hands on the waiting requests that are next in sequence (and copies of
// requests already handed on). The handler may forget the client, or
// another: the client is looked up again after each.
void RequestOrder::handOn(const QString &clientId, Client &first)
{
    Client *client = &first;
    while (!client->waiting.empty() && client->waiting.begin()->first <= client->next) {
        const auto head = client->waiting.begin();
        const bool again = head->first < client->next;
        if (!again)
            ++client->next;
        const Request request = std::move(head->second.request);
        client->waiting.erase(head);
        --m_waiting;
        m_handler(clientId, request, again);
        const auto found = m_clients.find(clientId);
        if (found == m_clients.end())
            return;
        client = &*found;
    }
}

void RequestOrder::skipGap(const QString &clientId, Client &client)
{
    client.next = client.waiting.begin()->first;
    handOn(clientId, client);
}

void RequestOrder::sweep(qint64 now)
{
    std::vector<QString> overdue;
    std::vector<QString> idle;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (it->waiting.empty()) {
            if (now - it->seen >= IdleMs)
                idle.push_back(it.key());
            continue;
        }
        const bool tooLong = std::any_of(it->waiting.begin(), it->waiting.end(), [now](const auto &waiting) {
            return now - waiting.second.since >= MaxWaitMs;
        });
        if (tooLong)
            overdue.push_back(it.key());
    }
    for (const QString &clientId : idle)
        m_clients.remove(clientId);
    for (const QString &clientId : overdue) {
        const auto found = m_clients.find(clientId);
        if (found != m_clients.end() && !found->waiting.empty())
            skipGap(clientId, *found);
    }
}

void RequestOrder::forget(const QString &clientId)
{
    const auto found = m_clients.find(clientId);
    if (found == m_clients.end())
        return;
    m_waiting -= int(found->waiting.size());
    m_clients.erase(found);
}

void RequestOrder::forgetIf(const std::function<bool(const QString &clientId)> &drop)
{
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (drop(it.key())) {
            m_waiting -= int(it->waiting.size());
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace LumoClassroom
