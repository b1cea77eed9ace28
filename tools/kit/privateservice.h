#ifndef PRIVATESERVICE_H
#define PRIVATESERVICE_H

#include "childprocess.h"

#include <QString>
#include <QTemporaryDir>

// A classroom service of the console's own for the networked engine:
// lumo-server as a child, which runs a private mosquitto on a free loopback
// port and lumo-classroomd on an SQLite file in a temporary directory, and
// stops both with itself.
class PrivateService
{
public:
    PrivateService() = default;
    ~PrivateService();
    PrivateService(const PrivateService &) = delete;
    PrivateService &operator=(const PrivateService &) = delete;

    // lumo-server next to the console, else in the build tree.
    static QString locate();

    // Starts it on `port` (0: a free one) and waits for its ready line.
    bool start(QString *error, int port = 0);
    void stop();

    // The engine address of the service, for LUMO_ENGINE or SdkSession::setEngine.
    QString engineAddress() const;

private:
    bool launch(const QString &program, int port, QString *error);

    QTemporaryDir m_dir;
    ChildProcess m_process;
    int m_port = 0;
};

#endif
