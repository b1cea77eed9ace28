#ifndef LUMOCLASSROOM_SERVICESETTINGS_H
#define LUMOCLASSROOM_SERVICESETTINGS_H

#include "brokeraddress.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace LumoClassroom {

// What lumo-classroomd runs with: its broker, its database and the limits
// that keep one client from exhausting it.
struct ServiceSettings
{
    QString brokerHost = QStringLiteral("127.0.0.1");
    int brokerPort = 1883;
    // Further brokers (the other nodes of a cluster), tried in turn after
    // the one above whenever a connection fails or is lost.
    QList<LumoMqtt::BrokerAddress> furtherBrokers;
    QString clientId = QStringLiteral("lumo-classroomd");
    QString userName; // the service's own broker account, if any
    QString password;
    QString database; // SQLite file path or postgresql:// URL
    // The Janus HTTP APIs (http://127.0.0.1:PORT/janus), each once, in the
    // order given; no media without one.
    QList<QUrl> janus;

    int maxClients = 1000;
    int maxRooms = 1000;
    int maxMembersPerRoom = 500;
    int maxMessageBytes = 256 * 1024;
    int maxStoredPerRoom = 1000000;
    int maxRequestsPerSecond = 200; // per client, over one-second windows
    int historyPageLimit = 1000;    // the largest history page
    int maxRequestBytes = 1024 * 1024;

    // One of several instances over one PostgreSQL database, each serving
    // the shards of clients it holds a lease on.
    bool scaleOut = false;
    int shardLeaseMs = 3000;      // a dead instance's shards move after this
    int answersKeptSeconds = 20;  // beyond the engines' 10 s answer timeout
    // How often engines say they are there; a session silent for three of
    // these ends (its engine's will may have gone to no instance).
    int sessionHeartbeatMs = 30000;

    // Reads the command line (program name first); false with `error` set
    // when it is not understood.
    bool parse(const QStringList &arguments, QString *error, QString *aclFile);
};

// The mosquitto ACL that lets every engine write only its own request
// topic and read only its own client topic and the service status, and
// the service account read and write all of them.
QString aclText(const QString &serviceUser);

} // namespace LumoClassroom

#endif
