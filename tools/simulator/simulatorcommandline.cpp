/*
 * Turns the program's arguments into one SimulatorCommandLine value, which carries either usable
 * settings, a request for help or an error text. The options are declared first, then the district
 * and security helpers add theirs to the same parser, and only then are the help text built and
 * the arguments parsed. Values are read in stages, and a stage that leaves an error ends the work,
 * so fields not yet reached keep their defaults. Nothing here prints or exits; the caller has to
 * look at showHelp and error before using the device settings.
 */
#include "simulatorcommandline.h"

#include "brokerdistrictoptions.h"
#include "brokersecurityoptions.h"

#include <QCommandLineParser>

namespace {

// Writes to value only on success, so a rejected text leaves the old number in place. toInt
// reports failure for empty text, trailing letters and numbers too big for an int; the minimum
// then catches the rest, so "-1" with a minimum of 0 is refused. There is no upper limit here:
// callers that need one test it afterwards.
bool toCount(const QString &text, int minimum, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < minimum)
        return false;
    *value = number;
    return true;
}

} // namespace

SimulatorCommandLine SimulatorCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated classroom device on an MQTT broker.\n"
        "Commands on standard input: end [REASON], cmd TYPE ACTION [JSON], say TEXT,\n"
        "rpc TYPE [JSON] (a student's RPC to the room), arrive [NAME], leave STUDENT-ID,\n"
        "roster, quit."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Broker host (default 127.0.0.1)."),
                                  QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    // Has no default value because the default depends on the security options; parse fills it in
    // from them when --port is absent.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Broker port (default 1883, 8883 with TLS)."),
                                  QStringLiteral("port"));
    const QCommandLineOption deviceId(QStringLiteral("device-id"), QStringLiteral("Device id (default arm-sim-1)."),
                                      QStringLiteral("id"), QStringLiteral("arm-sim-1"));
    const QCommandLineOption room(QStringLiteral("room"),
                                  QStringLiteral("Room id the device reports (default demo-room)."),
                                  QStringLiteral("id"), QStringLiteral("demo-room"));
    // Default texts of the numeric options pass through toCount just like typed ones, so a changed
    // default must still be a valid number within the option's range.
    const QCommandLineOption students(QStringLiteral("students"),
                                      QStringLiteral("Number of simulated students (default 3)."),
                                      QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption refuse(QStringLiteral("refuse"),
                                    QStringLiteral("Refuse every class start with this error text."),
                                    QStringLiteral("text"));
    const QCommandLineOption endAfter(QStringLiteral("end-after"),
                                      QStringLiteral("End each class this many ms after it started."),
                                      QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption chatter(QStringLiteral("chatter"),
                                     QStringLiteral("A student says something to the room every this many ms."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption reconnect(QStringLiteral("reconnect"),
                                       QStringLiteral("Get a lost broker connection back and keep the running class."));
    const QCommandLineOption noStdin(QStringLiteral("no-commands"), QStringLiteral("Ignore standard input."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Show the SDK's debug log."));
    const QCommandLineOption qos(QStringLiteral("qos"),
                                 QStringLiteral("Quality of service of every publication, 0 to 2 (default 2; "
                                                "1 for brokers without QoS 2, such as RabbitMQ)."),
                                 QStringLiteral("level"), QStringLiteral("2"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("What the roster's \"number\" message counts: everyone (the "
                                                  "default), students, or none (no such message)."),
                                   QStringLiteral("what"), QStringLiteral("everyone"));
    const QCommandLineOption noSelfEcho(QStringLiteral("no-self-echo"),
                                        QStringLiteral("Never send board data back to its author."));
    parser.addOptions({host, port, deviceId, room, students, refuse, endAfter, chatter, reconnect, noStdin, verbose,
                       qos, count, noSelfEcho});
    // These two objects both declare their options and later read them back from the parser, so
    // they have to stay alive until their read calls below.
    const BrokerDistrictOptions district;
    parser.addOptions(district.options());
    const BrokerSecurityOptions security;
    parser.addOptions(security.options());

    SimulatorCommandLine line;
    // Taken after the last addOptions call, since helpText lists only the options known at that
    // moment, and before parsing, so that it is filled in on every return path.
    line.helpText = parser.helpText();
    // parse() only reports a problem, whereas process() would print the message and end the
    // program itself, leaving main no say in the exit code.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    if (!parser.positionalArguments().isEmpty()) {
        line.error = QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
        return line;
    }
    // Recorded ahead of the value checks, so the request for help survives an error found further
    // down.
    line.showHelp = parser.isSet(QStringLiteral("help"));
    DeviceSimulatorOptions &device = line.device;
    device.host = parser.value(host);
    device.deviceId = parser.value(deviceId);
    device.roomId = parser.value(room);
    device.refusal = parser.value(refuse);
    device.reconnect = parser.isSet(reconnect);
    device.echoOwnStroke = !parser.isSet(noSelfEcho);
    // An error text left by this call is not acted on until the check after --count, and a bad
    // --count replaces it.
    district.read(parser, &device.district, &line.error);
    // "everyone" assigns nothing and leaves device.count as DeviceSimulatorOptions initialises it,
    // so that initial value has to agree with this option's default.
    const QString counted = parser.value(count);
    if (counted == QLatin1String("students"))
        device.count = DeviceSimulatorOptions::Count::Students;
    else if (counted == QLatin1String("none"))
        device.count = DeviceSimulatorOptions::Count::None;
    else if (counted != QLatin1String("everyone"))
        line.error = QStringLiteral("--count needs everyone, students or none");
    if (!line.error.isEmpty())
        return line;
    line.verbose = parser.isSet(verbose);
    line.readCommands = !parser.isSet(noStdin);
    if (!security.read(parser, &device.security, &line.error))
        return line;
    // Must follow security.read, because the default port is derived from the security settings.
    // An explicit --port overwrites it below.
    device.port = device.security.defaultPort();
    // The chain stops at the first bad value, so one error is reported and later options stay
    // unread. Without --port the first condition is false at once and the default port stands.
    // With --port 70000, toCount accepts the number and stores it, then the upper limit rejects
    // it; --qos 3 fails the same way against its limit of 2. In both cases the bad number remains
    // in device, which is harmless only while callers check error first.
    if (parser.isSet(port) && (!toCount(parser.value(port), 1, &device.port) || device.port > 65535))
        line.error = QStringLiteral("--port needs a port number");
    else if (!toCount(parser.value(students), 0, &device.students))
        line.error = QStringLiteral("--students needs a count");
    else if (!toCount(parser.value(endAfter), 0, &device.endAfterMs))
        line.error = QStringLiteral("--end-after needs a time in ms");
    else if (!toCount(parser.value(chatter), 0, &device.chatterMs))
        line.error = QStringLiteral("--chatter needs a time in ms");
    else if (!toCount(parser.value(qos), 0, &device.qos) || device.qos > 2)
        line.error = QStringLiteral("--qos needs 0, 1 or 2");
    return line;
}
