#ifndef MQTTPEER_H
#define MQTTPEER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class MqttSecurity;
namespace LumoMqtt {
class MqttClient;
}

// A bare second MQTT client for tests, driven by the test's event loop: it
// plays the broker-side counterpart of the SDK (a device, another user) and
// records everything it receives.
class MqttPeer : public QObject
{
    Q_OBJECT

public:
    struct Message
    {
        QString topic;
        QByteArray payload;
    };

    explicit MqttPeer(QObject *parent = nullptr);
    ~MqttPeer() override;

    // Credentials and TLS of the next connection; default: neither.
    void setSecurity(const MqttSecurity &security);
    // The client id of the next connection; default: empty, the broker's choice.
    void setClientId(const QString &clientId);
    // Each waits (running the event loop) until the broker has confirmed.
    bool connectToBroker(const QString &host, int port, int timeoutMs = 5000);
    bool subscribe(const QString &topicFilter, int timeoutMs = 5000);
    // Topics are compared with LumoMqtt::Topics::sameTopic, so a broker that
    // rewrites them still matches.
    // Waits until the message has left (QoS 0) or its handshake ended (1, 2).
    bool publish(const QString &topic, const QByteArray &payload, int qos = 0, bool retain = false,
                 int timeoutMs = 5000);
    void disconnectFromBroker();
    bool isConnected() const;

    QList<Message> messages() const;
    QList<QByteArray> payloads(const QString &topic) const;
    void clearMessages();
    // True once at least count messages on topic have been received (earlier
    // ones count; clearMessages() first to wait for new ones).
    bool waitForMessage(const QString &topic, int timeoutMs = 5000, int count = 1);

Q_SIGNALS:
    void messageReceived(QString topic, QByteArray payload);

private:
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    int countOn(const QString &topic) const;

    LumoMqtt::MqttClient *m_client;
    QList<Message> m_messages;
    QList<int> m_acknowledged; // message ids of finished subscriptions and publications
};

#endif
