#ifndef PRIVATEBROKER_H
#define PRIVATEBROKER_H

#include "childprocess.h"

#include <QString>
#include <QTemporaryDir>

// A mosquitto broker of the console's own, on a free loopback port, for
// device mode without a broker of the user's.
class PrivateBroker
{
public:
    PrivateBroker() = default;
    ~PrivateBroker();
    PrivateBroker(const PrivateBroker &) = delete;
    PrivateBroker &operator=(const PrivateBroker &) = delete;

    // Starts the broker on `port` (0: a free one) and waits until the port
    // accepts connections.
    bool start(QString *error, int port = 0);
    // Before start(): the broker saves its sessions and queued messages at
    // every change and reads them back when started again, so that even a
    // killed broker keeps what it had acknowledged (all but its last moment).
    void setPersistent(bool on) { m_persistent = on; }
    void stop();
    // Kills the broker, as a crash would, and starts it again on its port.
    bool restart(QString *error);
    void crash();
    bool startAgain(QString *error);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }

private:
    bool launch(const QString &program, QString *error);
    QString persistenceDirectory(QString *error) const;

    QTemporaryDir m_dir;
    ChildProcess m_process;
    int m_port = 0;
    bool m_persistent = false;
};

#endif
