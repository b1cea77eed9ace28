#ifndef ARMWATCH_H
#define ARMWATCH_H

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace LumoSdk {

// Watches the classroom device of the device path beyond the handshake: a
// detection request that nobody answers in time, the periodic question to the
// device of a running class (with automatic reconnection on), and what a
// class that a lost broker connection interrupted needs to go on once the
// connection is back. It decides; LoginSessionPrivate sends and reports.
class ArmWatch : public QObject
{
    Q_OBJECT

public:
    // One device's detection answer.
    struct DeviceAnswer
    {
        int status = 0;
        QString armId;
        QString roomId;
    };
    // What a detection answer from a device is.
    enum class Answer {
        Report, // an answer for the application (findMqttArmRS)
        Poll,   // the device of the class answering the periodic question
        Held,   // the class's device naming another room while the class
                // waits for it: decided when the detection window closes
    };
    // What a device answer does to an interrupted class.
    enum class Recovery {
        None,    // no class waits for this answer
        Resumed, // the class's device is back in the class's room
    };

    explicit ArmWatch(QObject *parent = nullptr);

    // A detection request went out on the application's behalf.
    void detectionSent();
    Answer answered(const DeviceAnswer &answer);
    // The broker brought the library's own detection request back.
    void requestEchoed() { m_echoSeen = true; }
    // Evaluated for an answer that is reported; ends the interruption.
    Recovery recover(const DeviceAnswer &answer);

    // The device started the class in these rooms (as requested and as
    // current); the device that answered the last detection is its device.
    void classStarted(const QString &requestedRoomId, const QString &roomId);
    void classEnded();
    bool inClass() const { return m_inClass; }

    // The broker connection ended; reconnecting: it comes back by itself.
    // False while the loss of the same interruption was reported already.
    bool connectionLost(bool reconnecting);
    bool recoveryPending() const { return m_recovering; }
    QString classArmId() const { return m_classArmId; }
    // The application turned to another broker: nothing is waited for.
    void stop();

Q_SIGNALS:
    // No device answered the last detection request in time.
    void detectionTimedOut(bool recoveryAbandoned);
    // The device of the running class stopped answering, though the broker
    // carried the question.
    void deviceLost();
    // The broker did not even bring the question back: the connection
    // stands but carries nothing.
    void brokerStalled();
    // Time to ask the device of the running class whether it is there.
    void pollDue();
    // Time to ask again for the device of an interrupted class, which may
    // find its way back to the broker later than this library.
    void askAgain();
    // The detection window of an interrupted class closed with its device
    // answering for another room only: the answer to report, and the class
    // does not come back.
    void classGone(const LumoSdk::ArmWatch::DeviceAnswer &answer);

private:
    void onAnswerTimeout();
    void onPollTimer();
    void onRepeatTimer();
    void schedulePoll();
    void endRecovery();
    bool isClassDevice(const QString &armId) const;
    bool isOtherDevice(const QString &armId) const;
    bool namesClassRoom(const QString &roomId) const;
    int answersStillToCome() const;

    QTimer m_answerTimer;
    QTimer m_pollTimer;
    QTimer m_repeatTimer;
    bool m_pollOutstanding = false;
    bool m_echoSeen = false;
    int m_repeatsSent = 0;   // requests repeated for the interrupted class
    int m_recoveryRound = 0; // detection windows it has waited, this one included
    int m_extraAnswers = 0;  // answers to them still to come after the decision
    int m_classAnswers = 0;  // from the class's device during this recovery
    bool m_holdsAnswer = false;
    DeviceAnswer m_heldAnswer; // the first of them naming another room
    bool m_inClass = false;
    bool m_interrupted = false; // a loss was reported and the connection is being got back
    bool m_recovering = false;  // ... and a class waits for its device
    QString m_lastArmId;        // of the last reported answer
    QString m_lastArmRoomId;
    QString m_classArmId;
    QStringList m_classRoomIds;
};

} // namespace LumoSdk

#endif
