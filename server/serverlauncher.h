#ifndef LUMOCLASSROOM_SERVERLAUNCHER_H
#define LUMOCLASSROOM_SERVERLAUNCHER_H

#include "januschild.h"

#include <QObject>
#include <QProcess>
#include <QString>

namespace LumoClassroom {

// lumo-server: a private mosquitto on 127.0.0.1:PORT and lumo-classroomd on
// an SQLite file, both in DIR, as children with generated configurations
// (broker ACL and the service's broker account included), and the media
// server: a private Janus (started again when it ends), an existing one, or
// none. Reports ready once the service serves; when the broker or the
// service ends, or on stop(), all end.
class ServerLauncher : public QObject
{
    Q_OBJECT

public:
    ServerLauncher(const QString &dataDir, int port, QObject *parent = nullptr);
    ~ServerLauncher() override;

    struct Media {
        enum Kind { Private, Existing, None };
        Kind kind = Private;
        QString url; // of an existing Janus, or a comma list of several
        JanusChildOptions janus;
    };
    // Before start().
    void setMedia(const Media &media) { m_media = media; }
    // An existing broker instead of a private mosquitto (host empty: the
    // private one); its ACL is its operator's (lumo-classroomd --write-acl).
    struct Broker {
        QString host;
        int port = 1883;
        QString user;
        QString password;
    };
    void setBroker(const Broker &broker) { m_existingBroker = broker; }
    // The service's database, as lumo-classroomd takes it (an SQLite file
    // or a postgresql:// URL); empty: classroom.db in the data directory.
    void setDatabase(const QString &database) { m_database = database; }
    // The Janus API the service uses; empty without media.
    QString mediaUrl() const { return m_mediaUrl; }

    bool start(QString *error);
    void stop();

Q_SIGNALS:
    void ready();
    // A child ended on its own; the other has been stopped.
    void failed(const QString &reason);

private:
    bool writeBrokerFiles(QString *error);
    bool startBroker(QString *error);
    bool startMedia(QString *error);
    void onChildFinished(const QString &name);

    QString m_dataDir;
    int m_port;
    QString m_password;
    QProcess m_broker;
    QProcess m_service;
    Media m_media;
    Broker m_existingBroker;
    QString m_database;
    JanusChild *m_janus = nullptr;
    QString m_mediaUrl;
    bool m_stopping = false;
};

} // namespace LumoClassroom

#endif
