/*
 * Turns the argument list into one ClassroomOptions value, or into an error text when the options
 * do not fit together. parse() declares the options, copies their values into the struct, sets up
 * the broker login and TLS, and ends with a chain of checks that keeps the first error it meets.
 * The default port depends on the TLS setting, so security is filled in before setBroker() reads
 * an address. No failure ends the program here: the caller has to look at error and showHelp
 * before using the rest.
 */
#include "classroomoptions.h"

#include <QCommandLineParser>
#include <QFile>

namespace {

// The broker password comes from a file or from the environment, never from
// the command line, which every user of the machine can read.
constexpr const char *PasswordVariable = "LUMO_MQTT_PASSWORD";
// The SDK's own choice of engine; the window follows it.
constexpr const char *EngineVariable = "LUMO_ENGINE";

// toInt() clears ok for empty text, for text that is not a whole number and for a number that
// overflows an int. Both bounds are allowed values. *value is written only on success, so the
// caller's default outlives a bad entry: "13" with the bounds 1 and 12 leaves it as it was.
bool readNumber(const QString &text, int minimum, int maximum, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

// Splits at the last colon: "broker:1884" gives the host "broker" and the port 1884, while a plain
// "broker" leaves *port at the caller's default. ":1884" fails for want of a host, and "broker:"
// because nothing after the colon reads as a number. *host is written even when the result is
// false, so pass a scratch variable.
bool readAddress(const QString &text, QString *host, int *port)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    *host = colon < 0 ? text : text.left(colon);
    return !host->isEmpty() && (colon < 0 || readNumber(text.mid(colon + 1), 1, 65535, port));
}

// Without a file name the password comes from the environment, and an unset variable gives an
// empty password and still true. A file that cannot be opened is the one failure reported. Only
// the first line counts, and trimmed() takes off its line break along with any blanks around the
// password.
bool readPassword(const QString &file, QString *password, QString *error)
{
    if (file.isEmpty()) {
        *password = qEnvironmentVariable(PasswordVariable);
        return true;
    }
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--password-file %1: %2").arg(file, input.errorString());
        return false;
    }
    *password = QString::fromUtf8(input.readLine()).trimmed();
    return true;
}

} // namespace

// Reads into locals and stores host and port together, so a refused address leaves the previous
// broker in place. An address without a port gets the default for the TLS setting of that moment:
// change security first, then call this.
bool ClassroomOptions::setBroker(const QString &address)
{
    QString host;
    int port = security.defaultPort();
    if (!readAddress(address.trimmed(), &host, &port))
        return false;
    brokerHost = host;
    brokerPort = port;
    return true;
}

QString ClassroomOptions::brokerAddress() const
{
    return QStringLiteral("%1:%2").arg(brokerHost).arg(brokerPort);
}

