#ifndef LUMOCLASSROOM_ANSWERLOG_H
#define LUMOCLASSROOM_ANSWERLOG_H

#include <QByteArray>
#include <QHash>
#include <QString>

#include <deque>
#include <utility>

namespace LumoClassroom {

class ClassroomStore;

// The answers of the requests that change something, kept for a while by
// client and request id, so that a request an engine sends again (its
// answer was lost, or the instance that read it died) is answered the same
// and not carried out twice. One instance alone keeps them in memory;
// instances sharing a database keep them there, since the retry may reach
// another instance.
class AnswerLog
{
public:
    enum class Claim {
        New,      // not seen before: carry it out, then record()
        Answered, // carried out before: `answer` holds what was answered
        Pending,  // being carried out elsewhere right now
    };

    AnswerLog(ClassroomStore &store, bool shared, int keepSeconds);

    bool createSchema();
    Claim claim(const QString &clientId, qint64 requestId, QByteArray *answer);
    void record(const QString &clientId, qint64 requestId, const QByteArray &answer);
    // Forgets the answers older than the time they are kept.
    void purge();

private:
    // A claim that was never answered within this time belongs to an
    // instance that died while carrying it out: it is carried out again.
    static constexpr qint64 AbandonedAfterMs = 5000;

    static QString keyOf(const QString &clientId, qint64 requestId);

    ClassroomStore &m_store;
    bool m_shared;
    qint64 m_keepMs;
    QHash<QString, QByteArray> m_answers;
    std::deque<std::pair<qint64, QString>> m_order; // when recorded, oldest first
};

} // namespace LumoClassroom

#endif
