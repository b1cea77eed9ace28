#ifndef BROKERPROCESS_H
#define BROKERPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A broker that a test runs as a child process on a free loopback port,
// with its files in a temporary directory of its own.
class BrokerProcess
{
public:
    BrokerProcess() = default;
    virtual ~BrokerProcess() = default;
    BrokerProcess(const BrokerProcess &) = delete;
    BrokerProcess &operator=(const BrokerProcess &) = delete;

    // Starts the broker and waits until its port accepts connections.
    virtual bool start() = 0;
    // Kills the broker, as a crash or a pulled cable would end it.
    virtual void stop() = 0;
    // Client connections the broker has accepted so far, read from its log.
    virtual int connectionCount() const = 0;

    // Starts again on the same port.
    bool restart();
    // Ends the broker as an administrator would (SIGTERM): a broker with
    // persistence on saves its sessions first.
    void terminate();
    // Freezes the broker (SIGSTOP) and lets it go on (SIGCONT): its
    // connections stay open but carry nothing meanwhile.
    void pause();
    void resume();
    bool isRunning() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; } // 0 before the first start
    qint64 processId() const { return m_process.processId(); }
    QString errorString() const { return m_error; }

protected:
    // Starts program with its output and errors appended to logName in the
    // broker's directory; false, with errorString() set, when it could not.
    bool startProcess(const QString &program, const QStringList &arguments, const QString &logName);
    void killProcess();
    // The content of a file in the broker's directory; empty when missing.
    QByteArray readFile(const QString &name) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

#endif
