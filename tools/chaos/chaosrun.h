#ifndef CHAOSRUN_H
#define CHAOSRUN_H

#include "privatebroker.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class DeviceSimulator;

struct ChaosOptions
{
    enum class Fault {
        Broker,  // the broker is killed and started again on its port
        Console, // the console's connection is dropped; the broker stays
    };

    int seconds = 60;         // of steady chat under faults
    int faultEveryMs = 3000;
    int downMs = 500;         // how long a killed broker stays away
    int chatEveryMs = 100;    // each direction
    Fault fault = Fault::Broker;
    bool persistent = false;  // the console's and the device's persistent broker sessions
    int outbox = 0;           // console and device sends kept through an outage
    bool brokerPersistence = false; // the broker saves at every change
    bool noLoss = false;      // a lost message fails the run
    bool verbose = false;     // the SDK's debug log
};

// Counts the numbered messages of one direction.
class ChatTally
{
public:
    void sent() { ++m_sent; }
    void received(int number) { ++m_received[number]; }

    int sentCount() const { return m_sent; }
    int delivered() const { return m_received.size(); }
    int lost() const { return m_sent - delivered(); }
    int duplicated() const;

private:
    int m_sent = 0;
    QHash<int, int> m_received; // message number -> times received
};

// A device lesson with automatic reconnection under repeated faults: a
// private broker, the simulated device (reconnecting as well) and the SDK as
// the console, chatting both ways at a steady pace. At the end it waits for
// the last recovery and prints what was sent, delivered, lost and
// duplicated in each direction.
class ChaosRun : public QObject
{
    Q_OBJECT

public:
    explicit ChaosRun(const ChaosOptions &options, QObject *parent = nullptr);
    ~ChaosRun() override;

    void start();

Q_SIGNALS:
    // 0: every interruption recovered and nothing came twice.
    void finished(int exitCode);

private:
    void configureSdk();
    void followLesson();
    void logIn();
    void beginSteadyChat();
    void chatOnce();
    void injectFault();
    void stopFaults();
    void waitForCalm();
    void report();
    void abort(const QString &reason);
    void say(const QString &line) const;

    ChaosOptions m_options;
    PrivateBroker m_broker;
    DeviceSimulator *m_device = nullptr;
    QElapsedTimer m_clock;
    QTimer m_chatTimer;
    QTimer m_faultTimer;
    QTimer m_calmTimer;
    QString m_roomId;
    bool m_steady = false;
    bool m_done = false;
    int m_number = 0;
    int m_faults = 0;
    int m_interruptions = 0;
    int m_recoveries = 0;
    int m_notRecovered = 0;
    qint64 m_calmSince = -1;
    ChatTally m_toDevice;
    ChatTally m_toConsole;
};

#endif
