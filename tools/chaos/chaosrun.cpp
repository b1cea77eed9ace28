/*
 * Runs a simulated lesson over a broker it starts itself, breaks the connection at intervals and
 * checks whether numbered chat messages get through in both directions. Once the broker and the
 * device simulator are up, signals lead through login, finding the device and joining the room to
 * the steady chat. One timer then sends chat, another injects faults, and a third polls for calm
 * after those two have stopped. The signal handlers count interruptions and their outcomes, which
 * must balance before report() judges the tallies. Whichever of report() and abort() comes first
 * sets m_done and emits the exit code.
 */
#include "chaosrun.h"

#include "devicesimulator.h"

#include <lumosdk.h>
#include <rtc/rtctypes.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString ConsoleId = QStringLiteral("chaos-teacher");
// The prefix tells the directions apart and the number after it identifies one message: the
// seventh tick sends "c2d 7" one way and "d2c 7" the other.
const QLatin1String ToDevice("c2d ");
const QLatin1String ToConsole("d2c ");
// After the faults stop: how long the last recovery may take, and how long
// the lesson must then be quiet for the messages in flight to arrive.
const int RecoveryLimitMs = 30000;
const int QuietMs = 1500;

Sdk::User teacher()
{
    return Sdk::User(ConsoleId, 1, QStringLiteral("Chaos Teacher"), true, true, false, false, true, false, false);
}

