#ifndef TST_E2E_PROCESS_H
#define TST_E2E_PROCESS_H

// The end-to-end tests run lumo-console and lumo-device-sim as a user does:
// as separate processes, reading what they print and how they exit.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class ChildProcess
{
public:
    explicit ChildProcess(const QString &program) : m_program(program)
    {
        // The tests' own SDK debug setting is not the user's default.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }

    ~ChildProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool start(const QStringList &arguments)
    {
        m_process.start(m_program, arguments);
        return m_process.waitForStarted(10000);
    }

    // Written at once: the tests block on other processes meanwhile.
    void write(const QByteArray &input)
    {
        m_process.write(input);
        m_process.waitForBytesWritten(5000);
    }
    void closeInput() { m_process.closeWriteChannel(); }

    // Reads until `text` has been printed (`times` times in all); false
    // when the process ended or the time ran out first.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 30000, int times = 1)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (output().count(text) < times) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return true;
    }

    // Waits for the exit; true when the process ended by itself.
    bool waitForExit(int timeoutMs = 60000)
    {
        if (!m_process.waitForFinished(timeoutMs))
            return false;
        output();
        return m_process.exitStatus() == QProcess::NormalExit;
    }

    int exitCode() const { return m_process.exitCode(); }

    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QString m_program;
    QProcess m_process;
    QByteArray m_output;
};

// The end of an output, for failure messages (which QtTest cuts short).
inline QByteArray tail(const QByteArray &output)
{
    constexpr int shown = 800;
    return output.size() <= shown ? output : "..." + output.right(shown);
}

// A line of the output that starts with `label` (after white space), or
// an empty text.
inline QByteArray outputLine(const QByteArray &output, const QByteArray &label)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().startsWith(label))
            return line.trimmed();
    }
    return QByteArray();
}

#endif
