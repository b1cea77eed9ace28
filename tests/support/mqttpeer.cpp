/*
 * Turns an asynchronous MqttClient into blocking calls that return a bool. The signal handlers set
 * up in the constructor fill two lists, received messages and acknowledged ids, while connecting,
 * subscribing, publishing and waiting for messages all go through waitFor(), which runs the event
 * loop until the client's state or one of those lists shows the result. Received messages pile up
 * until clearMessages(), whichever call happens to be waiting.
 */
#include "mqttpeer.h"

#include "mqttclient.h"
#include "mqtttopics.h"

#include <QTest>

using LumoMqtt::MqttClient;

MqttPeer::MqttPeer(QObject *parent)
    : QObject(parent)
    , m_client(new MqttClient(this))
{
    // The message is stored before the signal goes out, so a slot that calls messages() or
    // payloads() already finds it there.
    QObject::connect(m_client, &MqttClient::messageReceived, this,
                     [this](const QByteArray &payload, const QString &topic) {
                         m_messages.append({ topic, payload });
                         Q_EMIT messageReceived(topic, payload);
                     });
    QObject::connect(m_client, &MqttClient::subscribed, this, [this](int id) { m_acknowledged.append(id); });
    QObject::connect(m_client, &MqttClient::published, this, [this](int id) { m_acknowledged.append(id); });
}

MqttPeer::~MqttPeer()
{
    disconnectFromBroker();
}

void MqttPeer::setSecurity(const MqttSecurity &security)
{
    // The settings are read, changed in one field and written back, so that what the other setters
    // stored is kept.
    LumoMqtt::MqttClientSettings settings = m_client->settings();
    settings.security = security;
    m_client->setSettings(settings);
}

void MqttPeer::setClientId(const QString &clientId)
{
    LumoMqtt::MqttClientSettings settings = m_client->settings();
    settings.clientId = clientId;
    m_client->setSettings(settings);
}

bool MqttPeer::connectToBroker(const QString &host, int port, int timeoutMs)
{
    LumoMqtt::MqttClientSettings settings = m_client->settings();
    settings.hostName = host;
    settings.port = port;
    m_client->setSettings(settings);
    m_client->connectToHost();
    // The wait ends on any state but Connecting, so a refusal returns false at once instead of
    // using up the timeout.
    return waitFor([this] { return m_client->state() != MqttClient::Connecting; }, timeoutMs) && isConnected();
}

bool MqttPeer::subscribe(const QString &topicFilter, int timeoutMs)
{
    // Asks for QoS 2, the highest, so that the subscription does not lower the quality a message
    // was published with.
    const int id = m_client->subscribe(topicFilter, 2);
    // removeOne() both tests for the id and consumes it, so an old acknowledgement cannot satisfy
    // a later call that gets the same number.
    return id != -1 && waitFor([this, id] { return m_acknowledged.removeOne(id); }, timeoutMs);
}

bool MqttPeer::publish(const QString &topic, const QByteArray &payload, int qos, bool retain, int timeoutMs)
{
    const int id = m_client->publish(topic, payload, qos, retain);
    return id != -1 && waitFor([this, id] { return m_acknowledged.removeOne(id); }, timeoutMs);
}

void MqttPeer::disconnectFromBroker()
{
    m_client->disconnectFromHost();
}

bool MqttPeer::isConnected() const
{
    return m_client->state() == MqttClient::Connected;
}

QList<MqttPeer::Message> MqttPeer::messages() const
{
    return m_messages;
}

QList<QByteArray> MqttPeer::payloads(const QString &topic) const
{
    QList<QByteArray> found;
    for (const Message &message : m_messages) {
        if (LumoMqtt::Topics::sameTopic(message.topic, topic))
            found.append(message.payload);
    }
    return found;
}

void MqttPeer::clearMessages()
{
    m_messages.clear();
}

bool MqttPeer::waitForMessage(const QString &topic, int timeoutMs, int count)
{
    return waitFor([this, &topic, count] { return countOn(topic) >= count; }, timeoutMs);
}

bool MqttPeer::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

int MqttPeer::countOn(const QString &topic) const
{
    int count = 0;
    for (const Message &message : m_messages) {
        if (LumoMqtt::Topics::sameTopic(message.topic, topic))
            ++count;
    }
    return count;
}
