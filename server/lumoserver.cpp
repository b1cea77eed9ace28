// lumo-server --data DIR --port PORT: the classroom service with a private
// broker, in one command; or with an existing broker (--broker URL) and
// database (--database URL).

#include "serverlauncher.h"
#include "stopsignals.h"
#include "../tools/common/descriptorlimit.h"
#include "../tools/common/januslaunch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

// The password of an existing broker, unless its URL holds one: the
// command line is readable by every user of the machine.
const char BrokerPasswordVariable[] = "LUMO_SERVER_BROKER_PASSWORD";
// The same for the TURN relay's password.
const char TurnPasswordVariable[] = "LUMO_SERVER_TURN_PASSWORD";

// mqtt://[USER[:PASSWORD]@]HOST[:PORT]; false if unusable.
bool readBroker(const QString &text, LumoClassroom::ServerLauncher::Broker *broker)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("mqtt") || url.host().isEmpty()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return false;
    broker->host = url.host();
    broker->port = url.port(1883);
    broker->user = url.userName();
    broker->password = url.password().isEmpty() ? qEnvironmentVariable(BrokerPasswordVariable) : url.password();
    return broker->port > 0;
}

// turn://USER[:PASSWORD]@HOST:PORT, the password from TurnPasswordVariable
// when the URL holds none.
QString turnWithPassword(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.password().isEmpty() && qEnvironmentVariableIsSet(TurnPasswordVariable))
        url.setPassword(qEnvironmentVariable(TurnPasswordVariable));
    return url.toString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-server"));
    // The private broker inherits it: one socket per engine.
    raiseDescriptorLimit();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A private mosquitto on 127.0.0.1:PORT and lumo-classroomd on an SQLite file in DIR."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Directory of the database and configs."),
                                  QStringLiteral("dir"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Broker port on 127.0.0.1."),
                                  QStringLiteral("port"), QStringLiteral("1883"));
    const QCommandLineOption janus(QStringLiteral("janus"),
                                   QStringLiteral("An existing Janus HTTP API (http://127.0.0.1:8088/janus) instead of "
                                                  "a private media server; repeated or a comma list for several."),
                                   QStringLiteral("url"));
    const QCommandLineOption noMedia(QStringLiteral("no-media"), QStringLiteral("Rooms without audio and video."));
    const QCommandLineOption janusPort(QStringLiteral("janus-port"),
                                       QStringLiteral("The private Janus's HTTP API port on 127.0.0.1 (PORT + 1)."),
                                       QStringLiteral("port"));
    const QCommandLineOption rtpPorts(QStringLiteral("rtp-ports"), QStringLiteral("The private Janus's RTP ports."),
                                      QStringLiteral("low-high"), QStringLiteral("20000-20199"));
    const QCommandLineOption mediaAddress(
        QStringLiteral("media-address"),
        QStringLiteral("The address or interface the private Janus offers for media (every one by default)."),
        QStringLiteral("address"));
    const QCommandLineOption broker(
        QStringLiteral("broker"),
        QStringLiteral("An existing MQTT broker (mqtt://[user[:password]@]host[:port]) instead of a private "
                       "mosquitto; the password may come from $%1 instead. Its ACL is yours: see "
                       "lumo-classroomd --write-acl. --port then only places the private Janus (PORT + 1).")
            .arg(QLatin1String(BrokerPasswordVariable)),
        QStringLiteral("url"));
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("An existing database instead of DIR/classroom.db: an SQLite file or "
                       "postgresql://user:password@host:port/name."),
        QStringLiteral("url"));
    const QCommandLineOption turn(
        QStringLiteral("turn"),
        QStringLiteral("A TURN relay (coturn) the private Janus uses, turn://user[:password]@host:port (UDP); "
                       "the password may come from $%1 instead. Give the engines the same in "
                       "LUMO_TURN_SERVER. None by default.")
            .arg(QLatin1String(TurnPasswordVariable)),
        QStringLiteral("url"));
    parser.addOptions({data, port, janus, noMedia, janusPort, rtpPorts, mediaAddress, broker, database, turn});
    parser.process(app);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!parser.isSet(data) || !ok || portNumber <= 0 || portNumber > 65535) {
        std::fprintf(stderr, "usage: lumo-server --data DIR --port PORT [--janus URL | --no-media] [--broker URL] "
                             "[--database URL]\n");
        return 2;
    }
    LumoClassroom::ServerLauncher::Media media;
    if (parser.isSet(noMedia))
        media.kind = LumoClassroom::ServerLauncher::Media::None;
    else if (parser.isSet(janus))
        media = {LumoClassroom::ServerLauncher::Media::Existing, parser.values(janus).join(QLatin1Char(',')), {}};
    media.janus.httpPort = parser.isSet(janusPort) ? parser.value(janusPort).toInt(&ok) : portNumber + 1;
    const QStringList range = parser.value(rtpPorts).split(QLatin1Char('-'));
    bool lowRead = false;
    bool highRead = false;
    media.janus.rtpLow = range.value(0).toInt(&lowRead);
    media.janus.rtpHigh = range.value(1).toInt(&highRead);
    media.janus.iceAddress = parser.value(mediaAddress);
    if (parser.isSet(turn))
        media.janus.turnServer = turnWithPassword(parser.value(turn));
    if (parser.isSet(turn) && JanusLaunch::turnLines(media.janus.turnServer).isEmpty()) {
        std::fprintf(stderr, "lumo-server: --turn needs turn://user:password@host:port\n");
        return 2;
    }
    if (!ok || media.janus.httpPort <= 0 || media.janus.httpPort > 65535 || !lowRead || !highRead
        || media.janus.rtpLow <= 0 || media.janus.rtpLow > media.janus.rtpHigh || media.janus.rtpHigh > 65535) {
        std::fprintf(stderr, "lumo-server: bad --janus-port or --rtp-ports\n");
        return 2;
    }

    LumoClassroom::ServerLauncher::Broker existingBroker;
    if (parser.isSet(broker) && !readBroker(parser.value(broker), &existingBroker)) {
        std::fprintf(stderr, "lumo-server: --broker needs mqtt://[user[:password]@]host[:port]\n");
        return 2;
    }
    if (parser.isSet(database) && parser.value(database).isEmpty()) {
        std::fprintf(stderr, "lumo-server: --database needs a file or a postgresql:// URL\n");
        return 2;
    }
    const QString engines = existingBroker.host.isEmpty()
        ? QStringLiteral("127.0.0.1:%1").arg(portNumber)
        : QStringLiteral("%1:%2").arg(existingBroker.host).arg(existingBroker.port);

    LumoClassroom::ServerLauncher launcher(parser.value(data), portNumber);
    launcher.setMedia(media);
    launcher.setBroker(existingBroker);
    launcher.setDatabase(parser.value(database));
    QObject::connect(&launcher, &LumoClassroom::ServerLauncher::ready, [engines, &launcher] {
        const QString media = launcher.mediaUrl().isEmpty() ? QStringLiteral("no media")
                                                            : QStringLiteral("media through ") + launcher.mediaUrl();
        std::printf("lumo-server ready: engines connect to mqtt://%s (%s)\n", qPrintable(engines),
                    qPrintable(media));
        std::fflush(stdout);
    });
    QObject::connect(&launcher, &LumoClassroom::ServerLauncher::failed, [](const QString &reason) {
        std::fprintf(stderr, "lumo-server: %s\n", qPrintable(reason));
        QCoreApplication::exit(1);
    });
    LumoClassroom::StopSignals stop;
    QObject::connect(&stop, &LumoClassroom::StopSignals::received, [&launcher] {
        launcher.stop();
        QCoreApplication::quit();
    });
    QString error;
    if (!launcher.start(&error)) {
        std::fprintf(stderr, "lumo-server: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
