#ifndef LUMOCLASSROOM_SERVERLAUNCHER_H
#define LUMOCLASSROOM_SERVERLAUNCHER_H

#include <QObject>
#include <QProcess>
#include <QString>

namespace LumoClassroom {

// lumo-server: a private mosquitto on 127.0.0.1:PORT and lumo-classroomd on
// an SQLite file, both in DIR, as children with generated configurations
// (broker ACL and the service's broker account included). Reports ready
// once the service serves; when either child ends, or on stop(), both end.
class ServerLauncher : public QObject
{
    Q_OBJECT

public:
    ServerLauncher(const QString &dataDir, int port, QObject *parent = nullptr);
    ~ServerLauncher() override;

    bool start(QString *error);
    void stop();

Q_SIGNALS:
    void ready();
    // A child ended on its own; the other has been stopped.
    void failed(const QString &reason);

private:
    bool writeBrokerFiles(QString *error);
    void onChildFinished(const QString &name);

    QString m_dataDir;
    int m_port;
    QString m_password;
    QProcess m_broker;
    QProcess m_service;
    bool m_stopping = false;
};

} // namespace LumoClassroom

#endif
