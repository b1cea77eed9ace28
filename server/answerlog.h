#ifndef LUMOCLASSROOM_ANSWERLOG_H
#define LUMOCLASSROOM_ANSWERLOG_H

#include <QByteArray>
#include <QString>

namespace LumoClassroom {

class ClassroomStore;

// The answers of the requests that change something, kept for a while by
// client and request id, so that a request an engine sends again (its
// answer was lost, or the instance that read it died) is answered the same
// and not carried out twice. Instances sharing a database keep them there,
// since the retry may reach another instance. (One instance alone needs
// none: it drops a copy of what it handed on, whose answer is on its way.)
class AnswerLog
{
public:
    enum class Claim {
        New,      // not seen before: carry it out, then record()
        Answered, // carried out before: `answer` holds what was answered
        Pending,  // being carried out elsewhere right now
    };

    AnswerLog(ClassroomStore &store, int keepSeconds);

    bool createSchema();
    Claim claim(const QString &clientId, qint64 requestId, QByteArray *answer);
    void record(const QString &clientId, qint64 requestId, const QByteArray &answer);
    // Forgets the answers older than the time they are kept.
    void purge();

private:
    // A claim that was never answered within this time belongs to an
    // instance that died while carrying it out: it is carried out again.
    static constexpr qint64 AbandonedAfterMs = 5000;

    ClassroomStore &m_store;
    qint64 m_keepMs;
};

} // namespace LumoClassroom

#endif
