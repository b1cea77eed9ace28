/*
 * Runs a mosquitto broker as a child process on a loopback port and prepares password files for
 * it. start() goes through three steps in order: write the configuration, launch the program and
 * wait until it accepts connections. The steps share m_port, and a step that fails leaves its
 * reason in m_error. The broker's error output goes to a log file, which serves both for error
 * messages and for counting connections.
 */
#include "mosquittobroker.h"

#include "../common/mosquittolaunch.h"

#include <QFile>
#include <QStandardPaths>

MosquittoBroker::MosquittoBroker(const QStringList &extraConfig)
    : m_extraConfig(extraConfig)
{
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::executable()
{
    return MosquittoLaunch::executable();
}

QString MosquittoBroker::passwordToolExecutable()
{
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd"));
}

bool MosquittoBroker::writePasswordFile(const QString &path, const QString &userName, const QString &password,
                                        QString *error)
{
    const QString program = passwordToolExecutable();
    if (program.isEmpty()) {
        *error = QStringLiteral("mosquitto_passwd is not installed");
        return false;
    }
    QProcess tool;
    // The -c option creates the file anew, discarding any accounts already in it.
    tool.start(program, { QStringLiteral("-b"), QStringLiteral("-c"), path, userName, password });
    // waitForFinished() also returns false when the tool could not be started. A nonzero exit code
    // counts as failure too.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    // Readable by others, so that a broker running under a different user can open it.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        *error = QStringLiteral("cannot make %1 readable").arg(path);
        return false;
    }
    return true;
}

bool MosquittoBroker::writePasswordFile(const QString &path, const QList<QPair<QString, QString>> &accounts,
                                        QString *error)
{
    // The first account creates the file through the overload above. An empty list returns false
    // and leaves *error as it was.
    if (accounts.isEmpty() || !writePasswordFile(path, accounts.first().first, accounts.first().second, error))
        return false;
    for (int i = 1; i < accounts.size(); ++i) {
        QProcess tool;
        // No -c here: it would replace the file and lose the accounts added before.
        tool.start(passwordToolExecutable(),
                   { QStringLiteral("-b"), path, accounts.at(i).first, accounts.at(i).second });
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            *error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
            return false;
        }
    }
    return true;
}

bool MosquittoBroker::start()
{
    // A second start of a running broker changes nothing.
    if (isRunning())
        return true;
    // A port from an earlier successful start is kept, so clients find the broker again at the
    // same address after a restart. No other port is tried in this case.
    if (m_port != 0)
        return writeConfig() && launch() && waitUntilAccepting(10000);
    // A free port may be taken by another program (another test's broker)
    // before mosquitto binds it; mosquitto then exits, and a new port is
    // tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = MosquittoLaunch::freeLoopbackPort();
        if (m_port == 0) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        if (writeConfig() && launch() && waitUntilAccepting(10000))
            return true;
        // Ends a process that may be left from this attempt before the next one reuses m_process.
        stop();
    }
    // Lets a later start() search for a port again instead of insisting on the last one that
    // failed.
    m_port = 0;
    return false;
}

void MosquittoBroker::stop()
{
    killProcess();
}

int MosquittoBroker::connectionCount() const
{
    // Counts mosquitto's log message for a new client. The log is appended to across restarts, so
    // this is the total of connections made over all runs, not of those open now.
    return log().count("New client connected");
}

QByteArray MosquittoBroker::log() const
{
    return readFile(QStringLiteral("broker.log"));
}

bool MosquittoBroker::writeConfig()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = file.errorString();
        return false;
    }
    // Logging to stderr is what fills broker.log, through the redirection in launch(). The extra
    // lines come last, after the base settings.
    const QStringList lines = MosquittoLaunch::baseConfig(m_port) << QStringLiteral("log_dest stderr") << m_extraConfig;
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    return true;
}

bool MosquittoBroker::launch()
{
    const QString program = executable();
    if (program.isEmpty()) {
        m_error = QStringLiteral("mosquitto is not installed");
        return false;
    }
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Appends, so that a restart keeps the earlier log.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
    m_process.start(program, { QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf")) });
    // Success only means that the process exists; whether it has bound its port is for
    // waitUntilAccepting() to find out.
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    return true;
}

bool MosquittoBroker::waitUntilAccepting(int timeoutMs)
{
    switch (MosquittoLaunch::waitUntilAccepting(m_process, m_port, timeoutMs)) {
    case MosquittoLaunch::Readiness::Accepting:
        return true;
    case MosquittoLaunch::Readiness::Exited:
        // The log usually holds the cause, such as a rejected configuration line or a port in use.
        m_error = QStringLiteral("mosquitto exited: ") + QString::fromUtf8(log());
        return false;
    case MosquittoLaunch::Readiness::TimedOut:
        break;
    }
    m_error = QStringLiteral("mosquitto does not accept connections on port %1").arg(m_port);
    // The process is still running but not serving; left alone, it would make the next start()
    // return true at once.
    stop();
    return false;
}
