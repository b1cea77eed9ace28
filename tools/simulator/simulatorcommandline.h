#ifndef SIMULATORCOMMANDLINE_H
#define SIMULATORCOMMANDLINE_H

#include "devicesimulator.h"

#include <QString>
#include <QStringList>

// Every option of lumo-device-sim, parsed in this one place.
struct SimulatorCommandLine
{
    DeviceSimulatorOptions device;
    bool verbose = false; // the SDK's debug log on stderr
    bool readCommands = true;
    bool showHelp = false;
    QString helpText;
    QString error; // not empty: the arguments were not usable

    static SimulatorCommandLine parse(const QStringList &arguments);
};

#endif
