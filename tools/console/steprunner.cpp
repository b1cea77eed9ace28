/*
 * Runs one step under a timeout and turns whatever ends it first, be it an answer, a failure, an
 * abort or the timer, into a single outcome. run() creates the StepRun and calls the step's
 * function. The done signal then leads to onDone(), which prints the result, drops the step and
 * emits finished().
 */
#include "steprunner.h"

#include "timeline.h"

void StepRun::pass(const QString &detail)
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT done(true, ExitCode::Ok, detail);
}

void StepRun::fail(ExitCode code, const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT done(false, code, reason);
}

void StepRun::expect(const QStringList &items)
{
    m_missing = items;
}

// A repeated or unlisted item is ignored along with its detail, but an item listed twice needs two
// ticks.
void StepRun::tick(const QString &item, const QString &detail)
{
    if (m_done || !m_missing.removeOne(item))
        return;
    if (!detail.isEmpty())
        m_details.append(detail);
    if (m_missing.isEmpty())
        pass(m_details.join(QStringLiteral("; ")));
}

StepRunner::StepRunner(Timeline &timeline, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeline(timeline)
    , m_timeoutMs(timeoutMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_current.isNull())
            return;
        QString waited = m_awaiting;
        if (!m_current->missing().isEmpty())
            waited = m_current->missing().join(QStringLiteral(", "));
        m_current->fail(m_timeoutCode,
                        QStringLiteral("timeout: no answer within %1 ms (waiting for %2)").arg(m_timeoutMs).arg(waited));
    });
}

void StepRunner::run(const Step &step, int number)
{
    if (number > 0)
        m_timeline.step(number, step.title);
    auto *current = new StepRun(this);
    m_current = current;
    m_awaiting = step.awaiting;
    m_timeoutCode = step.timeoutCode;
    connect(current, &StepRun::done, this, &StepRunner::onDone);
    // Started before the step, because a step may finish inside start(): onDone() then stops the
    // timer, which would otherwise run on for a step already gone.
    m_timer.start(m_timeoutMs);
    step.start(*current);
}

void StepRunner::abort(ExitCode code, const QString &reason)
{
    if (!m_current.isNull())
        m_current->fail(code, reason);
}

void StepRunner::onDone(bool passed, ExitCode code, const QString &text)
{
    m_timer.stop();
    if (passed) {
        if (!text.isEmpty())
            m_timeline.pass(text);
    } else {
        m_timeline.fail(text);
    }
    // The step's connections end with it; deleted later, since this runs
    // inside one of them.
    m_current->deleteLater();
    // Cleared before finished() goes out, so that a receiver finds isBusy() false and can run the
    // next step at once.
    m_current.clear();
    Q_EMIT finished(passed, code, text);
}
