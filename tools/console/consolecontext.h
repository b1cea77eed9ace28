#ifndef CONSOLECONTEXT_H
#define CONSOLECONTEXT_H

#include "consoleoptions.h"

#include <sdkuser.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class BrokerFailure;
class DeviceWatch;
class EventPrinter;
class FrameCounter;
class RpcInbox;
class ScriptedClassroom;
class Timeline;

// What the demo and the shell share: the SDK initialised for the chosen
// mode, the objects that listen to it, and the scripted rest of the
// classroom on the loopback or the networked engine.
class ConsoleContext : public QObject
{
    Q_OBJECT

public:
    // The RPC type of the lesson's quiz questions, and the whiteboard record
    // type of a stroke; both are the application's own numbering.
    static constexpr int QuizRpc = 42;
    static constexpr int BoardStroke = 1;

    ConsoleContext(const ConsoleOptions &options, Timeline &timeline, QObject *parent = nullptr);
    ~ConsoleContext() override;

    // Initialises the SDK once, chooses the transport and starts listening.
    // Returns the engine's result (0: ready).
    int initialise();

    const ConsoleOptions &options() const { return m_options; }
    Timeline &timeline() const { return m_timeline; }
    bool deviceMode() const { return m_options.device; }
    // The local user: the teacher, master of the room.
    Sdk::User self() const;

    RpcInbox *inbox() const { return m_inbox; }
    DeviceWatch *watch() const { return m_watch; }
    BrokerFailure *brokerFailure() const { return m_brokerFailure; }
    FrameCounter *frames() const { return m_frames; }
    ScriptedClassroom &classroom() const { return *m_classroom; }

    // Ends the broker connection on request, so that stopping the broker
    // afterwards is no loss.
    void closeBroker();

    // Restarting the private broker, for the demo that shows a recovery.
    using BrokerRestart = std::function<bool(QString *error)>;
    void setBrokerRestart(BrokerRestart restart) { m_brokerRestart = std::move(restart); }
    bool restartBroker(QString *error) const;

private:
    const ConsoleOptions &m_options;
    Timeline &m_timeline;
    RpcInbox *m_inbox = nullptr;
    EventPrinter *m_printer = nullptr;
    DeviceWatch *m_watch = nullptr;
    BrokerFailure *m_brokerFailure = nullptr;
    FrameCounter *m_frames = nullptr;
    std::unique_ptr<ScriptedClassroom> m_classroom;
    BrokerRestart m_brokerRestart;
};

#endif
