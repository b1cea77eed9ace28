/*
 * Keeps a bounded list of arrivals and hands out the oldest one of a kind, from a given sender or
 * from anyone. add() gives each arrival a rising number and enters it in two queues, one for the
 * kind and one for the kind and sender. take() marks the arrival as taken, and its number can
 * linger in the other queue until dropTaken() or popFront() removes it. m_first is the number of
 * the list's front and turns numbers into positions.
 */
#include "arrivalbox.h"

#include <QCryptographicHash>
#include <QtGlobal>

ArrivalBox::ArrivalBox(int capacity)
    : m_capacity(qMax(1, capacity))
{
}

// A character no sender id of the lesson starts with marks a digest.
QString ArrivalBox::senderKey(const QString &from)
{
    if (from.size() <= MaxSenderLength)
        return from;
    return QLatin1Char('\x01')
        + QString::fromLatin1(QCryptographicHash::hash(from.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString ArrivalBox::anyone(const QString &kind)
{
    return kind + QLatin1Char('\n');
}

QString ArrivalBox::sender(const QString &kind, const QString &from)
{
    return kind + QLatin1Char('\n') + from + QLatin1Char('\n');
}

void ArrivalBox::add(const QString &kind, const QString &senderId)
{
    const QString from = senderKey(senderId);
    if (int(m_arrivals.size()) == m_capacity)
        forgetOldest();
    // With m_first 5 and three arrivals held, the next number is 8.
    const qint64 number = m_first + qint64(m_arrivals.size());
    m_arrivals.push_back({ kind, from });
    m_queues[anyone(kind)].push_back(number);
    m_queues[sender(kind, from)].push_back(number);
    ++m_waiting;
}

bool ArrivalBox::take(const QString &kind, const QString &senderId)
{
    const QString from = senderKey(senderId);
    // An empty sender means anyone.
    const auto queue = m_queues.find(from.isEmpty() ? anyone(kind) : sender(kind, from));
    if (queue == m_queues.end())
        return false;
    dropTaken(queue.value());
    if (queue.value().empty()) {
        m_queues.erase(queue);
        return false;
    }
    Arrival *arrival = find(queue.value().front());
    queue.value().pop_front();
    arrival->taken = true;
    --m_waiting;
    // Comes last, since it may destroy the arrival and erase the queue used above.
    dropTakenFront();
    return true;
}

ArrivalBox::Arrival *ArrivalBox::find(qint64 number)
{
    if (number < m_first)
        return nullptr;
    return &m_arrivals.at(std::size_t(number - m_first));
}

void ArrivalBox::forgetOldest()
{
    if (!m_arrivals.front().taken)
        --m_waiting;
    popFront();
    dropTakenFront();
}

// Taken arrivals at the front are of no more use.
void ArrivalBox::dropTakenFront()
{
    while (!m_arrivals.empty() && m_arrivals.front().taken)
        popFront();
}

void ArrivalBox::popFront()
{
    // The queues are trimmed first, while this reference is valid and m_first still names the
    // front.
    const Arrival &oldest = m_arrivals.front();
    popUpTo(anyone(oldest.kind), m_first);
    popUpTo(sender(oldest.kind, oldest.from), m_first);
    m_arrivals.pop_front();
    ++m_first;
}

// A queue's front may name arrivals taken through the other queue.
void ArrivalBox::dropTaken(Queue &queue)
{
    // Say 0 is an "rpc", 1 a "chat" from a and 2 a "chat" from b: taking the chat from a leaves 1
    // in the queue for any chat, and the next take from anyone skips it and gets 2.
    while (!queue.empty()) {
        const Arrival *arrival = find(queue.front());
        if (arrival && !arrival->taken)
            return;
        queue.pop_front();
    }
}

// Removes the numbers up to number from the front of the queue at key, and
// the queue when it is left empty.
void ArrivalBox::popUpTo(const QString &key, qint64 number)
{
    const auto queue = m_queues.find(key);
    if (queue == m_queues.end())
        return;
    // Numbers rise within a queue, so checking the front is enough.
    while (!queue.value().empty() && queue.value().front() <= number)
        queue.value().pop_front();
    if (queue.value().empty())
        m_queues.erase(queue);
}

qint64 ArrivalBox::keptCharacters() const
{
    qint64 characters = 0;
    for (const Arrival &arrival : m_arrivals)
        characters += arrival.kind.size() + arrival.from.size();
    for (auto queue = m_queues.cbegin(); queue != m_queues.cend(); ++queue)
        characters += queue.key().size();
    return characters;
}
