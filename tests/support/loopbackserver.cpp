/*
 * Accepts TCP connections on a thread and hands each to the serve function, with a pipe as the
 * stop signal. Waits go through waitReadable(), which polls the wanted descriptor together with
 * the pipe, so the destructor can end them by writing one byte.
 */
#include "loopbackserver.h"

#include "../tools/common/mosquittolaunch.h"

#include <QtGlobal>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackServer::LoopbackServer(Serve serve)
    : m_serve(std::move(serve))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = MosquittoLaunch::loopbackAddress(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::listen(m_listener, 4) != 0 || ::pipe(m_stop) != 0)
        return;
    // Set before the thread starts; a failure above leaves the port at 0 and no thread to join.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    if (m_thread.joinable()) {
        // The byte is never read back, so the pipe stays readable and later waits fail as well.
        if (::write(m_stop[1], "x", 1) != 1)
            qWarning("cannot stop the loopback server");
        m_thread.join();
    }
    for (int fd : { m_listener, m_stop[0], m_stop[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool LoopbackServer::waitReadable(int fd)
{
    pollfd waits[2] = { { fd, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
    return ::poll(waits, 2, 30000) > 0 && !(waits[1].revents & POLLIN) && (waits[0].revents & POLLIN);
}

bool LoopbackServer::readExactly(int fd, char *data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        if (!waitReadable(fd))
            return false;
        const ssize_t got = ::recv(fd, data + done, size - done, 0);
        // 0 means the peer closed: having 3 of 4 wanted bytes then counts as failure.
        if (got <= 0)
            return false;
        done += std::size_t(got);
    }
    return true;
}

void LoopbackServer::send(int fd, const QByteArray &bytes)
{
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the test program.
    if (::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
        qWarning("the loopback server could not send");
}

void LoopbackServer::run()
{
    // A bounded number of connections: a test makes a few.
    for (int served = 0; served < 16 && waitReadable(m_listener); ++served) {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        m_serve(*this, connection);
        ::close(connection);
    }
}
