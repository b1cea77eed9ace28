#include "privateservice.h"

#include "helperprogram.h"

#include "../common/mosquittolaunch.h"

#include <QDeadlineTimer>

namespace {

constexpr int ReadyTimeoutMs = 20000;

} // namespace

PrivateService::~PrivateService()
{
    stop();
}

QString PrivateService::locate()
{
#ifdef LUMO_SERVER_PATH
    const QString configured = QStringLiteral(LUMO_SERVER_PATH);
#else
    const QString configured;
#endif
    return findHelperProgram(QStringLiteral(LUMO_SERVER_NAME), QStringLiteral("../../server"), configured);
}

bool PrivateService::start(QString *error, int port)
{
    const QString program = locate();
    if (program.isEmpty()) {
        *error = QStringLiteral("lumo-server not found next to the console");
        return false;
    }
    if (MosquittoLaunch::executable().isEmpty()) {
        *error = QStringLiteral("mosquitto is not installed (the Debian package \"mosquitto\" provides it)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory for the service's database");
        return false;
    }
    if (port > 0)
        return launch(program, port, error);
    // The port is free when picked and taken a moment later; a start that
    // loses it to another program is tried again on a new one.
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (launch(program, MosquittoLaunch::freeLoopbackPort(), error))
            return true;
        stop();
    }
    return false;
}

bool PrivateService::launch(const QString &program, int port, QString *error)
{
    m_port = port;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, {QStringLiteral("--data"), m_dir.path(), QStringLiteral("--port"), QString::number(port)});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    QByteArray output;
    const QDeadlineTimer deadline(ReadyTimeoutMs);
    while (!output.contains("lumo-server ready")) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("the classroom service did not come up: %1")
                         .arg(QString::fromLocal8Bit(output + m_process.readAll()).trimmed());
            return false;
        }
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        output += m_process.readAll();
    }
    return true;
}

void PrivateService::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // lumo-server stops the service, then the broker.
    m_process.terminate();
    if (!m_process.waitForFinished(15000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString PrivateService::engineAddress() const
{
    return QStringLiteral("mqtt://%1:%2").arg(MosquittoLaunch::host()).arg(m_port);
}
