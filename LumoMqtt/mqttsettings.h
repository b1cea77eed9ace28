#ifndef LUMOMQTT_MQTTSETTINGS_H
#define LUMOMQTT_MQTTSETTINGS_H

#include "brokeraddress.h"
#include "mqttlimits.h"
#include "mqttsecurity.h"
#include "reconnectpolicy.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace LumoMqtt {

// What the transport connects, publishes, subscribes and reconnects with.
// The session holds the one value of the process (MqttSessionPrivate::
// settings()); SdkSession's setters write it and its getters read it, so
// that there is nothing to keep in step. Each setting is read when it is
// used: a change governs the next connection, publish or loss.
struct MqttSettings
{
    int port = 0; // 0: the security's default port
    QStringList brokers; // further "host:port" entries, each one valid
    int connectTimeoutMs = 0; // per address; 0: no bound of its own
    MqttSecurity security;
    MqttLimits limits;
    int qos = 2; // of every envelope and board record sent, and of the will
    bool autoReconnect = false;
    int reconnectInitialDelayMs = ReconnectPolicy::DefaultInitialDelayMs;
    int reconnectMaximumDelayMs = ReconnectPolicy::DefaultMaximumDelayMs;
    bool persistentSession = false;
    int outboxMessages = 0; // sends kept through an interruption; 0: none
    int protocolVersion = 4; // 4: MQTT 3.1.1; 5: MQTT 5
    QString clientId; // of every connection; empty: the broker's choice, or persistentClientId()

    // The port set, else 1883, or 8883 with TLS.
    int brokerPort() const;
    // brokers as addresses to connect to.
    QList<BrokerAddress> fallbackBrokers() const;
    // Falls back as ReconnectPolicy::setDelays does.
    void setReconnectDelays(int initialMs, int maximumMs);
    // The client id set, else one made for this process, so that every
    // reconnection finds the same broker session.
    QString persistentClientId() const;
};

} // namespace LumoMqtt

#endif
