// lumo-console: the classroom console of the Lumo SDK.
//
//   lumo-console demo                  a scripted lesson on the loopback engine
//   lumo-console demo --device         the same lesson with a classroom device
//                                      over MQTT (a private broker and a
//                                      simulated device, or --broker HOST:PORT)
//   lumo-console demo --engine net     the same lesson on the networked engine,
//                                      with a private classroom service
//   lumo-console shell [--device]      one command per line, from the keyboard,
//                                      stdin or --script FILE
#include "classroomlesson.h"
#include "consolecontext.h"
#include "consoleoptions.h"
#include "exitcode.h"
#include "linereader.h"
#include "privatebroker.h"
#include "privateservice.h"
#include "shell.h"
#include "simulatorprocess.h"
#include "timeline.h"

#include <sdksession.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// The private broker and simulated device of device mode without --broker.
class DeviceLab
{
public:
    // Brings the lab up in the order of its dependencies: the broker first, then the simulated
    // device, which gets the broker's address on its command line. On failure it returns false
    // with the reason in "error".
    bool start(ConsoleOptions &options, Timeline &timeline, QString *error)
    {
        if (!m_broker.start(error, options.privateBrokerPort))
            return false;
        // Written into the caller's options, so that what is built from them afterwards, such as
        // the ConsoleContext in main, finds the private broker as if --broker had named it.
        options.brokerHost = m_broker.host();
        options.brokerPort = m_broker.port();
        QStringList arguments = {
            QStringLiteral("--host"),     m_broker.host(),
            QStringLiteral("--port"),     QString::number(m_broker.port()),
            QStringLiteral("--room"),     options.roomId,
            QStringLiteral("--students"), QString::number(options.students),
        };
        // A broker restart cuts the device's connection as well as the console's, so the device
        // gets the same reconnect setting.
        if (options.reconnect)
            arguments << QStringLiteral("--reconnect");
        if (options.verbose) {
            // The lambda holds a reference to the timeline, so the timeline must outlive the
            // simulator. In main it does, being declared before the lab.
            QObject::connect(&m_simulator, &SimulatorProcess::output, &m_simulator,
                             [&timeline](const QString &line) { timeline.event(QStringLiteral("device"), line); });
        }
        if (!m_simulator.start(SimulatorProcess::locate(options.simulator), arguments, options.timeoutMs, error)) {
            // A device that fails to start takes the broker down with it. The options still name
            // the stopped broker, so the caller must give up on false, as main does.
            m_broker.stop();
            return false;
        }
        timeline.text(QStringLiteral("started a private broker on %1:%2 and a simulated classroom device")
                          .arg(m_broker.host())
                          .arg(m_broker.port()));
        return true;
    }

    // Acts on the broker alone: the simulator process is left running and sees its connection
    // drop.
    bool restartBroker(Timeline &timeline, QString *error)
    {
        timeline.text(QStringLiteral("killing the private broker on %1:%2 and starting it again")
                          .arg(m_broker.host())
                          .arg(m_broker.port()));
        return m_broker.restart(error);
    }

    void stop()
    {
        // The device goes first, while its broker is still there, so that the connection does not
        // break under it.
        m_simulator.stop();
        m_broker.stop();
    }

private:
    PrivateBroker m_broker;
    SimulatorProcess m_simulator;
};

// The lesson works from the event loop: its finished signal passes the code to exit, and exec
// returns it as the process's exit code.
int runDemo(ConsoleContext &context)
{
    ClassroomLesson lesson(context);
    QObject::connect(&lesson, &ClassroomLesson::finished, [](ExitCode code) { QCoreApplication::exit(toInt(code)); });
    lesson.start();
    return QCoreApplication::exec();
}

int runShell(ConsoleContext &context, const ConsoleOptions &options)
{
    LineReader input;
    const bool fromFile = !options.scriptFile.isEmpty();
    if (fromFile) {
        QString error;
        if (!input.openFile(options.scriptFile, &error)) {
            std::fprintf(stderr, "lumo-console: %s\n", qPrintable(error));
            return toInt(ExitCode::Usage);
        }
    }
    // Interactive needs both stdin as the source and a terminal behind it. With stdin redirected
    // from a file, or with --script, the shell shows no prompt, echoes its commands and stops at
    // the first one that fails.
    Shell shell(context, input, !fromFile && ::isatty(STDIN_FILENO));
    QObject::connect(&shell, &Shell::finished, [](ExitCode code) { QCoreApplication::exit(toInt(code)); });
    shell.start();
    return QCoreApplication::exec();
}

void applyDistrict(const BrokerDistrictSettings &district)
{
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setMqttBrokers(district.brokers);
    sdk->setMqttClientId(district.clientId);
    sdk->setMqttProtocolVersion(district.protocolVersion);
    sdk->setMqttPersistentSession(district.persistent);
    sdk->setMqttOutbox(district.outbox);
    // Starts from the SDK's present limits and replaces only those given as positive numbers: a
    // district packet limit of 0 keeps the SDK's own value.
    MqttLimits limits = sdk->mqttLimits();
    if (district.maxPacketBytes > 0)
        limits.setMaxOutgoingPacketBytes(district.maxPacketBytes);
    if (district.maxInflight > 0)
        limits.setMaxInflightMessages(district.maxInflight);
    sdk->setMqttLimits(limits);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumo-console"));
    ConsoleOptions options = ConsoleOptions::parse(QCoreApplication::arguments());
    if (options.showHelp) {
        std::printf("%s\n", qPrintable(options.helpText));
        return toInt(ExitCode::Ok);
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "lumo-console: %s\n", qPrintable(options.error));
        return toInt(ExitCode::Usage);
    }
    // The SDK session is one shared object, so these settings reach whatever uses it later. They
    // are made before the context exists and before a command can connect.
    SdkSession::getInstance()->setMqttSecurity(options.security);
    SdkSession::getInstance()->setMqttQos(options.qos);
    SdkSession::getInstance()->setMqttAutoReconnect(options.reconnect);
    applyDistrict(options.district);
    // The SDK logs every call and event at debug level; a console shows its
    // own timeline instead.
    QLoggingCategory::setFilterRules(options.verbose ? QStringLiteral("lumo.sdk.debug=true\nlumo.mqtt.debug=true")
                                                     : QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));

    Timeline timeline;
    DeviceLab lab;
    const bool privateLab = options.privateLab(); // the lab fills in the broker's address
    if (privateLab) {
        QString error;
        if (!lab.start(options, timeline, &error)) {
            std::printf("lumo-console: %s\n", qPrintable(error));
            return toInt(ExitCode::Environment);
        }
    }
    PrivateService service;
    if (options.netEngine) {
        QString error;
        if (!service.start(&error, options.privateBrokerPort)) {
            std::printf("lumo-console: %s\n", qPrintable(error));
            return toInt(ExitCode::Environment);
        }
        options.engineAddress = service.engineAddress();
        timeline.text(QStringLiteral("started a private classroom service (lumo-server) at %1")
                          .arg(options.engineAddress));
    }
    int code = 0;
    {
        // The context has a block of its own so that it is destroyed while the broker and the
        // service still run, and before the lab that its restart callback refers to.
        ConsoleContext context(options, timeline);
        if (privateLab)
            context.setBrokerRestart([&lab, &timeline](QString *error) { return lab.restartBroker(timeline, error); });
        code = options.command == ConsoleOptions::Command::Demo ? runDemo(context) : runShell(context, options);
    }
    // Runs without a private lab too: the broker's stop() returns at once when its process is not
    // running.
    lab.stop();
    service.stop();
    return code;
}
