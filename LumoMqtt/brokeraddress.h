#ifndef LUMOMQTT_BROKERADDRESS_H
#define LUMOMQTT_BROKERADDRESS_H

#include <QString>

#include <optional>

namespace LumoMqtt {

// One broker node to connect to: a host name or address, and a port.
struct BrokerAddress
{
    QString host;
    int port = 0;

    // "host:port" or "[IPv6 address]:port"; a bare IPv6 address is refused,
    // as its colons leave the port ambiguous. The port is required, 1 to
    // 65535; the host is only looked up when connecting.
    static std::optional<BrokerAddress> fromText(const QString &text);
};

} // namespace LumoMqtt

#endif
