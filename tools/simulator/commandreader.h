#ifndef COMMANDREADER_H
#define COMMANDREADER_H

#include <QByteArray>
#include <QObject>
#include <QString>

class DeviceSimulator;
class QSocketNotifier;

// Lets whoever runs the simulator act as the device's operator: one command
// per line on standard input (end the class, send a command, make a student
// speak, arrive or leave). End of input just stops the reading.
class CommandReader : public QObject
{
    Q_OBJECT

public:
    CommandReader(DeviceSimulator *simulator, QObject *parent = nullptr);

Q_SIGNALS:
    void quitRequested();
    void reply(const QString &line);

private:
    void onReadable();
    void execute(const QString &line);

    DeviceSimulator *m_simulator;
    QSocketNotifier *m_notifier;
    QByteArray m_buffer;
};

#endif
