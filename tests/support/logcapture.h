#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Captures every log line written while it exists, from any thread, and
// still forwards them to the previous handler. Enables the debug lines of
// the SDK's categories ("lumo.sdk" and the transport's "lumo.mqtt") so that
// their markers are seen.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // Lines that start with marker (a marker is the first word of a line).
    QStringList linesStartingWith(const QString &marker) const;
    int count(const QString &marker) const;
    bool contains(const QString &text) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable std::mutex m_mutex; // a lock ThreadSanitizer can follow
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

#endif
