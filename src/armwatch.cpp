#include "armwatch.h"

#include "lumolog.h"
#include "sdksession.h"

namespace LumoSdk {

namespace {

int detectTimeoutMs()
{
    return SdkSession::getInstance()->mqttDetectTimeout();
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
    if (m_recovering)
        m_repeatTimer.start(recoveryAskIntervalMs(detectTimeoutMs()));
}

ArmWatch::Answer ArmWatch::answered(const QString &armId, const QString &armRoomId)
{
    // A device that heard several of the repeated requests answers each.
    if ((m_pollOutstanding || m_extraAnswers > 0) && isClassDevice(armId)) {
        m_extraAnswers = qMax(0, m_extraAnswers - 1);
        m_pollOutstanding = false;
        m_answerTimer.stop();
        schedulePoll();
        return Answer::Poll;
    }
    m_answerTimer.stop();
    m_repeatTimer.stop();
    if (m_recovering && isClassDevice(armId))
        m_extraAnswers = m_repeatsSent;
    m_repeatsSent = 0;
    m_pollOutstanding = false;
    m_lastArmId = armId;
    m_lastArmRoomId = armRoomId;
    if (m_inClass)
        schedulePoll();
    return Answer::Report;
}

ArmWatch::Recovery ArmWatch::recover(const QString &armId, const QString &armRoomId)
{
    if (!m_recovering) {
        m_interrupted = false;
        return Recovery::None;
    }
    // Another device on the same broker says nothing about this class.
    if (!isClassDevice(armId))
        return Recovery::None;
    m_interrupted = false;
    m_recovering = false;
    if (!m_classRoomIds.contains(armRoomId))
        return Recovery::ClassGone;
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
    m_interrupted = false;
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
    const bool abandoned = m_recovering;
    m_repeatTimer.stop();
    m_recovering = false;
    m_interrupted = false;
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

} // namespace LumoSdk
