#ifndef LOOPBACKSERVER_H
#define LOOPBACKSERVER_H

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <thread>

// A TCP server on a free loopback port for peers that no broker plays (one
// that answers junk, one that never acknowledges). Connections are served
// one after the other on a thread of the server's own, each by the function
// given, and closed when it returns; the server stops when destroyed.
class LoopbackServer
{
public:
    using Serve = std::function<void(LoopbackServer &server, int connection)>;

    explicit LoopbackServer(Serve serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; } // 0 when it could not listen

    // For the serve function. Each gives up when the server stops, and
    // after 30 s without data.
    bool waitReadable(int fd);
    bool readExactly(int fd, char *data, std::size_t size);
    void send(int fd, const QByteArray &bytes);

private:
    void run();

    Serve m_serve;
    int m_listener = -1;
    int m_stop[2] = { -1, -1 };
    int m_port = 0;
    std::thread m_thread;
};

#endif
