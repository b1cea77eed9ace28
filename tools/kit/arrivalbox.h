#ifndef ARRIVALBOX_H
#define ARRIVALBOX_H

#include <QHash>
#include <QString>

#include <deque>

// What arrived from others (chat, RPCs, whiteboard strokes) and has not been
// awaited yet. Each arrival is taken once, the oldest first, by kind and
// sender or by kind alone, without looking at the others. It holds at most
// `capacity` arrivals, counted from the oldest one not yet taken: beyond that
// the oldest are forgotten, so that a long lesson in which nobody awaits does
// not grow the console. A sender id longer than MaxSenderLength is kept as
// its digest, so that one arrival keeps a few hundred bytes whatever a peer
// sends, and the box at most capacity times that.
class ArrivalBox
{
public:
    static const int MaxSenderLength = 256;

    explicit ArrivalBox(int capacity = 10000);

    void add(const QString &kind, const QString &from);
    // Takes the oldest arrival of kind from the sender, or from anyone when
    // from is empty; false when there is none.
    bool take(const QString &kind, const QString &from);
    // Arrivals kept and not yet taken.
    int size() const { return m_waiting; }
    // Characters of the texts kept for the arrivals, their keys included.
    qint64 keptCharacters() const;

private:
    struct Arrival
    {
        QString kind;
        QString from;
        bool taken = false;
    };
    using Queue = std::deque<qint64>; // numbers of arrivals, oldest first

    static QString senderKey(const QString &from);
    static QString anyone(const QString &kind);
    static QString sender(const QString &kind, const QString &from);
    Arrival *find(qint64 number);
    void forgetOldest();
    void dropTakenFront();
    void popFront();
    void dropTaken(Queue &queue);
    void popUpTo(const QString &key, qint64 number);

    int m_capacity;
    int m_waiting = 0;
    qint64 m_first = 0; // number of m_arrivals.front()
    std::deque<Arrival> m_arrivals;
    // The arrivals of each kind, and of each kind and sender.
    QHash<QString, Queue> m_queues;
};

#endif
