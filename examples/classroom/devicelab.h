#ifndef DEVICELAB_H
#define DEVICELAB_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A classroom device of its own for the self-test in device mode: a
// private mosquitto on a free loopback port and the SDK's device simulator
// (lumo-device-sim, from beside the installed SDK or from PATH) connected
// to it. Both are ended when the lab goes.
class DeviceLab
{
public:
    DeviceLab() = default;
    ~DeviceLab();

    // Starts the broker and the device with this room and these many
    // students; false, with error() telling why, if either does not start.
    bool start(const QString &room, int students);
    int port() const { return m_port; }
    QString error() const { return m_error; }

    static QString simulatorProgram();

private:
    bool startBroker();
    bool startDevice(const QString &room, int students);
    static void end(QProcess &process);

    QTemporaryDir m_dir;
    QProcess m_broker;
    QProcess m_device;
    int m_port = 0;
    QString m_error;
};

#endif
