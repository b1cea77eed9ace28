#include "brokerfailure.h"

#include <mqttsession.h>

namespace {

// The codes of MqttSession::errorChanged (numbered as Qt MQTT numbers its
// errors) that name a cause of their own. 1 to 3 are the broker's other
// refusals of a connection.
const int BadLogin = 4; // bad user name or password
const int NotAuthorised = 5;
const int NoTransport = 256;
const int BrokenProtocol = 257;

} // namespace

BrokerFailure::BrokerFailure(QObject *parent)
    : QObject(parent)
{
    // The last error reported is the cause; a new attempt first clears it.
    connect(MqttSession::getInstance(), &MqttSession::errorChanged, this, [this](int error) { m_error = error; });
}

// The session names the cause itself; the code is what is left when it
// has none (nothing failed on its side yet).
QString BrokerFailure::describe(const QString &address) const
{
    const QString named = MqttSession::getInstance()->errorString();
    return named.isEmpty() ? describe(m_error, address) : named;
}

QString BrokerFailure::describe(int error, const QString &address)
{
    if (error == 0 || error == NoTransport)
        return QStringLiteral("no MQTT broker at %1").arg(address);
    if (error == BadLogin)
        return QStringLiteral("the broker at %1 refused the credentials (bad user name or password)").arg(address);
    if (error == NotAuthorised)
        return QStringLiteral("the broker at %1 refused the credentials (not authorised)").arg(address);
    if (error == BrokenProtocol)
        return QStringLiteral("protocol violation: %1 does not speak MQTT as a broker should").arg(address);
    if (error >= 1 && error <= 3)
        return QStringLiteral("the broker at %1 refused the connection (code %2)").arg(address).arg(error);
    return QStringLiteral("the connection to the broker at %1 failed (error %2)").arg(address).arg(error);
}
