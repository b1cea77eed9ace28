/*
 * Turns the program's argument list into one ConsoleOptions value, and reports a bad command line
 * through its error text instead of printing or exiting. The parse runs in stages that depend on
 * each other: declare the options, settle help and the command, settle the mode, then check the
 * values that depend on command and mode. The helpers share one convention: they return false on
 * bad input, and the caller or the helper itself stores the message. Parsing ends at the first
 * problem, so fields read after it keep their earlier values and mean nothing while error is set.
 */
#include "consoleoptions.h"

#include "brokersecurityoptions.h"

#include <QCommandLineParser>

namespace {

// Accepts a whole decimal number within the inclusive range. The value is written only on success,
// so a caller's default survives bad input: with 1 to 65535, "8080" is stored, while "70000",
// "80x" and an empty text return false.
bool toNumber(const QString &text, int minimum, int maximum, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // toInt also clears ok when the number doesn't fit an int, so an overflow is refused here and
    // not wrapped into the range.
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

// --port: the port of --broker HOST, or of the private broker.
bool readPort(const QCommandLineParser &parser, const QCommandLineOption &port, const QCommandLineOption &broker,
              ConsoleOptions *options)
{
    // The number stays local until the mode checks have passed, because they decide which of the
    // two port fields receives it. With --broker lab --port 2883 it becomes brokerPort; with
    // --device --port 2883 it becomes privateBrokerPort.
    int number = 0;
    if (!toNumber(parser.value(port), 1, 65535, &number))
        options->error = QStringLiteral("--port needs a TCP port, 1 to 65535");
    else if (!options->device && !options->netEngine)
        options->error = QStringLiteral("--port needs --device or --broker (or --engine net)");
    else if (parser.isSet(broker) && parser.value(broker).contains(QLatin1Char(':')))
        options->error = QStringLiteral("give the port once: --broker HOST:PORT or --port");
    else if (parser.isSet(broker))
        options->brokerPort = number;
    else
        options->privateBrokerPort = number;
    return options->error.isEmpty();
}

} // namespace

// Splits HOST or HOST:PORT. Without a colon the port is left untouched, so the caller must put a
// default there first. The host is written even when the result is false, so it counts only after
// true.
bool ConsoleOptions::parseAddress(const QString &text, QString *host, int *port)
{
    // The last colon separates the port: "lab:2883" gives host "lab" and port 2883. "lab:" fails
    // because its port text is empty, and ":2883" because its host is.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = text;
        return !text.isEmpty();
    }
    *host = text.left(colon);
    return !host->isEmpty() && toNumber(text.mid(colon + 1), 1, 65535, port);
}

