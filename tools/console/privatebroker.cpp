/*
 * Runs a mosquitto process for the console's own use, listening on the loopback address only.
 * start() picks a free port, writes a configuration for it, launches the program and reports
 * success only after the port accepts a connection. stop() ends the process; the destructor and a
 * failed attempt use it too. Both block the calling thread while they wait.
 */
#include "privatebroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that nothing listens on right now; the broker takes it a moment
// later (a start that loses the race is tried again).
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Port 0 lets the system choose, and getsockname tells which port it was. The socket is closed
    // before the broker starts, so that the port is free for it.
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopbackAddress(port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

QString mosquittoExecutable()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!found.isEmpty())
        return found;
    // Looks beyond PATH, which for ordinary users often leaves out the sbin directories.
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
}

} // namespace

PrivateBroker::~PrivateBroker()
{
    stop();
}

bool PrivateBroker::start(QString *error)
{
    const QString program = mosquittoExecutable();
    if (program.isEmpty()) {
        *error = QStringLiteral("mosquitto is not installed (the Debian package \"mosquitto\" provides it)");
        return false;
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary directory for the broker's configuration");
        return false;
    }
    constexpr int attempts = 3;
    // Each attempt takes a new port and rewrites the configuration. Only a broker that does not
    // come to listen is tried again; an unwritable file or a failed launch ends start() at once.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        m_port = freeLoopbackPort();
        const QString configPath = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write %1").arg(configPath);
            return false;
        }
        config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\n")
                         .arg(m_port)
                         .toUtf8());
        config.close();

        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, {QStringLiteral("-c"), configPath});
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
            return false;
        }
        const QDeadlineTimer deadline(5000);
        // Leaves early when mosquitto exits, for instance because the port was taken meanwhile,
        // instead of waiting out the five seconds.
        while (m_process.state() == QProcess::Running && !deadline.hasExpired()) {
            if (accepts(m_port))
                return true;
            QThread::msleep(20);
        }
        *error = QStringLiteral("mosquitto did not listen on port %1: %2")
                     .arg(m_port)
                     .arg(QString::fromLocal8Bit(m_process.readAll()).trimmed());
        // The same QProcess cannot be started again while it runs. The message set above remains
        // if this was the last attempt.
        stop();
    }
    return false;
}

void PrivateBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Gives the broker three seconds to end by itself before it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
