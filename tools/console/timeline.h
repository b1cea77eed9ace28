#ifndef TIMELINE_H
#define TIMELINE_H

#include <QElapsedTimer>
#include <QString>

// Prints what happens, one line per event: seconds since the start, the
// session that reported it, and what it reported. Steps of a lesson and
// their outcome are printed in between. Used on the main thread only.
class Timeline
{
public:
    Timeline();

    void event(const QString &session, const QString &what);
    void step(int number, const QString &title);
    void pass(const QString &detail);
    void fail(const QString &reason);
    // A line of its own (summaries, shell answers), without time stamp.
    void text(const QString &line);

    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    QString stamp() const;

    QElapsedTimer m_clock;
};

#endif
