// lumo-server --data DIR --port PORT: the classroom service with a private
// broker, in one command.

#include "serverlauncher.h"
#include "stopsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-server"));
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
                                                  "a private media server."),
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
    parser.addOptions({data, port, janus, noMedia, janusPort, rtpPorts, mediaAddress});
    parser.process(app);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!parser.isSet(data) || !ok || portNumber <= 0 || portNumber > 65535) {
        std::fprintf(stderr, "usage: lumo-server --data DIR --port PORT [--janus URL | --no-media]\n");
        return 2;
    }
    LumoClassroom::ServerLauncher::Media media;
    if (parser.isSet(noMedia))
        media.kind = LumoClassroom::ServerLauncher::Media::None;
    else if (parser.isSet(janus))
        media = {LumoClassroom::ServerLauncher::Media::Existing, parser.value(janus), {}};
    media.janus.httpPort = parser.isSet(janusPort) ? parser.value(janusPort).toInt(&ok) : portNumber + 1;
    const QStringList range = parser.value(rtpPorts).split(QLatin1Char('-'));
    bool lowRead = false;
    bool highRead = false;
    media.janus.rtpLow = range.value(0).toInt(&lowRead);
    media.janus.rtpHigh = range.value(1).toInt(&highRead);
    media.janus.iceAddress = parser.value(mediaAddress);
    if (!ok || media.janus.httpPort <= 0 || media.janus.httpPort > 65535 || !lowRead || !highRead
        || media.janus.rtpLow <= 0 || media.janus.rtpLow > media.janus.rtpHigh || media.janus.rtpHigh > 65535) {
        std::fprintf(stderr, "lumo-server: bad --janus-port or --rtp-ports\n");
        return 2;
    }

    LumoClassroom::ServerLauncher launcher(parser.value(data), portNumber);
    launcher.setMedia(media);
    QObject::connect(&launcher, &LumoClassroom::ServerLauncher::ready, [portNumber, &launcher] {
        const QString media = launcher.mediaUrl().isEmpty() ? QStringLiteral("no media")
                                                            : QStringLiteral("media through ") + launcher.mediaUrl();
        std::printf("lumo-server ready: engines connect to mqtt://127.0.0.1:%d (%s)\n", portNumber,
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
