#ifndef LESSONTRAFFIC_H
#define LESSONTRAFFIC_H

#include <sdkuser.h>

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class MqttPeer;

namespace Sdk {
class Rpc;
}

// Receives the RPCs of one type for the tests.
class LessonRpcs : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void onRpc(const Sdk::Rpc &rpc);
    QStringList received;
};

// The device's side of a running device lesson for the tests that break the
// broker connection: one of each kind of traffic towards the console
// (roster list and join, room chat, RPC, user count), checked to arrive
// exactly once. The RPC type must be subscribed to counter.
class LessonTraffic
{
public:
    static const int RpcType = 7;

    LessonTraffic(const QString &selfId, const QString &currentRoom, MqttPeer &device, LessonRpcs &counter);

    // Sends the traffic tagged with tag and verifies it with QTest checks;
    // see QTest::currentTestFailed() afterwards.
    void run(const QString &tag);

    // Starts the SDK over the loopback engine in device mode, logs selfId
    // in and makes it the own user, with the lesson's RPCs going to rpcs.
    // QTest checks, as run().
    static void logInOnDevicePath(const QString &selfId, LessonRpcs &rpcs);

    static Sdk::User person(const QString &id, int role = 0);
    // A device message ("arm") with these data members.
    static QByteArray deviceEnvelope(const QString &type, const QString &action, const QJsonObject &data);

private:
    void waitForConsoleSubscriptions();

    QString m_selfId;
    QString m_room;
    MqttPeer &m_device;
    LessonRpcs &m_counter;
};

#endif
