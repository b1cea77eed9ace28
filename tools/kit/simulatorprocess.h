#ifndef SIMULATORPROCESS_H
#define SIMULATORPROCESS_H

#include "childprocess.h"

#include <QObject>
#include <QString>
#include <QStringList>

// lumo-device-sim as a child process: the classroom device of device mode
// when the console brings its own broker.
class SimulatorProcess : public QObject
{
    Q_OBJECT

public:
    explicit SimulatorProcess(QObject *parent = nullptr);
    ~SimulatorProcess() override;

    // The executable: `given` when set, else next to the console, else in
    // the build tree.
    static QString locate(const QString &given);

    // Starts it and waits until it listens on the broker.
    bool start(const QString &program, const QStringList &arguments, int timeoutMs, QString *error);
    void stop();

Q_SIGNALS:
    // Each line the simulator prints once it is running.
    void output(const QString &line);

private:
    void forwardLines();

    ChildProcess m_process;
    QByteArray m_pending;
};

#endif
