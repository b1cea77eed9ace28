/*
 * Holds the blocking steps shared by tests: each drives a session or the event queue and reads the
 * outcome from recorded signal emissions.
 */
#include "mqtttesting.h"

#include "../../tools/common/mosquittolaunch.h"

#include "mqttsession.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace MqttTesting {

QList<int> intsOf(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values.append(arguments.at(0).toInt());
    return values;
}

// Handling one event may post another, so a single pass could leave work behind; five passes
// follow a short chain of them.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool connectSession(MqttSession *session, const QString &host, int port)
{
    QSignalSpy states(session, &MqttSession::stateChanged);
    session->connectMqtt(host, port, QString(), QString(), QString());
    // State 1 keeps the wait going; any other latest state ends it, and only 2 counts as success.
    const auto settled = [&] { return !states.isEmpty() && states.last().at(0).toInt() != 1; };
    return QTest::qWaitFor(settled, Timeout) && states.last().at(0).toInt() == 2;
}

bool subscribeAndProbe(MqttSession *session, const QString &topic)
{
    const QByteArray probe("probe");
    // The spy exists before the subscription, so a quick probe is not missed.
    QSignalSpy received(session, &MqttSession::receiveMsg);
    session->subscribeTopic(topic);
    session->pushMessage(topic, probe, MqttSession::QOS_HIGH, false);
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &message : received) {
                if (message.at(0).toString() == topic && message.at(1).toByteArray() == probe)
                    return true;
            }
            return false;
        },
        Timeout);
}

} // namespace MqttTesting
