/*
 * Runs the lumo-classroomd executable as a child process for a test and collects its output.
 * start() blocks until the ready line appears; kill() and terminate() block until the process has
 * ended or ten seconds have passed. m_output gathers what was read since the last start(), so the
 * methods that read from the process append to it.
 */
#include "classroomdprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

ClassroomdProcess::ClassroomdProcess()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ClassroomdProcess::~ClassroomdProcess()
{
    // Ends the service before the members are destroyed, so that its directory is not removed
    // under it.
    kill();
}

QString ClassroomdProcess::executable()
{
#ifdef LUMO_CLASSROOMD_PATH
    return QStringLiteral(LUMO_CLASSROOMD_PATH);
#else
    return QString();
#endif
}

QString ClassroomdProcess::databasePath() const
{
    if (!m_database.isEmpty())
        return m_database;
    return m_dir.filePath(QStringLiteral("classroom.db"));
}

bool ClassroomdProcess::start(const QString &brokerHost, int brokerPort, const QStringList &extraArguments)
{
    if (!QFileInfo(executable()).isExecutable()) {
        m_error = QStringLiteral("lumo-classroomd is not built");
        return false;
    }
    m_output.clear();
    QStringList arguments{QStringLiteral("--broker-host"), brokerHost, QStringLiteral("--broker-port"),
                          QString::number(brokerPort), QStringLiteral("--database"), databasePath()};
    arguments << extraArguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumo.classroom.info=true"));
    m_process.setProcessEnvironment(environment);
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    // Searches all the output so far, as the line may arrive split over several reads.
    while (!m_output.contains("lumo-classroomd ready")) {
        // waitForReadyRead() also returns false when the process ends, so an early exit is
        // reported without waiting out the ten seconds.
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_output += m_process.readAll();
            m_error = QStringLiteral("lumo-classroomd did not get ready: ") + QString::fromLocal8Bit(m_output);
            kill();
            return false;
        }
        m_output += m_process.readAll();
    }
    return true;
}

void ClassroomdProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
    m_output += m_process.readAll();
}

bool ClassroomdProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    const bool ended = m_process.waitForFinished(10000);
    m_output += m_process.readAll();
    // A crash, a non-zero exit code and a process still running after ten seconds all count as
    // failure.
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

bool ClassroomdProcess::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

QByteArray ClassroomdProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}
