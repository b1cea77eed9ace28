#include "consolecontext.h"

#include "brokerfailure.h"
#include "devicewatch.h"
#include "eventprinter.h"
#include "framecounter.h"
#include "loopbackclassroom.h"
#include "netclassroom.h"
#include "rpcinbox.h"

#include <lumosdk.h>

ConsoleContext::ConsoleContext(const ConsoleOptions &options, Timeline &timeline, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_timeline(timeline)
{
    if (options.netEngine)
        m_classroom = std::make_unique<NetClassroom>(options.userId, options.students, options.engineAddress);
    else
        m_classroom = std::make_unique<LoopbackClassroom>(options.userId, options.students);
}

ConsoleContext::~ConsoleContext() = default;

int ConsoleContext::initialise()
{
    // Once per process, before any other session is used, on the thread
    // that runs the event loop: every session signal is delivered there.
    // The networked engine is chosen before, in code, over LUMO_ENGINE.
    if (m_options.netEngine && !SdkSession::setEngine(m_options.engineAddress))
        return -1;
    const int result = SdkSession::initSdk(QStringLiteral("lumo-console"), 0);
    SdkSession::getInstance()->setUseArm(m_options.device);
    RpcDispatcher::init();
    // groupPaintRpc can be emitted on the engine's thread; receivers on this
    // thread get it through the event loop, which needs the argument type
    // registered. The SDK leaves registering its records to the application.
    qRegisterMetaType<Sdk::Rpc>();

    m_inbox = new RpcInbox(this);
    RpcDispatcher::subscribe(QuizRpc, m_inbox, "deliver");
    m_printer = new EventPrinter(m_timeline, m_inbox, this);
    m_watch = new DeviceWatch(this);
    m_brokerFailure = new BrokerFailure(this);
    m_frames = new FrameCounter(this);
    if (!m_options.device)
        m_classroom->startAnswering();
    return result;
}

Sdk::User ConsoleContext::self() const
{
    // Camera and microphone on; privilege marks the teacher's controls.
    return Sdk::User(m_options.userId, 1, m_options.userName, true, true, false, false, true, false, false);
}

bool ConsoleContext::restartBroker(QString *error) const
{
    if (!m_brokerRestart) {
        *error = QStringLiteral("no private broker to restart");
        return false;
    }
    return m_brokerRestart(error);
}

void ConsoleContext::closeBroker()
{
    if (m_watch)
        m_watch->disarm();
    if (m_options.device)
        MqttSession::getInstance()->disconnectMqtt();
}
