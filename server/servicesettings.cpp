#include "servicesettings.h"

#include "wirerecords.h"

#include <QCommandLineParser>

namespace LumoClassroom {

namespace {

struct LimitOption {
    const char *name;
    int ServiceSettings::*field;
    const char *description;
};

const LimitOption LimitOptions[] = {
    {"max-clients", &ServiceSettings::maxClients, "Engines served at once."},
    {"max-rooms", &ServiceSettings::maxRooms, "Rooms and groups at once."},
    {"max-members", &ServiceSettings::maxMembersPerRoom, "Members of one room."},
    {"max-message-bytes", &ServiceSettings::maxMessageBytes, "Content of one message."},
    {"max-stored-per-room", &ServiceSettings::maxStoredPerRoom, "Stored messages of one room and kind."},
    {"max-requests-per-second", &ServiceSettings::maxRequestsPerSecond, "Requests of one engine per second."},
    {"history-page-limit", &ServiceSettings::historyPageLimit, "Messages of one history answer."},
    {"max-request-bytes", &ServiceSettings::maxRequestBytes, "Payload of one request."},
    {"shard-lease-ms", &ServiceSettings::shardLeaseMs, "With --scale-out: how long a shard stays with an instance "
                                                       "that stopped renewing it."},
    {"answers-kept-seconds", &ServiceSettings::answersKeptSeconds, "How long answers are kept for engines that "
                                                                   "send a request again."},
    {"session-heartbeat-ms", &ServiceSettings::sessionHeartbeatMs, "With --scale-out: how often engines say they are "
                                                                   "there; a session silent for three ends."},
};

// "host:port,host:port": the first becomes the broker, the others follow it.
bool readBrokers(const QString &list, ServiceSettings &settings, QString *error)
{
    settings.furtherBrokers.clear();
    const QStringList items = list.split(QLatin1Char(','));
    for (int i = 0; i < items.size(); ++i) {
        const std::optional<LumoMqtt::BrokerAddress> broker = LumoMqtt::BrokerAddress::fromText(items.at(i).trimmed());
        if (!broker || broker->host.isEmpty()) {
            *error = QStringLiteral("not a broker (HOST:PORT) in --brokers: %1").arg(items.at(i));
            return false;
        }
        if (i == 0) {
            settings.brokerHost = broker->host;
            settings.brokerPort = broker->port;
        } else {
            settings.furtherBrokers.append(*broker);
        }
    }
    return true;
}

// Each --janus gives one URL or a comma list.
bool readJanusServers(const QStringList &values, QList<QUrl> *servers, QString *error)
{
    for (const QString &value : values) {
        for (const QString &text : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QUrl url(text.trimmed(), QUrl::StrictMode);
            if (!url.isValid() || url.host().isEmpty()
                || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
                *error = QStringLiteral("bad --janus URL: %1").arg(text.trimmed());
                return false;
            }
            if (!servers->contains(url))
                servers->append(url);
        }
    }
    return true;
}

} // namespace

bool ServiceSettings::parse(const QStringList &arguments, QString *error, QString *aclFile)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Lumo classroom service for networked engines."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("broker-host"), QStringLiteral("Broker address."),
                                  QStringLiteral("host"), brokerHost);
    const QCommandLineOption port(QStringLiteral("broker-port"), QStringLiteral("Broker port."),
                                  QStringLiteral("port"), QString::number(brokerPort));
    const QCommandLineOption brokers(QStringLiteral("brokers"),
                                     QStringLiteral("Brokers tried in turn, such as a cluster's nodes (instead of "
                                                    "--broker-host and --broker-port)."),
                                     QStringLiteral("host:port,host:port"));
    const QCommandLineOption id(QStringLiteral("client-id"), QStringLiteral("The service's MQTT client id."),
                                QStringLiteral("id"), clientId);
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Broker user name."), QStringLiteral("name"));
    const QCommandLineOption passwordFromEnv(
        QStringLiteral("password-env"), QStringLiteral("Environment variable holding the broker password."),
        QStringLiteral("variable"));
    const QCommandLineOption db(QStringLiteral("database"),
                                QStringLiteral("SQLite file, or postgresql://user:password@host:port/name."),
                                QStringLiteral("database"));
    const QCommandLineOption acl(QStringLiteral("write-acl"),
                                 QStringLiteral("Write the broker ACL for the service user and exit."),
                                 QStringLiteral("file"));
    const QCommandLineOption janusApi(QStringLiteral("janus"),
                                      QStringLiteral("A Janus HTTP API for the rooms' media, on loopback; repeated "
                                                     "or a comma list for several media servers."),
                                      QStringLiteral("url"));
    const QCommandLineOption scale(QStringLiteral("scale-out"),
                                   QStringLiteral("Serve with other instances over one PostgreSQL database (each "
                                                  "instance with its own --client-id)."));
    parser.addOptions({host, port, brokers, id, user, passwordFromEnv, db, acl, janusApi, scale});
    std::vector<QCommandLineOption> limits;
    for (const LimitOption &limit : LimitOptions) {
        limits.emplace_back(QString::fromLatin1(limit.name), QString::fromLatin1(limit.description),
                            QStringLiteral("n"), QString::number(this->*limit.field));
        parser.addOption(limits.back());
    }
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        *error = parser.helpText();
        return false;
    }
    bool ok = true;
    brokerHost = parser.value(host);
    brokerPort = parser.value(port).toInt(&ok);
    if (!ok || brokerPort <= 0 || brokerPort > 65535) {
        *error = QStringLiteral("bad broker port: %1").arg(parser.value(port));
        return false;
    }
    if (parser.isSet(brokers) && !readBrokers(parser.value(brokers), *this, error))
        return false;
    clientId = parser.value(id);
    userName = parser.value(user);
    if (parser.isSet(passwordFromEnv))
        password = qEnvironmentVariable(parser.value(passwordFromEnv).toLocal8Bit().constData());
    database = parser.value(db);
    janus.clear();
    if (!readJanusServers(parser.values(janusApi), &janus, error))
        return false;
    for (std::size_t i = 0; i < limits.size(); ++i) {
        const int value = parser.value(limits[i]).toInt(&ok);
        if (!ok || value <= 0) {
            *error = QStringLiteral("bad value for --%1").arg(QLatin1String(LimitOptions[i].name));
            return false;
        }
        this->*LimitOptions[i].field = value;
    }
    *aclFile = parser.value(acl);
    scaleOut = parser.isSet(scale);
    if (scaleOut && !database.startsWith(QLatin1String("postgres"))) {
        *error = QStringLiteral("--scale-out needs a postgresql:// database");
        return false;
    }
    if (aclFile->isEmpty() && database.isEmpty()) {
        *error = QStringLiteral("--database is required");
        return false;
    }
    return true;
}

QString aclText(const QString &serviceUser)
{
    const QString client = rtc::net::clientTopic(QStringLiteral("%c"));
    QStringList lines;
    lines << QStringLiteral("# Generated by lumo-classroomd --write-acl: engines reach only their own topics.")
          << QStringLiteral("pattern write ") + rtc::net::unshardedServiceTopicFilter().chopped(1) + QStringLiteral("%c")
          << QStringLiteral("pattern write ") + rtc::net::serviceTopicFilter().chopped(1) + QStringLiteral("%c")
          << QStringLiteral("pattern read ") + client
          << QStringLiteral("pattern read ") + rtc::net::statusTopic() << QString()
          << QStringLiteral("user ") + serviceUser
          << QStringLiteral("topic read ") + rtc::net::serviceTopicFilter()
          << QStringLiteral("topic read ") + rtc::net::unshardedServiceTopicFilter()
          << QStringLiteral("topic write ") + rtc::net::clientTopic(QStringLiteral("+"))
          << QStringLiteral("topic readwrite ") + rtc::net::statusTopic();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace LumoClassroom
