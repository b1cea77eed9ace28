// lumo-load: a bounded load on a classroom service through a broker on this
// machine. N networked engines in M rooms send stored group chats at a
// steady rate for a few seconds; prints the deliveries, their p50/p99
// latency and, given the service's process id, its processor load. Exit 0
// when every delivery arrived.
#include "loadrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "../common/descriptorlimit.h"

#include <cstdio>

namespace {

bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum, int maximum,
                int *value)
{
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        std::fprintf(stderr, "lumo-load: --%s takes %d to %d\n", qPrintable(option.names().first()), minimum,
                     maximum);
        return false;
    }
    *value = number;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-load"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A bounded chat load on a classroom service on this machine."));
    parser.addHelpOption();
    const QCommandLineOption broker(QStringLiteral("broker"),
                                    QStringLiteral("The engines' broker, mqtt://127.0.0.1:PORT (loopback only)."),
                                    QStringLiteral("url"));
    const QCommandLineOption engines(QStringLiteral("engines"), QStringLiteral("Engines, 2 to 1000 (default 20)."),
                                     QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption rooms(QStringLiteral("rooms"), QStringLiteral("Rooms, at most half the engines "
                                                                           "(default 4)."),
                                   QStringLiteral("m"), QStringLiteral("4"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Chats per second of all engines, 1 to 20000 (default 1000)."),
                                  QStringLiteral("chats"), QStringLiteral("1000"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Sending time, 1 to 60 (default 3)."),
                                     QStringLiteral("s"), QStringLiteral("3"));
    const QCommandLineOption servicePid(QStringLiteral("service-pid"),
                                        QStringLiteral("The service's process id, for its processor load."),
                                        QStringLiteral("pid"), QStringLiteral("0"));
    const QCommandLineOption brokerPid(QStringLiteral("broker-pid"),
                                       QStringLiteral("The broker's process id, for its processor load."),
                                       QStringLiteral("pid"), QStringLiteral("0"));
    parser.addOptions({broker, engines, rooms, rate, seconds, servicePid, brokerPid});
    parser.process(app);

    LoadOptions options;
    options.url = parser.value(broker).toStdString();
    if (!isLoopbackBrokerAddress(parser.value(broker))) {
        std::fprintf(stderr, "lumo-load: --broker must be mqtt://HOST:PORT with a loopback host\n");
        return 2;
    }
    if (!readNumber(parser, engines, 2, 1000, &options.engines)
        || !readNumber(parser, rooms, 1, options.engines / 2, &options.rooms)
        || !readNumber(parser, rate, 1, 20000, &options.rate) || !readNumber(parser, seconds, 1, 60, &options.seconds))
        return 2;
    options.servicePid = parser.value(servicePid).toLongLong();
    options.brokerPid = parser.value(brokerPid).toLongLong();
    // Every engine holds its socket and its thread's event descriptors (4
    // in all, measured): a thousand of them pass the usual soft limit of
    // 1024 descriptors, and a thread that cannot make its descriptors ends
    // the process.
    const rlim_t limit = raiseDescriptorLimit();
    const rlim_t needed = rlim_t(options.engines) * 4 + 64;
    if (limit != RLIM_INFINITY && limit < needed) {
        std::fprintf(stderr, "lumo-load: %d engines need about %llu file descriptors; the limit is %llu (ulimit -Hn)\n",
                     options.engines, static_cast<unsigned long long>(needed),
                     static_cast<unsigned long long>(limit));
        return 2;
    }

    const LoadResult result = runLoad(options);
    std::printf("engines %d rooms %d rate %d/s seconds %d\n", options.engines, options.rooms, options.rate,
                options.seconds);
    std::printf("entered in %.1f s, sent %zu, deliveries %zu of %zu\n", result.enterSeconds, result.sent,
                result.delivered, result.expected);
    std::printf("delivery latency p50 %.2f ms p99 %.2f ms\n", result.p50Ms, result.p99Ms);
    if (result.serviceCpuPercent >= 0)
        std::printf("service cpu %.0f%% of one core, %.0f%% per 1000 chats/s\n", result.serviceCpuPercent,
                    result.serviceCpuPercent * 1000 / options.rate);
    if (result.brokerCpuPercent >= 0)
        std::printf("broker cpu %.0f%% of one core\n", result.brokerCpuPercent);
    if (!result.ok) {
        std::fprintf(stderr, "lumo-load: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}
