// lumo-device-sim: a classroom device on an MQTT broker, for trying the
// console and the SDK's device mode without the real device.
#include "commandreader.h"
#include "devicesimulator.h"
#include "simulatorcommandline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>

namespace {

// Exit codes, as the console reports them.
enum Exit { ExitOk = 0, ExitBroker = 3, ExitUsage = 64 };

// Flushes after each line because stdout is block-buffered when it goes to a pipe or file, and a
// script waiting for the ready line would otherwise see it late.
void printLine(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-device-sim"));
    const SimulatorCommandLine line = SimulatorCommandLine::parse(QCoreApplication::arguments());
    if (line.showHelp) {
        printLine(line.helpText);
        return ExitOk;
    }
    // Help is tested first, so --help together with a bad --count value still prints the help and
    // returns 0. An unknown option ends parsing before showHelp is set and so lands here.
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "lumo-device-sim: %s\n", qPrintable(line.error));
        return ExitUsage;
    }
    // Set before the simulator is built, so its logging is filtered from the constructor on.
    QLoggingCategory::setFilterRules(line.verbose ? QStringLiteral("lumo.sdk.debug=true\nlumo.mqtt.debug=true")
                                                  : QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));

    DeviceSimulator simulator(line.device);
    QElapsedTimer clock;
    clock.start();
    // Elapsed milliseconds are printed as seconds, padded to seven characters with three decimals:
    // 1234 ms becomes "[  1.234]".
    QObject::connect(&simulator, &DeviceSimulator::activity, [&clock](const QString &text) {
        printLine(QStringLiteral("[%1] %2").arg(clock.elapsed() / 1000.0, 7, 'f', 3).arg(text));
    });
    // Captures line by reference, which holds because line lives in main until app.exec() has
    // returned.
    QObject::connect(&simulator, &DeviceSimulator::ready, [&line] {
        printLine(QStringLiteral("lumo-device-sim ready on %1:%2").arg(line.device.host).arg(line.device.port));
    });
    QObject::connect(&simulator, &DeviceSimulator::failed, [](const QString &reason) {
        printLine(QStringLiteral("lumo-device-sim: %1").arg(reason));
        QCoreApplication::exit(ExitBroker);
    });
    if (line.readCommands) {
        auto *commands = new CommandReader(&simulator, &app);
        QObject::connect(commands, &CommandReader::reply, printLine);
        QObject::connect(commands, &CommandReader::quitRequested, &app, [] { QCoreApplication::exit(ExitOk); });
    }
    // Started only after every connection is made, so no signal from the start is missed.
    simulator.start();
    return app.exec();
}
