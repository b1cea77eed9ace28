/*
 * Collects input bytes in one buffer, cuts them into a queue of lines and signals when the queue
 * may have changed; standard input and script files share this path.
 */
#include "linereader.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

LineReader::LineReader(QObject *parent)
    : QObject(parent)
    , m_notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &LineReader::onReadable);
}

bool LineReader::openFile(const QString &path, QString *error)
{
    // Standard input must not mix with the script's lines.
    m_notifier->setEnabled(false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    m_buffer = file.readAll();
    splitLines(true);
    // Signalled from the event loop, so the caller can still connect after openFile() returns.
    QTimer::singleShot(0, this, &LineReader::available);
    return true;
}

void LineReader::onReadable()
{
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // At its end the input stays readable, so an enabled notifier would fire without pause.
    if (got > 0)
        m_buffer.append(chunk, int(got));
    else
        m_notifier->setEnabled(false); // end of input, or input that cannot be read
    splitLines(got <= 0);
    Q_EMIT available();
}

void LineReader::splitLines(bool final)
{
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        // Only whole lines are decoded, so a UTF-8 character split between two reads stays intact.
        m_lines.enqueue(QString::fromUtf8(m_buffer.left(end)));
        m_buffer.remove(0, end + 1);
    }
    if (!final)
        return;
    if (!m_buffer.isEmpty())
        m_lines.enqueue(QString::fromUtf8(m_buffer));
    m_buffer.clear();
    m_ended = true;
}
