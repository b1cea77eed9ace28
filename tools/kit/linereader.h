#ifndef LINEREADER_H
#define LINEREADER_H

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

class QSocketNotifier;

// The shell's input, one command per line: standard input, read as it
// comes without blocking the event loop, or a script file.
class LineReader : public QObject
{
    Q_OBJECT

public:
    explicit LineReader(QObject *parent = nullptr); // standard input
    // A script file; false (with the reason) when it cannot be read.
    bool openFile(const QString &path, QString *error);

    bool hasLine() const { return !m_lines.isEmpty(); }
    QString takeLine() { return m_lines.dequeue(); }
    // No line left, and none will come.
    bool atEnd() const { return m_lines.isEmpty() && m_ended; }

Q_SIGNALS:
    // A new line, or the end of the input.
    void available();

private:
    void onReadable();
    void splitLines(bool final);

    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
    QQueue<QString> m_lines;
    bool m_ended = false;
};

#endif
