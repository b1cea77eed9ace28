/*
 * Formats events, steps and outcomes as lines on stdout. They all go through printLine(), which
 * flushes each line so that it shows at once even when stdout is a pipe. Stamps count from the
 * construction of the object.
 */
#include "timeline.h"

#include "printable.h"

#include <cstdio>

namespace {

// Every line may quote peers: their control characters are written out.
void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(printable(line)));
    std::fflush(stdout);
}

} // namespace

Timeline::Timeline()
{
    m_clock.start();
}

QString Timeline::stamp() const
{
    // Padded to seven characters to keep columns aligned: 1234 ms gives two spaces and 1.234.
    return QStringLiteral("%1").arg(m_clock.elapsed() / 1000.0, 7, 'f', 3);
}

void Timeline::event(const QString &session, const QString &what)
{
    // One arg() call fills all places in a single pass, so a "%1" inside a reported text stays as
    // it is.
    printLine(QStringLiteral("%1  %2 %3").arg(stamp(), session.leftJustified(7), what));
}

void Timeline::step(int number, const QString &title)
{
    printLine(QString());
    printLine(QStringLiteral("%1  [%2] %3").arg(stamp()).arg(number, 2).arg(title));
}

void Timeline::pass(const QString &detail)
{
    printLine(QStringLiteral("%1  ok      %2").arg(stamp(), detail));
}

void Timeline::fail(const QString &reason)
{
    printLine(QStringLiteral("%1  FAILED  %2").arg(stamp(), reason));
}

void Timeline::text(const QString &line)
{
    printLine(line);
}
