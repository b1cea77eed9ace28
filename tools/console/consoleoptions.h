#ifndef CONSOLEOPTIONS_H
#define CONSOLEOPTIONS_H

#include "brokerdistrictoptions.h"

#include <mqttsecurity.h>

#include <QString>
#include <QStringList>

// Every option of lumo-console, parsed in this one place.
struct ConsoleOptions
{
    enum class Command { Demo, Shell };

    Command command = Command::Demo;
    bool device = false;      // device mode: the room runs over MQTT with a classroom device
    bool netEngine = false;   // engine mode on the networked engine, with a private classroom service
    QString engineAddress;    // that service's address, once it runs
    QString brokerHost;       // empty: start a private broker and simulator
    int brokerPort = 1883;    // 8883 with TLS, unless given with --broker or --port
    int privateBrokerPort = 0; // --port without --broker: the private broker's (or service's); 0: a free one
    MqttSecurity security;    // broker login and TLS (--username, --tls, ...)
    BrokerDistrictSettings district; // further nodes, client id, MQTT 5, limits, sessions (--brokers, ...)
    int qos = 2;              // of every publication and the will; 1 for RabbitMQ
    QString roomId = QStringLiteral("demo-room");
    QString userId = QStringLiteral("teacher-1");
    QString userName = QStringLiteral("Ada Lovelace");
    int students = 3;         // scripted students (engine mode, private simulator)
    int timeoutMs = 5000;     // how long to wait for each answer
    int paceMs = 0;           // pause between the steps of the demo
    QString scriptFile;       // shell: commands from this file instead of stdin
    QString simulator;        // path of lumo-device-sim; empty: look next to the console
    bool verbose = false;     // the SDK's debug log, and the private simulator's output
    bool reconnect = false;   // device mode: a lost broker connection is got back, the class goes on
    bool restartBroker = false; // demo: the private broker is restarted in the middle of the lesson

    bool showHelp = false;
    QString helpText;
    QString error;            // not empty: the command line was not usable

    bool privateLab() const { return device && brokerHost.isEmpty(); }

    static ConsoleOptions parse(const QStringList &arguments);
    // "HOST" or "HOST:PORT"; false when the port is not a port number.
    static bool parseAddress(const QString &text, QString *host, int *port);
};

#endif
