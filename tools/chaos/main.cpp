// lumo-chaos: a device lesson with automatic reconnection under repeated
// faults, bounded in time; prints the messages sent, delivered, lost and
// duplicated in each direction. Exit 0 when nothing came twice and every
// interruption was recovered.
#include "chaosrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

namespace {

bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum, int maximum,
                int *value)
{
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-chaos"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A device lesson with automatic reconnection under faults."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the run (default 60)."),
                                     QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption every(QStringLiteral("every"), QStringLiteral("A fault this often (default 3000)."),
                                   QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption down(QStringLiteral("down"),
                                  QStringLiteral("How long a killed broker stays away (default 500)."),
                                  QStringLiteral("ms"), QStringLiteral("500"));
    const QCommandLineOption chat(QStringLiteral("chat"),
                                  QStringLiteral("A message each way this often (default 100)."), QStringLiteral("ms"),
                                  QStringLiteral("100"));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("broker (killed and restarted, the default) or console (its "
                                                  "connection dropped)."),
                                   QStringLiteral("kind"), QStringLiteral("broker"));
    const QCommandLineOption persistent(QStringLiteral("persistent"),
                                        QStringLiteral("A persistent broker session for the console."));
    const QCommandLineOption outbox(QStringLiteral("outbox"),
                                    QStringLiteral("Keep up to this many console sends through each outage "
                                                   "(default 0: none)."),
                                    QStringLiteral("messages"), QStringLiteral("0"));
    const QCommandLineOption brokerPersistence(QStringLiteral("broker-persistence"),
                                               QStringLiteral("The broker saves its sessions and messages at every "
                                                              "change, so that a killed broker keeps them."));
    const QCommandLineOption noLoss(QStringLiteral("no-loss"), QStringLiteral("Fail when a message was lost."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Show the SDK's debug log."));
    parser.addOptions({seconds, every, down, chat, fault, persistent, outbox, brokerPersistence, noLoss, verbose});
    parser.process(app);

    ChaosOptions options;
    options.persistent = parser.isSet(persistent);
    options.brokerPersistence = parser.isSet(brokerPersistence);
    options.noLoss = parser.isSet(noLoss);
    options.verbose = parser.isSet(verbose);
    const QString kind = parser.value(fault);
    if (kind == QLatin1String("console")) {
        options.fault = ChaosOptions::Fault::Console;
    } else if (kind != QLatin1String("broker")) {
        std::fprintf(stderr, "lumo-chaos: --fault is broker or console\n");
        return 64;
    }
    // Bounded: at most ten minutes, at most a fault every 100 ms.
    if (!readNumber(parser, seconds, 1, 600, &options.seconds)
        || !readNumber(parser, every, 100, 600000, &options.faultEveryMs) || !readNumber(parser, down, 0, 60000, &options.downMs)
        || !readNumber(parser, chat, 5, 60000, &options.chatEveryMs)
        || !readNumber(parser, outbox, 0, 100000, &options.outbox)) {
        std::fprintf(stderr, "lumo-chaos: --seconds, --every, --down, --chat and --outbox need numbers in range\n");
        return 64;
    }
    QLoggingCategory::setFilterRules(options.verbose ? QStringLiteral("lumo.sdk.debug=true\nlumo.mqtt.debug=true")
                                                     : QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));

    ChaosRun run(options);
    QObject::connect(&run, &ChaosRun::finished, &app, [](int code) { QCoreApplication::exit(code); });
    run.start();
    return app.exec();
}
