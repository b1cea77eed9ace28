#ifndef MQTTTESTING_H
#define MQTTTESTING_H

#include <QList>
#include <QString>

class MqttSession;
class QSignalSpy;

// Small steps that the tests of the MQTT client and session share.
namespace MqttTesting {

const int Timeout = 10000;

// The first argument of each emission that spy recorded, as int, in order.
QList<int> intsOf(const QSignalSpy &spy);

// Lets everything already queued for this thread run.
void settle();

// Starts a connection and waits for its outcome; true when the broker
// accepted it.
bool connectSession(MqttSession *session, const QString &host, int port);

// Subscribes session to topic and publishes a probe on it; true once the
// probe has come back, so the broker routes topic to the session from then
// on.
bool subscribeAndProbe(MqttSession *session, const QString &topic);

} // namespace MqttTesting

#endif
