/*
 * Controls the child process of a test broker through m_process: starting, ending, freezing, and
 * reading its files. Subclasses supply start() and stop(), on which restart() and terminate()
 * rely.
 */
#include "brokerprocess.h"

#include <QFile>

#include <csignal>

bool BrokerProcess::restart()
{
    stop();
    return start();
}

void BrokerProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        stop();
}

void BrokerProcess::pause()
{
    // Without a process processId() is 0, and kill(0, ...) would freeze the test's own process
    // group.
    if (isRunning())
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void BrokerProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

bool BrokerProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QByteArray BrokerProcess::readFile(const QString &name) const
{
    QFile file(m_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool BrokerProcess::startProcess(const QString &program, const QStringList &arguments, const QString &logName)
{
    // Appending keeps the log of earlier runs across a restart.
    m_process.setStandardOutputFile(m_dir.filePath(logName), QIODevice::Append);
    m_process.setStandardErrorFile(m_dir.filePath(logName), QIODevice::Append);
    m_process.start(program, arguments);
    if (m_process.waitForStarted(5000))
        return true;
    m_error = m_process.errorString();
    return false;
}

void BrokerProcess::killProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}
