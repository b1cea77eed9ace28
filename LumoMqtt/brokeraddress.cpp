/*
 * Splits the text at its last colon and checks both halves, giving an address only when host and
 * port both pass.
 */
#include "brokeraddress.h"

namespace LumoMqtt {

std::optional<BrokerAddress> BrokerAddress::fromText(const QString &text)
{
    // The last colon, so that "[::1]:1883" splits into "[::1]" and "1883".
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon).trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return std::nullopt;
    if (host.isEmpty() || host.contains(QLatin1Char(' ')))
        return std::nullopt;
    bool numeric = false;
    const int port = text.mid(colon + 1).trimmed().toInt(&numeric);
    if (!numeric || port < 1 || port > 65535)
        return std::nullopt;
    return BrokerAddress{host, port};
}

} // namespace LumoMqtt
