#ifndef STEPRUNNER_H
#define STEPRUNNER_H

#include "exitcode.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class Timeline;

// One running step: the step makes its SDK calls, connects to the signals
// that carry the answer with this object as context (so that the
// connections end with the step), and reports its outcome once.
class StepRun : public QObject
{
    Q_OBJECT

public:
    void pass(const QString &detail = QString());
    void fail(ExitCode code, const QString &reason);

    // For steps that wait for several answers: the step passes once every
    // item is ticked off; a timeout names the ones still missing.
    void expect(const QStringList &items);
    void tick(const QString &item, const QString &detail = QString());
    QStringList missing() const { return m_missing; }

    bool isDone() const { return m_done; }

Q_SIGNALS:
    void done(bool passed, ExitCode code, const QString &text);

private:
    friend class StepRunner;
    explicit StepRun(QObject *parent) : QObject(parent) {}

    bool m_done = false;
    QStringList m_missing;
    QStringList m_details;
};

struct Step
{
    QString title;
    QString awaiting; // what the step waits for, named by a timeout
    std::function<void(StepRun &)> start;
    ExitCode timeoutCode = ExitCode::Timeout;
};

// Runs one step at a time, with a timeout for its answer, and prints the
// step and its outcome on the timeline.
class StepRunner : public QObject
{
    Q_OBJECT

public:
    StepRunner(Timeline &timeline, int timeoutMs, QObject *parent = nullptr);

    // `number` 0 prints no step header (shell commands).
    void run(const Step &step, int number);
    bool isBusy() const { return !m_current.isNull(); }
    // Fails the running step, e.g. when the device is lost in the middle.
    void abort(ExitCode code, const QString &reason);

Q_SIGNALS:
    // `text`: the outcome's detail, or the reason of a failure.
    void finished(bool passed, ExitCode code, const QString &text);

private:
    void onDone(bool passed, ExitCode code, const QString &text);

    Timeline &m_timeline;
    int m_timeoutMs;
    QPointer<StepRun> m_current;
    QString m_awaiting;
    ExitCode m_timeoutCode = ExitCode::Timeout;
    QTimer m_timer;
};

#endif
