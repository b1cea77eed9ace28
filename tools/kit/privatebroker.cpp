#include "privatebroker.h"

#include "../common/mosquittolaunch.h"

#include <QDir>
#include <QFile>
#include <QStringList>

PrivateBroker::~PrivateBroker()
{
    stop();
}

bool PrivateBroker::start(QString *error, int port)
{
    const QString program = MosquittoLaunch::executable();
    if (program.isEmpty()) {
        *error = QStringLiteral("mosquitto is not installed (the Debian package \"mosquitto\" provides it)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory for the broker's configuration");
        return false;
    }
    if (port > 0) {
        m_port = port;
        return launch(program, error);
    }
    // The port is free when picked and taken a moment later; a start that
    // loses it to another program is tried again on a new one.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_port = MosquittoLaunch::freeLoopbackPort();
        if (launch(program, error))
            return true;
        stop();
    }
    return false;
}

bool PrivateBroker::restart(QString *error)
{
    crash();
    return startAgain(error);
}

void PrivateBroker::crash()
{
    m_process.kill();
    m_process.waitForFinished(3000);
}

bool PrivateBroker::startAgain(QString *error)
{
    return launch(MosquittoLaunch::executable(), error);
}

bool PrivateBroker::launch(const QString &program, QString *error)
{
    const QString configPath = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    QStringList lines = MosquittoLaunch::baseConfig(m_port) << QStringLiteral("set_tcp_nodelay true");
    if (m_persistent) {
        const QString store = persistenceDirectory(error);
        if (store.isEmpty())
            return false;
        lines << QStringLiteral("persistence true") << QStringLiteral("persistence_location %1/").arg(store)
              << QStringLiteral("autosave_on_changes true") << QStringLiteral("autosave_interval 1");
    }
    config.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    config.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, {QStringLiteral("-c"), configPath});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    if (MosquittoLaunch::waitUntilAccepting(m_process, m_port, 5000) == MosquittoLaunch::Readiness::Accepting)
        return true;
    *error = QStringLiteral("mosquitto did not listen on port %1: %2")
                 .arg(m_port)
                 .arg(QString::fromLocal8Bit(m_process.readAll()).trimmed());
    return false;
}

// Started as root, mosquitto drops to its own user, which must be able to
// reach the directory and write in it.
QString PrivateBroker::persistenceDirectory(QString *error) const
{
    const QString path = m_dir.filePath(QStringLiteral("persistence"));
    if (!QDir().mkpath(path)
        || !QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ExeGroup | QFile::ExeOther)
        || !QFile::setPermissions(path, QFileDevice::Permissions(0x7777))) {
        *error = QStringLiteral("cannot make the broker's persistence directory %1").arg(path);
        return QString();
    }
    return path;
}

void PrivateBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
