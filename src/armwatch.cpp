#include "armwatch.h"

#include "lumolog.h"
#include "sdksession.h"

namespace LumoSdk {

namespace {

int detectTimeoutMs()
{
    return SdkSession::getInstance()->mqttDetectTimeout();
}

int recoveryRounds()
{
    return SdkSession::getInstance()->mqttRecoveryRounds();
}

// Polling needs the opt-in: without it the device path keeps to the
// handshake's messages.
bool pollsDevice()
{
    return SdkSession::getInstance()->mqttAutoReconnect() && detectTimeoutMs() > 0;
}

// How often a recovering class asks for its device: five times within one
// timeout, and at least twice a second, as a device that comes back with
// its own backoff does so within a second or so.
int recoveryAskIntervalMs(int timeoutMs)
{
    return qBound(1, timeoutMs / 5, 500);
}

} // namespace

ArmWatch::ArmWatch(QObject *parent)
    : QObject(parent)
{
    m_answerTimer.setSingleShot(true);
    m_pollTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, &ArmWatch::onAnswerTimeout);
    connect(&m_pollTimer, &QTimer::timeout, this, &ArmWatch::onPollTimer);
    connect(&m_repeatTimer, &QTimer::timeout, this, &ArmWatch::onRepeatTimer);
}

void ArmWatch::detectionSent()
{
    if (detectTimeoutMs() <= 0)
        return;
    m_answerTimer.start(detectTimeoutMs());
    m_recoveryRound = 1;
    if (m_recovering)
        m_repeatTimer.start(recoveryAskIntervalMs(detectTimeoutMs()));
}

// Once a class has its device, answers of other classroom devices on the
// broker are still reported but leave the class's timers alone; and the
// class's own device counts only when it names the class's room, so that
// one forged answer with the device's id neither keeps a lost class alive
// nor ends one whose device answers a moment later.
ArmWatch::Answer ArmWatch::answered(const DeviceAnswer &answer)
{
    if (isOtherDevice(answer.armId))
        return Answer::Report;
    // A device that heard several of the repeated requests answers each.
    if (m_extraAnswers > 0 && isClassDevice(answer.armId)) {
        --m_extraAnswers;
        return Answer::Poll;
    }
    if (m_pollOutstanding && isClassDevice(answer.armId)) {
        if (namesClassRoom(answer.roomId)) {
            m_pollOutstanding = false;
            m_answerTimer.stop();
            schedulePoll();
        }
        return Answer::Poll;
    }
    if (m_recovering && isClassDevice(answer.armId)) {
        ++m_classAnswers;
        if (!namesClassRoom(answer.roomId)) {
            if (!m_holdsAnswer)
                m_heldAnswer = answer;
            m_holdsAnswer = true;
            return Answer::Held;
        }
        m_extraAnswers = answersStillToCome();
    }
    m_answerTimer.stop();
    m_repeatTimer.stop();
    m_repeatsSent = 0;
    m_lastArmId = answer.armId;
    m_lastArmRoomId = answer.roomId;
    return Answer::Report;
}

ArmWatch::Recovery ArmWatch::recover(const DeviceAnswer &answer)
{
    if (!m_recovering) {
        m_interrupted = false;
        return Recovery::None;
    }
    // Another device on the same broker says nothing about this class.
    if (!isClassDevice(answer.armId))
        return Recovery::None;
    endRecovery();
    m_inClass = true;
    schedulePoll();
    return Recovery::Resumed;
}

void ArmWatch::classStarted(const QString &requestedRoomId, const QString &roomId)
{
    m_inClass = true;
    m_classArmId = m_lastArmId;
    m_classRoomIds = QStringList{requestedRoomId, roomId};
    if (!m_lastArmRoomId.isEmpty())
        m_classRoomIds.append(m_lastArmRoomId);
    schedulePoll();
}

void ArmWatch::classEnded()
{
    m_inClass = false;
    m_recovering = false;
    m_pollOutstanding = false;
    m_pollTimer.stop();
}

bool ArmWatch::connectionLost(bool reconnecting)
{
    m_answerTimer.stop();
    m_repeatTimer.stop();
    m_repeatsSent = 0;
    m_extraAnswers = 0;
    m_classAnswers = 0;
    m_holdsAnswer = false;
    m_pollTimer.stop();
    m_pollOutstanding = false;
    if (m_interrupted)
        return false;
    m_interrupted = reconnecting;
    m_recovering = reconnecting && m_inClass;
    m_inClass = false;
    return true;
}

void ArmWatch::stop()
{
    m_answerTimer.stop();
    m_repeatTimer.stop();
    m_repeatsSent = 0;
    m_extraAnswers = 0;
    classEnded();
    endRecovery();
}

void ArmWatch::endRecovery()
{
    m_interrupted = false;
    m_recovering = false;
    m_classAnswers = 0;
    m_holdsAnswer = false;
}

void ArmWatch::onAnswerTimeout()
{
    if (m_pollOutstanding) {
        m_pollOutstanding = false;
        if (!m_echoSeen) {
            qCDebug(lcLumo) << "mqtt broker stalled";
            Q_EMIT brokerStalled();
            return;
        }
        m_inClass = false;
        qCDebug(lcLumo) << "arm lost" << m_classArmId;
        Q_EMIT deviceLost();
        return;
    }
    // A device that finds its way back to another node of a cluster, or
    // waits out its own backoff, can be later than one detection window.
    if (m_recovering && !m_holdsAnswer && m_recoveryRound < recoveryRounds()) {
        ++m_recoveryRound;
        qCDebug(lcLumo) << "arm of the interrupted class not found yet, round" << m_recoveryRound << "of"
                        << recoveryRounds();
        m_answerTimer.start(detectTimeoutMs());
        return;
    }
    const bool abandoned = m_recovering;
    const bool heldAnswer = m_holdsAnswer;
    const DeviceAnswer held = m_heldAnswer;
    m_repeatTimer.stop();
    if (heldAnswer) {
        m_extraAnswers = answersStillToCome();
        m_lastArmId = held.armId;
        m_lastArmRoomId = held.roomId;
    }
    m_repeatsSent = 0;
    endRecovery();
    if (heldAnswer) {
        qCDebug(lcLumo) << "arm answers for another room" << held.armId << held.roomId;
        Q_EMIT classGone(held);
        return;
    }
    qCDebug(lcLumo) << "arm not found within" << detectTimeoutMs() << "ms";
    Q_EMIT detectionTimedOut(abandoned);
}

void ArmWatch::onPollTimer()
{
    if (!m_inClass || !pollsDevice())
        return;
    m_pollOutstanding = true;
    m_echoSeen = false;
    m_answerTimer.start(detectTimeoutMs());
    Q_EMIT pollDue();
}

void ArmWatch::onRepeatTimer()
{
    ++m_repeatsSent;
    Q_EMIT askAgain();
}

void ArmWatch::schedulePoll()
{
    if (m_inClass && pollsDevice())
        m_pollTimer.start(detectTimeoutMs());
}

bool ArmWatch::isClassDevice(const QString &armId) const
{
    return m_classArmId.isEmpty() || armId == m_classArmId;
}

bool ArmWatch::isOtherDevice(const QString &armId) const
{
    return (m_inClass || m_recovering) && !isClassDevice(armId);
}

bool ArmWatch::namesClassRoom(const QString &roomId) const
{
    return m_classRoomIds.contains(roomId);
}

// One answer per request: the first one, and one per repetition.
int ArmWatch::answersStillToCome() const
{
    return qMax(0, 1 + m_repeatsSent - m_classAnswers);
}

} // namespace LumoSdk
