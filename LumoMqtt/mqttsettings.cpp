/*
 * Works out connection values from the stored fields on request, and passes new reconnect delays
 * through ReconnectPolicy before storing them.
 */
#include "mqttsettings.h"

#include <QUuid>

namespace LumoMqtt {

int MqttSettings::brokerPort() const
{
    return port != 0 ? port : security.defaultPort();
}

QList<BrokerAddress> MqttSettings::fallbackBrokers() const
{
    QList<BrokerAddress> addresses;
    for (const QString &entry : brokers) {
        // Entries that give no address are skipped; the rest keep their order.
        if (const std::optional<BrokerAddress> address = BrokerAddress::fromText(entry))
            addresses.append(*address);
    }
    return addresses;
}

void MqttSettings::setReconnectDelays(int initialMs, int maximumMs)
{
    // A temporary policy settles both delays together, so its results are stored, not the raw
    // arguments.
    ReconnectPolicy policy;
    policy.setDelays(initialMs, maximumMs);
    reconnectInitialDelayMs = policy.initialDelayMs();
    reconnectMaximumDelayMs = policy.maximumDelayMs();
}

QString MqttSettings::persistentClientId() const
{
    if (!clientId.isEmpty())
        return clientId;
    // Static, so built once and shared by every MqttSettings; clientId stays empty, and one set
    // later takes over.
    static const QString generated =
        QStringLiteral("lumo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return generated;
}

} // namespace LumoMqtt
