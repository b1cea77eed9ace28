#ifndef MOSQUITTOLAUNCH_H
#define MOSQUITTOLAUNCH_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// What starting a private mosquitto on a free loopback port takes, shared by
// the console's private broker and the tests' broker. Header-only, so that
// the tests and benchmarks use it without the tools being built.
namespace MosquittoLaunch {

inline QString host()
{
    return QStringLiteral("127.0.0.1");
}

inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The ports to take on a shared machine, from LUMO_TEST_PORTS=LOW-HIGH;
// low is 0 when it is not set, or not such a range (then any port the
// system hands out is taken, with one warning).
struct PortRange
{
    int low = 0;
    int high = 0;
};

inline PortRange portRange()
{
    const QByteArray text = qgetenv("LUMO_TEST_PORTS");
    if (text.isEmpty())
        return {};
    const QList<QByteArray> ends = text.split('-');
    bool lowRead = false;
    bool highRead = false;
    const int low = ends.size() == 2 ? ends.at(0).trimmed().toInt(&lowRead) : 0;
    const int high = ends.size() == 2 ? ends.at(1).trimmed().toInt(&highRead) : 0;
    if (lowRead && highRead && low >= 1 && low <= high && high <= 65535)
        return {low, high};
    static bool warned = false;
    if (!warned)
        qWarning("LUMO_TEST_PORTS=%s is not LOW-HIGH within 1-65535; any free port is taken", text.constData());
    warned = true;
    return {};
}

// Binds fd to a loopback port: one of LUMO_TEST_PORTS if set, else one the
// system chooses. Each process starts at its own place in the range (by
// process id) and moves on with every port handed out, so that it does not
// hand out one port twice, nor, mostly, one that a parallel test took.
// The port, or 0 when none is free.
inline int bindLoopbackPort(int fd)
{
    const PortRange range = portRange();
    if (range.low == 0) {
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            return ntohs(address.sin_port);
        return 0;
    }
    const int count = range.high - range.low + 1;
    static int next = int(qint64(::getpid()) * 7919 % count);
    for (int tried = 0; tried < count; ++tried) {
        const int port = range.low + next % count;
        next = (next + 1) % count;
        const sockaddr_in address = loopbackAddress(port);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return port;
    }
    return 0;
}

// A loopback port that nothing listens on right now: bound, read back,
// released. Another program may take it before the broker does.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    const int port = bindLoopbackPort(fd);
    ::close(fd);
    return port;
}

// A loopback port that refuses connections for as long as this object
// lives: bound but never listening, so no other program can take it.
class RefusingPort
{
public:
    RefusingPort()
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (m_fd >= 0)
            m_port = bindLoopbackPort(m_fd);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return m_port; } // 0 when none could be had

private:
    int m_fd;
    int m_port = 0;
};

inline bool acceptsConnections(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = loopbackAddress(port);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// mosquitto from PATH, else from the sbin directories that a user's PATH
// may lack; empty when it is not installed.
inline QString executable()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                          { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") });
}

// The configuration of a broker on the loopback port only, for anonymous
// clients, keeping nothing on disk. Lines after it may override or add.
inline QStringList baseConfig(int port)
{
    return { QStringLiteral("listener %1 %2").arg(port).arg(host()), QStringLiteral("allow_anonymous true"),
             QStringLiteral("persistence false") };
}

enum class Readiness { Accepting, Exited, TimedOut };

// Waits until the started broker accepts connections on its port, or has
// exited (a port taken meanwhile, a bad configuration).
inline Readiness waitUntilAccepting(QProcess &process, int port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (acceptsConnections(port))
            return Readiness::Accepting;
        if (process.state() == QProcess::NotRunning || process.waitForFinished(20))
            return Readiness::Exited;
    }
    return Readiness::TimedOut;
}

} // namespace MosquittoLaunch

#endif