// The number of a message "<prefix><number>", or -1.
int numberOf(const QString &text, QLatin1String prefix)
{
    if (!text.startsWith(prefix))
        return -1;
    // toInt returns 0 on failure, and 0 would pass the callers' test for a non-negative number, so
    // ok decides: "c2d 12" gives 12, "c2d x" gives -1.
    bool ok = false;
    const int number = text.mid(prefix.size()).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

// Each stored value is how often one number arrived, and the first arrival is not extra: counts of
// 1, 3 and 1 give 2.
int ChatTally::duplicated() const
{
    int extra = 0;
    for (const int times : m_received)
        extra += times - 1;
    return extra;
}

ChaosRun::ChaosRun(const ChaosOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    connect(&m_chatTimer, &QTimer::timeout, this, &ChaosRun::chatOnce);
    connect(&m_faultTimer, &QTimer::timeout, this, &ChaosRun::injectFault);
    connect(&m_calmTimer, &QTimer::timeout, this, &ChaosRun::waitForCalm);
}

ChaosRun::~ChaosRun()
{
    delete m_device;
    m_broker.stop();
}

void ChaosRun::start()
{
    m_clock.start();
    QString error;
    m_broker.setPersistent(m_options.brokerPersistence);
    // The broker comes first because the SDK and the device both take their port from it.
    if (!m_broker.start(&error)) {
        abort(error);
        return;
    }
    configureSdk();
    followLesson();

    DeviceSimulatorOptions device;
    device.host = m_broker.host();
    device.port = m_broker.port();
    device.deviceId = QStringLiteral("arm-chaos");
    device.roomId = QStringLiteral("chaos-room");
    device.students = 2;
    device.reconnect = true;
    device.district.persistent = m_options.persistent;
    device.district.outbox = m_options.outbox;
    m_device = new DeviceSimulator(device);
    connect(m_device, &DeviceSimulator::ready, this, &ChaosRun::logIn);
    if (m_options.verbose)
        connect(m_device, &DeviceSimulator::activity, this, [this](const QString &line) { say(QStringLiteral("device: ") + line); });
    connect(m_device, &DeviceSimulator::failed, this, [this](const QString &reason) { abort(reason); });
    m_device->start();
}

void ChaosRun::configureSdk()
{
    SdkSession::initSdk(QStringLiteral("lumo-chaos"), 0);
    SdkSession *sdk = SdkSession::getInstance();
    sdk->setUseArm(true);
    sdk->setMqttPort(m_broker.port());
    sdk->setMqttAutoReconnect(true);
    // Outages here are short and many: the waits stay short too.
    sdk->setMqttReconnectDelays(250, 2000);
    sdk->setMqttPersistentSession(m_options.persistent);
    sdk->setMqttOutbox(m_options.outbox);
    sdk->setMqttClientId(QStringLiteral("lumo-chaos-console"));
}

void ChaosRun::followLesson()
{
    LoginSession *login = LoginSession::getInstance();
    connect(login, &LoginSession::loginResult, this, [this](bool result, const QString &err, const QString &) {
        if (!result) {
            abort(QStringLiteral("login refused: %1").arg(err));
            return;
        }
        LoginSession::getInstance()->findMqttArm(m_broker.host());
    });
    connect(login, &LoginSession::findMqttArmRS, this, [this](int status, const QString &, const QString &room) {
        // A negative status is ignored, and so is a further answer once the room is known, so the
        // class is joined only once.
        if (status < 0 || !m_roomId.isEmpty())
            return;
        // The join uses the bare room name and the chat uses the suffixed one: room abc gives
        // abc_video.
        m_roomId = room + QStringLiteral("_video");
        LoginSession::getInstance()->joinMqttRoom(room, teacher().toJson(),
                                                  {{QStringLiteral("teachername"), teacher().userName()}});
    });
    connect(login, &LoginSession::findMqttArmTimeout, this,
            [this](const QString &ip) { say(QStringLiteral("no device answered on %1").arg(ip)); });
    connect(login, &LoginSession::joinRoomResult, this, [this](const QString &, bool result, const QString &err) {
        if (!result) {
            abort(QStringLiteral("the device refused the class: %1").arg(err));
            return;
        }
        beginSteadyChat();
    });
    connect(login, &LoginSession::armLeaveRoomResult, this, [this](const QString &, bool, const QString &err) {
        if (!m_steady)
            return;
        // Only the code -1 counts as an interruption that may heal; another value ends the run as
        // failed.
        if (err != QLatin1String("-1")) {
            abort(QStringLiteral("the device ended the class: %1").arg(err));
            return;
        }
        ++m_interruptions;
        m_calmSince = -1;
    });
    connect(login, &LoginSession::armRoomRecovered, this, [this](const QString &, bool result, const QString &err) {
        if (result) {
            ++m_recoveries;
        } else {
            ++m_notRecovered;
            say(QStringLiteral("the class did not come back: %1").arg(err));
        }
    });
    connect(MsgSession::getInstance(), &MsgSession::roomChatMsg, this, [this](const QString &, const Sdk::Msg &msg) {
        const int number = numberOf(msg.content(), ToConsole);
        if (number >= 0)
            m_toConsole.received(number);
    });
}

void ChaosRun::logIn()
{
    UserSession::getInstance()->setUser(teacher());
    LoginSession *login = LoginSession::getInstance();
    login->startConnect();
    login->login(ConsoleId, teacher().userName(), QStringLiteral("lumo-chaos"));
}

void ChaosRun::beginSteadyChat()
{
    // A repeated join result must not restart the timers or schedule a second stopFaults().
    if (m_steady)
        return;
    m_steady = true;
    say(QStringLiteral("class started in %1; chat both ways every %2 ms, a fault every %3 ms for %4 s")
            .arg(m_roomId)
            .arg(m_options.chatEveryMs)
            .arg(m_options.faultEveryMs)
            .arg(m_options.seconds));
    m_chatTimer.start(m_options.chatEveryMs);
    m_faultTimer.start(m_options.faultEveryMs);
    QTimer::singleShot(m_options.seconds * 1000, this, &ChaosRun::stopFaults);
}

void ChaosRun::chatOnce()
{
    const int number = ++m_number;
    Sdk::Msg msg(ConsoleId, m_roomId, rtc::CHAT_TYPE_TEXT, ToDevice + QString::number(number));
    MsgSession::getInstance()->sendGroupChatMsg(m_roomId, msg, false, rtc::MSG_GROUP_SAVE_ALWAYS);
    m_toDevice.sent();
    m_device->studentSays(ToConsole + QString::number(number));
    m_toConsole.sent();
}

void ChaosRun::injectFault()
{
    ++m_faults;
    if (m_options.fault == ChaosOptions::Fault::Console) {
        say(QStringLiteral("fault %1: the console's connection dropped").arg(m_faults));
        MqttSession::getInstance()->abandonConnection();
        return;
    }
    say(QStringLiteral("fault %1: broker killed for %2 ms").arg(m_faults).arg(m_options.downMs));
    m_broker.crash();
    // A timer keeps the event loop running, so chat goes on during the outage. stopFaults() does
    // not cancel it, so a broker killed just before the end is still started again.
    QTimer::singleShot(m_options.downMs, this, [this] {
        QString error;
        if (!m_broker.startAgain(&error))
            abort(QStringLiteral("the broker did not start again: %1").arg(error));
    });
}

void ChaosRun::stopFaults()
{
    m_chatTimer.stop();
    m_faultTimer.stop();
    say(QStringLiteral("faults and chat stopped; waiting for the last recovery"));
    m_calmTimer.start(100);
    // The limit counts from the end of the faults. This timer is not cancelled by a report, hence
    // the check of m_done.
    QTimer::singleShot(RecoveryLimitMs, this, [this] {
        if (!m_done)
            abort(QStringLiteral("the lesson did not recover within %1 ms").arg(RecoveryLimitMs));
    });
}

// Calm: the broker is up, every interruption has its outcome, and that has
// lasted long enough for the messages in flight to arrive.
void ChaosRun::waitForCalm()
{
    // With 3 interruptions, 2 recoveries and 1 failed recovery balance the count. A connection
    // that is up is not enough while an outcome is outstanding.
    const bool settled = !MqttSession::getInstance()->isReconnecting() && MqttSession::getInstance()->isConnected()
        && m_recoveries + m_notRecovered == m_interruptions;
    if (!settled) {
        m_calmSince = -1;
        return;
    }
    // A negative value marks that calm has not begun. If the first settled poll is at 40000 ms,
    // the report comes at the first poll from 41500 ms on, provided nothing resets the mark in
    // between.
    if (m_calmSince < 0)
        m_calmSince = m_clock.elapsed();
    if (m_clock.elapsed() - m_calmSince >= QuietMs)
        report();
}

void ChaosRun::report()
{
    if (m_done)
        return;
    m_done = true;
    m_calmTimer.stop();
    // Messages to the device are tallied only now, from its store, while those to the console were
    // counted as they arrived. The sender check below keeps out messages others wrote with the
    // same prefix.
    const QList<Sdk::Msg> stored = m_device->store().groupChats(HistoryQuery{m_roomId, QString(), -1, 0, 0, 0});
    for (const Sdk::Msg &msg : stored) {
        const int number = numberOf(msg.content(), ToDevice);
        if (number >= 0 && msg.sender() == ConsoleId)
            m_toDevice.received(number);
    }

    // Loss fails the run only when noLoss is set; duplicates and failed recoveries always do. With
    // 4 messages lost, noLoss off and nothing else wrong, the result is PASS.
    const bool lossless = !m_options.noLoss || (m_toDevice.lost() == 0 && m_toConsole.lost() == 0);
    const bool clean =
        m_toDevice.duplicated() == 0 && m_toConsole.duplicated() == 0 && m_notRecovered == 0 && lossless;
    std::printf("\nchaos run: %d s, fault %s every %d ms (%d faults), persistent session %s, outbox %d, broker "
                "persistence %s\n",
                m_options.seconds, m_options.fault == ChaosOptions::Fault::Broker ? "broker killed" : "console dropped",
                m_options.faultEveryMs, m_faults, m_options.persistent ? "on" : "off", m_options.outbox,
                m_options.brokerPersistence ? "on" : "off");
    std::printf("interruptions %d, recovered %d, not recovered %d\n", m_interruptions, m_recoveries, m_notRecovered);
    std::printf("%-16s %8s %10s %8s %11s\n", "direction", "sent", "delivered", "lost", "duplicated");
    const auto row = [](const char *name, const ChatTally &tally) {
        std::printf("%-16s %8d %10d %8d %11d\n", name, tally.sentCount(), tally.delivered(), tally.lost(),
                    tally.duplicated());
    };
    row("console->device", m_toDevice);
    row("device->console", m_toConsole);
    std::printf("result: %s\n", clean ? "PASS" : "FAILED");
    std::fflush(stdout);
    // 0 is a pass and 1 a completed run with failed checks; abort() sends 2 instead.
    Q_EMIT finished(clean ? 0 : 1);
}

// Within this class the name hides the C library's abort, so the process is not killed here. Later
// calls do nothing, so the first reason stands.
void ChaosRun::abort(const QString &reason)
{
    if (m_done)
        return;
    m_done = true;
    std::printf("lumo-chaos: %s\nresult: FAILED\n", qPrintable(reason));
    std::fflush(stdout);
    Q_EMIT finished(2);
}

void ChaosRun::say(const QString &line) const
{
    // Milliseconds print as seconds: 12345 becomes 12.345. Flushing shows each line at once even
    // when the output goes to a pipe.
    std::printf("%7.3f  %s\n", m_clock.elapsed() / 1000.0, qPrintable(line));
    std::fflush(stdout);
}
