#include "simulatorprocess.h"

#include "helperprogram.h"

#include <QDeadlineTimer>

SimulatorProcess::SimulatorProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

QString SimulatorProcess::locate(const QString &given)
{
    if (!given.isEmpty())
        return given;
#ifdef LUMO_DEVICE_SIM_PATH
    const QString configured = QStringLiteral(LUMO_DEVICE_SIM_PATH);
#else
    const QString configured;
#endif
    return findHelperProgram(QStringLiteral(LUMO_DEVICE_SIM_NAME), QStringLiteral("../simulator"), configured);
}

bool SimulatorProcess::start(const QString &program, const QStringList &arguments, int timeoutMs, QString *error)
{
    if (program.isEmpty()) {
        *error = QStringLiteral("lumo-device-sim not found next to the console (give --simulator PATH)");
        return false;
    }
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            if (line.contains(" ready on ")) {
                connect(&m_process, &QProcess::readyRead, this, &SimulatorProcess::forwardLines);
                return true;
            }
            m_pending.append(line);
        }
    }
    *error = QStringLiteral("the device simulator did not come up: %1")
                 .arg(QString::fromLocal8Bit(m_pending + m_process.readAll()).trimmed());
    stop();
    return false;
}

void SimulatorProcess::forwardLines()
{
    while (m_process.canReadLine())
        Q_EMIT output(QString::fromLocal8Bit(m_process.readLine()).trimmed());
}

void SimulatorProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    disconnect(&m_process, nullptr, this, nullptr);
    m_process.closeWriteChannel(); // its command reader sees the end of input
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
