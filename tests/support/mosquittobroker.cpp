/*
 * Runs a mosquitto process on a loopback port for tests. start() picks a port, writes a
 * configuration into the temporary directory, launches the process and returns true once a TCP
 * connection is accepted; a step that fails leaves its reason in the error string and the rest is
 * skipped. The port is picked once and kept, so clients can reconnect to it after restart(). The
 * broker's stderr goes into a file, which log() reads and which explains an early exit.
 */
#include "mosquittobroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char LoopbackAddress[] = "127.0.0.1";

sockaddr_in loopback(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    inet_pton(AF_INET, LoopbackAddress, &address.sin_addr);
    return address;
}

// A port that was free a moment ago: bound with port 0, read back, released.
int pickFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopback(port);
    // Nothing is sent: a completed connect already shows that somebody listens on the port.
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

} // namespace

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
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!onPath.isEmpty())
        return onPath;
    const QString packaged = QStringLiteral("/usr/sbin/mosquitto");
    return QFileInfo(packaged).isExecutable() ? packaged : QString();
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
    // The option -c creates the file anew, so whatever it held before is lost and it ends up with
    // this one user.
    tool.start(program, { QStringLiteral("-b"), QStringLiteral("-c"), path, userName, password });
    // The exit status is tested before the code, which means something only after a normal exit.
    // waitForFinished() also fails for a tool that never started.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        *error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
        return false;
    }
    // A mosquitto started as root drops to an unprivileged account, which still has to be able to
    // read the file.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        *error = QStringLiteral("cannot make %1 readable").arg(path);
        return false;
    }
    return true;
}

bool MosquittoBroker::start()
{
    if (isRunning())
        return true;
    if (m_port == 0)
        m_port = pickFreePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    return writeConfig() && launch() && waitUntilAccepting(10000);
}

void MosquittoBroker::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Killed rather than asked to end, so clients lose the connection without a farewell from the
    // broker.
    m_process.kill();
    // Without this wait the state would still be running, and the start() inside restart() would
    // return at once with no new broker.
    m_process.waitForFinished(5000);
}

bool MosquittoBroker::restart()
{
    stop();
    return start();
}

bool MosquittoBroker::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString MosquittoBroker::host() const
{
    return QString::fromLatin1(LoopbackAddress);
}

int MosquittoBroker::port() const
{
    return m_port;
}

QString MosquittoBroker::errorString() const
{
    return m_error;
}

QByteArray MosquittoBroker::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("broker.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    QStringList lines { QStringLiteral("listener %1 %2").arg(m_port).arg(host()),
                        QStringLiteral("allow_anonymous true"), QStringLiteral("persistence false"),
                        QStringLiteral("log_dest stderr") };
    // Extra lines come last, so listener options among them apply to the listener above unless
    // they open one of their own.
    lines += m_extraConfig;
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
    // Appending keeps the output of earlier runs, so after a restart log() returns both.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("broker.log")), QIODevice::Append);
    m_process.start(program, { QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf")) });
    if (!m_process.waitForStarted(5000)) {
        m_error = m_process.errorString();
        return false;
    }
    return true;
}

bool MosquittoBroker::waitUntilAccepting(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (acceptsConnections(m_port))
            return true;
        // Serves as the pause between attempts and as the check for an early exit, for instance
        // over a bad configuration line, which then ends the wait long before the timeout.
        if (m_process.waitForFinished(20)) {
            m_error = QStringLiteral("mosquitto exited: ") + QString::fromUtf8(log());
            return false;
        }
    }
    m_error = QStringLiteral("mosquitto does not accept connections on port %1").arg(m_port);
    // A broker that is up but accepts nothing is killed, so that the next start() does not take it
    // for a running one.
    stop();
    return false;
}
