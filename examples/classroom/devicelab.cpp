/*
 * Runs a private MQTT broker and a classroom device simulator as child processes for as long as
 * the DeviceLab object lives. The broker comes up first, on a port picked at run time, because the
 * simulator gets that port on its command line. Each start polls for a sign of life, an accepted
 * connection for the broker and a line of output for the simulator, and gives up after StartMs. A
 * step that fails leaves its reason in m_error and returns false; processes already started keep
 * running until the destructor ends them.
 */
#include "devicelab.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int StartMs = 10000;

// Listening without a port number lets the system choose a free one. The probe closes on return,
// which leaves the port for the broker to bind; 0 means that listening failed.
int freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

QString mosquittoProgram()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    // Debian installs the broker in sbin, outside an ordinary user's PATH.
    return onPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                             {QStringLiteral("/usr/sbin"),
                                                              QStringLiteral("/usr/local/sbin")})
                            : onPath;
}

// One connection attempt of at most 200 ms; the socket closes again on return, so the broker sees
// only a brief visitor.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

} // namespace

DeviceLab::~DeviceLab()
{
    // The device goes first, while the broker it is connected to still runs.
    end(m_device);
    end(m_broker);
}

void DeviceLab::end(QProcess &process)
{
    // Also covers a process that was never started, as m_device is when the broker failed.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        // A process that ignores the polite request for three seconds is killed, so ending one
        // blocks for about four seconds at most.
        process.kill();
        process.waitForFinished(1000);
    }
}

QString DeviceLab::simulatorProgram()
{
    const QString name = QStringLiteral(LUMO_DEVICE_SIM_NAME);
    const QFileInfo beside(QDir(QStringLiteral(LUMO_SDK_BINDIR)).filePath(name));
    if (beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

bool DeviceLab::start(const QString &room, int students)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the broker");
        return false;
    }
    // The device is not tried when the broker failed, so m_error keeps the broker's reason.
    return startBroker() && startDevice(room, students);
}

bool DeviceLab::startBroker()
{
    const QString program = mosquittoProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("mosquitto is not installed");
        return false;
    }
    m_port = freeLoopbackPort();
    QFile config(m_dir.filePath(QStringLiteral("mosquitto.conf")));
    if (m_port == 0 || !config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no free loopback port or no broker configuration");
        return false;
    }
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n")
                     .arg(m_port)
                     .toUtf8());
    // Closing flushes the buffered text to disk; mosquitto reads the file as soon as it starts.
    config.close();
    m_broker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_broker.start(program, {QStringLiteral("-c"), config.fileName()});
    const QDeadlineTimer deadline(StartMs);
    while (!deadline.hasExpired()) {
        if (m_broker.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("mosquitto exited at start");
            return false;
        }
        // The port counts, not the process: a running broker may not be listening yet.
        if (accepts(m_port))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("mosquitto does not accept connections on port %1").arg(m_port);
    return false;
}

bool DeviceLab::startDevice(const QString &room, int students)
{
    const QString program = simulatorProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("%1 is neither beside the SDK nor on PATH").arg(QStringLiteral(LUMO_DEVICE_SIM_NAME));
        return false;
    }
    // Standard output is searched for the ready line, while standard error is kept apart for the
    // failure message.
    m_device.setProcessChannelMode(QProcess::SeparateChannels);
    m_device.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_device.start(program, {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                             QString::number(m_port), QStringLiteral("--room"), room, QStringLiteral("--students"),
                             QString::number(students), QStringLiteral("--chatter"), QStringLiteral("400"),
                             QStringLiteral("--no-commands")});
    const QDeadlineTimer deadline(StartMs);
    // Output is gathered over all reads, since "ready on" may arrive split between two of them.
    QByteArray said;
    while (!deadline.hasExpired() && m_device.state() != QProcess::NotRunning) {
        // Waiting here also lets QProcess notice an exit without an event loop, which ends the
        // loop before the deadline.
        m_device.waitForReadyRead(100);
        said += m_device.readAllStandardOutput();
        if (said.contains("ready on"))
            return true;
    }
    m_error = QStringLiteral("the device simulator did not come up: %1")
                  .arg(QString::fromUtf8(said + m_device.readAllStandardError()).trimmed());
    return false;
}
