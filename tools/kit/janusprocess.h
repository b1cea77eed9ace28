#ifndef JANUSPROCESS_H
#define JANUSPROCESS_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real Janus media server for one test, with a generated configuration
// in a temporary folder: the videoroom plugin, its HTTP API on a free
// loopback port, a bounded RTP port range and ICE on one address.
class JanusProcess
{
public:
    // iceAddress: the local address of Janus's media (not loopback, which
    // Janus never offers).
    explicit JanusProcess(const QString &iceAddress);
    ~JanusProcess();
    JanusProcess(const JanusProcess &) = delete;
    JanusProcess &operator=(const JanusProcess &) = delete;

    // Starts Janus (again on the same port after kill()) and waits until
    // its API accepts connections.
    bool start();
    // Kills it (SIGKILL), as a crash would.
    void kill();
    // Stops it (SIGSTOP) or lets it go on (SIGCONT): a media server that
    // hangs, with its sockets open.
    void freeze(bool frozen);
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString apiUrl() const;
    QString errorString() const { return m_error; }

    static bool available();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    const QString m_iceAddress;
    const int m_rtpWindow;
    int m_port = 0;
    QString m_error;
};

#endif