// The first entry of arguments must be the program's name, as in QCoreApplication::arguments():
// the parser skips it, and the test for a start without options counts it.
ClassroomOptions ClassroomOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A Lumo classroom window: roster, chat, whiteboard and video of one room.\n"
        "Without --device or --engine the room runs on the loopback engine with scripted students."));
    parser.addHelpOption();
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Device mode: the room runs over MQTT with a classroom device."));
    const QCommandLineOption broker(QStringLiteral("broker"), QStringLiteral("MQTT broker of the classroom device."),
                                    QStringLiteral("host[:port]"));
    const QCommandLineOption room(QStringLiteral("room"),
                                  QStringLiteral("Room id (default classroom); in device mode the device's room when it reports one."),
                                  QStringLiteral("id"), QStringLiteral("classroom"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("User id (default teacher-1)."), QStringLiteral("id"),
                                  QStringLiteral("teacher-1"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("Display name (default Ada Lovelace)."), QStringLiteral("name"),
                                  QStringLiteral("Ada Lovelace"));
    const QCommandLineOption students(QStringLiteral("students"),
                                      QStringLiteral("Scripted students on the loopback engine (default 3)."),
                                      QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption engine(
        QStringLiteral("engine"),
        QStringLiteral("The networked engine: the classroom service's broker, e.g. mqtt://127.0.0.1:1883 as "
                       "lumo-server prints it (default: $%1). The room holds the other people who join it.")
            .arg(EngineVariable),
        QStringLiteral("url"));
    const QCommandLineOption server(
        QStringLiteral("server"),
        QStringLiteral("The networked engine with a lumo-server of the window's own (private broker, service and, "
                       "where installed, Janus); prints the address other windows give as --engine."));
    const QCommandLineOption peer(QStringLiteral("peer"),
                                  QStringLiteral("Self-test on the networked engine: the display name of the other "
                                                 "member whose video and chat the window must show."),
                                  QStringLiteral("name"));
    const QCommandLineOption userName(QStringLiteral("username"), QStringLiteral("User name on the broker."),
                                      QStringLiteral("name"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("File whose first line is the broker password (default: $%1).").arg(PasswordVariable),
        QStringLiteral("file"));
    const QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("Reach the broker over TLS (port 8883)."));
    const QCommandLineOption caFile(QStringLiteral("cafile"),
                                    QStringLiteral("PEM file of the authorities the broker's certificate must come "
                                                   "from. Implies --tls."),
                                    QStringLiteral("file"));
    const QCommandLineOption certificate(QStringLiteral("cert"),
                                         QStringLiteral("PEM client certificate. Implies --tls."),
                                         QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Unencrypted PEM key of --cert."),
                                 QStringLiteral("file"));
    const QCommandLineOption insecure(QStringLiteral("insecure"),
                                      QStringLiteral("Accept a broker certificate issued for another host name. "
                                                     "Implies --tls."));
    const QCommandLineOption signIn(QStringLiteral("sign-in"),
                                    QStringLiteral("Ask for the mode, broker, user and room in a dialog, the options "
                                                   "given filled in (the default without options)."));
    const QCommandLineOption selfTest(QStringLiteral("self-test"),
                                      QStringLiteral("Run a short lesson on the loopback engine (with --device: "
                                                     "with a private broker and lumo-device-sim; with --engine: "
                                                     "with the --peer in another window), check what the window "
                                                     "shows and exit 0 only if all of it holds."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Self-test: write a PNG of the window to this file."),
                                        QStringLiteral("file"));
    parser.addOptions({device, broker, room, user, name, students, engine, server, peer, userName, passwordFile, tls, caFile, certificate,
                       key, insecure, signIn, selfTest, screenshot});

    ClassroomOptions options;
    // Taken after the options are added but before parsing, so the help text can be printed even
    // when the parse fails.
    options.helpText = parser.helpText();
    // parse() only reports an unknown option or a missing value, where process() would print the
    // message and exit. The fields not yet copied keep their defaults.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    options.showHelp = parser.isSet(QStringLiteral("help"));
    // Naming a broker is enough to choose device mode. A bare --device passes the checks below
    // only with the dialog or the self-test.
    options.device = parser.isSet(device) || parser.isSet(broker);
    options.roomId = parser.value(room);
    options.userId = parser.value(user);
    // Two names are easy to mix up here: options.userName is the display name from --name, while
    // the local userName is the --username option, whose value goes to the broker login in
    // security.
    options.userName = parser.value(name);
    options.selfTest = parser.isSet(selfTest);
    // A size of 1 is the program's name alone, so a start without options asks for the dialog.
    options.signIn = parser.isSet(signIn) || arguments.size() <= 1;
    options.screenshot = parser.value(screenshot);
    // The command line wins over the environment. "--engine loopback" therefore brings back the
    // loopback engine on a machine where the variable names a broker: the word becomes an empty
    // address, which networked() takes as not networked.
    options.engine = parser.isSet(engine) ? parser.value(engine) : qEnvironmentVariable(EngineVariable);
    if (options.engine == QLatin1String("loopback"))
        options.engine.clear();
    options.startServer = parser.isSet(server);
    // The window's own server has no address yet, and one from the environment must not stand in
    // for it. networked() stays true through startServer.
    if (options.startServer)
        options.engine.clear();
    options.peer = parser.value(peer);

    MqttSecurity &security = options.security;
    security.setUserName(parser.value(userName));
    // The password is looked up only together with --username, so a variable left in the
    // environment does not touch a broker used without a login. An unreadable file returns at
    // once, before the TLS settings and the checks below.
    if (parser.isSet(userName)) {
        QString password;
        if (!readPassword(parser.value(passwordFile), &password, &options.error))
            return options;
        security.setPassword(password);
    }
    // Options that imply TLS switch it on by themselves. --key alone does not, but the check for
    // the pair of --cert and --key refuses it anyway.
    security.setUseTls(parser.isSet(tls) || parser.isSet(caFile) || parser.isSet(certificate) || parser.isSet(insecure));
    security.setCaFile(parser.value(caFile));
    security.setClientCertificate(parser.value(certificate), parser.value(key));
    security.setVerifyHostName(!parser.isSet(insecure));
    // Has to follow setUseTls(), which decides between 8883 and 1883. The value stands when no
    // --broker is given; otherwise setBroker() replaces it below.
    options.brokerPort = security.defaultPort();

    // The first check that fails sets the error and skips the rest, so the order decides which
    // message the user sees: "--device --students 0" reports the missing broker, not the count.
    // Two conditions also do work: setBroker() stores the address and readNumber() the number of
    // students, and neither runs after an earlier failure. The --server check asks the parser
    // about --engine because options.engine was cleared above.
    if (parser.isSet(passwordFile) && !parser.isSet(userName))
        options.error = QStringLiteral("--password-file needs --username");
    else if (parser.isSet(certificate) != parser.isSet(key))
        options.error = QStringLiteral("--cert and --key go together");
    else if (options.device && !parser.isSet(broker) && !options.signIn && !options.selfTest)
        options.error = QStringLiteral("device mode needs --broker HOST[:PORT]");
    else if (parser.isSet(broker) && !options.setBroker(parser.value(broker)))
        options.error = QStringLiteral("--broker needs HOST or HOST:PORT");
    else if (!readNumber(parser.value(students), 1, 12, &options.students))
        options.error = QStringLiteral("--students needs a count from 1 to 12");
    else if (options.startServer && parser.isSet(engine))
        options.error = QStringLiteral("--server brings its own engine address: leave out --engine");
    else if (options.device && options.networked())
        options.error = QStringLiteral("device mode runs without the networked engine: leave out --engine and --server");
    else if (options.selfTest && options.networked() && options.peer.isEmpty())
        options.error = QStringLiteral("the self-test on the networked engine needs --peer NAME");
    else if (parser.isSet(peer) && !(options.selfTest && options.networked()))
        options.error = QStringLiteral("--peer goes with --self-test on the networked engine");
    else if (options.selfTest && parser.isSet(broker))
        options.error = QStringLiteral("the self-test brings its own classroom device: leave out --broker");
    else if (!options.screenshot.isEmpty() && !options.selfTest)
        options.error = QStringLiteral("--screenshot goes with --self-test");
    else if (options.selfTest && options.signIn)
        options.error = QStringLiteral("the self-test signs in by itself: leave out --sign-in");
    // showHelp and error can both be set, as with "--help --device", so it matters which of them
    // the caller tests first.
    return options;
}
