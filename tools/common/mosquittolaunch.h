#ifndef MOSQUITTOLAUNCH_H
#define MOSQUITTOLAUNCH_H

#include <QDeadlineTimer>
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

// A loopback port that nothing listens on right now: bound with port 0,
// read back, released. Another program may take it before the broker does.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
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
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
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
