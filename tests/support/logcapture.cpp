/*
 * Collects log lines through Qt's process-wide message hook. The hook passes no user data, so the
 * static handler finds its object through a global pointer, which serves one capture at a time.
 * Lines are added and copied out under the mutex, and the searches work on such a copy.
 */
#include "logcapture.h"

#include <QLoggingCategory>

namespace {
LogCapture *activeCapture = nullptr;
}

LogCapture::LogCapture()
{
    // The destructor does not take these rules back, so they outlast the capture.
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=true\nlumo.mqtt.debug=true"));
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = activeCapture;
    if (!capture)
        return;
    {
        const std::lock_guard<std::mutex> lock(capture->m_mutex);
        capture->m_lines.append(message);
    }
    // The lock is already released here, and a line is passed on only if the variable is set.
    if (capture->m_previous && qEnvironmentVariableIsSet("LUMO_TEST_ECHO_LOG"))
        capture->m_previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

QStringList LogCapture::linesStartingWith(const QString &marker) const
{
    QStringList found;
    // lines() takes the lock itself; holding it here as well would deadlock.
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.startsWith(marker))
            found.append(line);
    }
    return found;
}

int LogCapture::count(const QString &marker) const
{
    return linesStartingWith(marker).size();
}

bool LogCapture::contains(const QString &text) const
{
    const QStringList all = lines();
    for (const QString &line : all) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