// Expects the program name as the first argument, as QCoreApplication::arguments() gives it;
// QCommandLineParser skips it. The caller has to look at showHelp and error before it uses the
// other fields.
ConsoleOptions ConsoleOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Lumo classroom console.\n"
        "  demo   runs a scripted lesson and prints its timeline and a summary\n"
        "  shell  reads one command per line (type \"help\" in it)\n"
        "Exit codes: 0 done, 1 wrong answer, 2 timeout, 3 no broker, 4 class refused,\n"
        "5 device lost, 6 class ended by the device, 7 no device, 8 private broker or\n"
        "simulator not started, 64 bad command line."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("demo or shell"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Device mode: the room runs over MQTT with a classroom device."));
    const QCommandLineOption engine(QStringLiteral("engine"),
                                    QStringLiteral("Engine mode's engine: loopback (default), or net for the "
                                                   "networked engine with a private classroom service "
                                                   "(lumo-server) and its scripted students."),
                                    QStringLiteral("loopback|net"), QStringLiteral("loopback"));
    const QCommandLineOption broker(QStringLiteral("broker"),
                                    QStringLiteral("MQTT broker of the device (default: a private broker with a "
                                                   "simulated device)."),
                                    QStringLiteral("host[:port]"));
    // Has no default value, so isSet() tells whether a port was asked for; a default here would be
    // no different from a port the user typed.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port of the broker given with --broker, or of the private "
                                                 "broker of --device or --engine net (default: a free one)."),
                                  QStringLiteral("port"));
    const QCommandLineOption room(QStringLiteral("room"),
                                  QStringLiteral("Room id (default demo-room); in device mode the room the device "
                                                 "reports, when it reports one."),
                                  QStringLiteral("id"), QStringLiteral("demo-room"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User id (default teacher-1)."),
                                  QStringLiteral("id"), QStringLiteral("teacher-1"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Display name (default Ada Lovelace)."),
                                  QStringLiteral("name"), QStringLiteral("Ada Lovelace"));
    // The numeric defaults are texts, so they pass through the same toNumber checks below as typed
    // values.
    const QCommandLineOption students(QStringLiteral("students"),
                                      QStringLiteral("Scripted students in the room (default 3)."),
                                      QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("How long to wait for each answer (default 5000)."),
                                     QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption pace(QStringLiteral("pace"), QStringLiteral("Pause between the demo's steps."),
                                  QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption script(QStringLiteral("script"),
                                    QStringLiteral("Shell: read the commands from this file."),
                                    QStringLiteral("file"));
    const QCommandLineOption simulator(QStringLiteral("simulator"),
                                       QStringLiteral("The lumo-device-sim executable to start."),
                                       QStringLiteral("path"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Show the SDK's debug log and the simulator's output."));
    const QCommandLineOption qos(QStringLiteral("qos"),
                                 QStringLiteral("Quality of service of the SDK's publications, 0 to 2 (default 2; "
                                                "1 for brokers without QoS 2, such as RabbitMQ)."),
                                 QStringLiteral("level"), QStringLiteral("2"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"),
                                       QStringLiteral("Device mode: get a lost broker connection back by itself and "
                                                      "go on with the class."));
    const QCommandLineOption restartBroker(QStringLiteral("restart-broker"),
                                           QStringLiteral("Demo with the private broker and --reconnect: restart the "
                                                          "broker in the middle of the lesson."));
    parser.addOptions({device, engine, broker, port, room, user, name, students, timeout, pace, script, simulator, verbose,
                       qos, reconnect, restartBroker});
    // These two groups declare their options here and read them back from the same parser after
    // the parse, so they have to be added before parse() to be recognised.
    const BrokerSecurityOptions security;
    parser.addOptions(security.options());
    const BrokerDistrictOptions district;
    parser.addOptions(district.options());

    ConsoleOptions options;
    // Taken once all options are declared, so that the text lists them, and before parsing, so
    // that a result with an error carries it too.
    options.helpText = parser.helpText();
    // parse() only reports a failure, whereas process() would print it and end the program.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Checked before the positional arguments, so that --help alone isn't refused for lacking a
    // command.
    options.showHelp = parser.isSet(QStringLiteral("help"));
    if (options.showHelp)
        return options;

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        options.error = QStringLiteral("give one command: demo or shell");
        return options;
    }
    if (positional.first() == QLatin1String("demo")) {
        options.command = Command::Demo;
    } else if (positional.first() == QLatin1String("shell")) {
        options.command = Command::Shell;
    } else {
        options.error = QStringLiteral("unknown command %1 (demo or shell)").arg(positional.first());
        return options;
    }

    // Naming a broker implies device mode, so --broker works without --device. The check of
    // --engine net below relies on this to refuse both options with one condition.
    options.device = parser.isSet(device) || parser.isSet(broker);
    const QString engineName = parser.value(engine);
    options.netEngine = engineName == QLatin1String("net");
    if (!options.netEngine && engineName != QLatin1String("loopback")) {
        options.error = QStringLiteral("--engine needs loopback or net");
        return options;
    }
    if (options.netEngine && options.device) {
        options.error = QStringLiteral("--engine net is engine mode: not with --device or --broker");
        return options;
    }
    options.roomId = parser.value(room);
    options.userId = parser.value(user);
    options.userName = parser.value(name);
    options.scriptFile = parser.value(script);
    options.simulator = parser.value(simulator);
    options.verbose = parser.isSet(verbose);
    options.reconnect = parser.isSet(reconnect);
    options.restartBroker = parser.isSet(restartBroker);
    if (!security.read(parser, &options.security, &options.error)
        || !district.read(parser, &options.district, &options.error))
        return options;
    // Set before the address is parsed: the default port depends on the security options, a port
    // in --broker replaces it, and so does --port.
    options.brokerPort = options.security.defaultPort();
    // The first check that fails ends the chain. A check that passes also stores its value, so the
    // order matters: readPort must follow parseAddress, and the demo's minimum of one student
    // needs the command settled above, where the shell accepts 0.
    if (options.security != MqttSecurity() && !parser.isSet(broker))
        options.error = QStringLiteral("the broker login and TLS options need --broker (the private broker is plain)");
    else if (parser.isSet(broker) && !parseAddress(parser.value(broker), &options.brokerHost, &options.brokerPort))
        options.error = QStringLiteral("--broker needs HOST or HOST:PORT");
    else if (parser.isSet(port) && !readPort(parser, port, broker, &options))
        return options;
    else if (!toNumber(parser.value(students), options.command == Command::Demo ? 1 : 0, 10000, &options.students))
        options.error = QStringLiteral("--students needs a count (the demo talks to at least one student)");
    else if (!toNumber(parser.value(timeout), 1, 3600000, &options.timeoutMs))
        options.error = QStringLiteral("--timeout needs a time in ms");
    else if (!toNumber(parser.value(pace), 0, 3600000, &options.paceMs))
        options.error = QStringLiteral("--pace needs a time in ms");
    else if (!toNumber(parser.value(qos), 0, 2, &options.qos))
        options.error = QStringLiteral("--qos needs 0, 1 or 2");
    else if (options.restartBroker
             && (options.command != Command::Demo || !options.privateLab() || !options.reconnect))
        options.error = QStringLiteral("--restart-broker needs demo --device --reconnect with the private broker");
    return options;
}
