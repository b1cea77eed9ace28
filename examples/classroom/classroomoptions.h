#ifndef CLASSROOMOPTIONS_H
#define CLASSROOMOPTIONS_H

#include <mqttsecurity.h>

#include <QString>
#include <QStringList>

// The command line of lumo-classroom.
struct ClassroomOptions
{
    bool device = false;   // the room runs over MQTT with a classroom device
    QString brokerHost;    // device mode: the device's broker
    int brokerPort = 1883; // 8883 with TLS, unless given with --broker
    MqttSecurity security; // broker login and TLS
    QString roomId = QStringLiteral("classroom");
    QString userId = QStringLiteral("teacher-1");
    QString userName = QStringLiteral("Ada Lovelace");
    int students = 3;      // scripted students on the loopback engine
    QString engine;        // not empty: the networked engine at this address
    bool startServer = false; // the window runs a lumo-server of its own
    QString peer;          // networked self-test: the other member to see
    bool signIn = false;   // ask for mode, broker, user and room in a dialog
    bool selfTest = false;
    QString screenshot;    // self-test: the PNG to write

    bool showHelp = false;
    QString helpText;
    QString error;         // not empty: the command line was not usable

    static ClassroomOptions parse(const QStringList &arguments);
    // Reads "host" or "host:port" into the broker address; false if unusable.
    bool setBroker(const QString &address);
    QString brokerAddress() const;
    // The room runs on the networked engine with real people in it.
    bool networked() const { return !engine.isEmpty() || startServer; }
};

#endif
