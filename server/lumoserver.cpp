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
    parser.addOptions({data, port});
    parser.process(app);
    bool ok = false;
    const int portNumber = parser.value(port).toInt(&ok);
    if (!parser.isSet(data) || !ok || portNumber <= 0 || portNumber > 65535) {
        std::fprintf(stderr, "usage: lumo-server --data DIR --port PORT\n");
        return 2;
    }

    LumoClassroom::ServerLauncher launcher(parser.value(data), portNumber);
    QObject::connect(&launcher, &LumoClassroom::ServerLauncher::ready, [portNumber] {
        std::printf("lumo-server ready: engines connect to mqtt://127.0.0.1:%d\n", portNumber);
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
