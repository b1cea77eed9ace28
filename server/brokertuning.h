#ifndef LUMOCLASSROOM_BROKERTUNING_H
#define LUMOCLASSROOM_BROKERTUNING_H

#include "wirerecords.h"

#include <QStringList>

namespace LumoClassroom {

// The mosquitto settings that the service's load needs, for the broker
// configuration that lumo-server writes and for the brokers of the
// benchmarks. Header-only, so that those use it without the service.
inline QStringList brokerTuning(int maxClients)
{
    return {
        // Without it every small answer and event waits for the
        // acknowledgement of the previous one (Nagle's algorithm: tens of
        // milliseconds a message).
        QStringLiteral("set_tcp_nodelay true"),
        // The service is one client that receives every engine's requests.
        // Beyond mosquitto's default of 1000 queued towards it, requests are
        // dropped without a word and time out at the engines: the queue
        // holds the in-flight window of every engine the service serves. It
        // applies to every client; an engine's own queue is bounded in
        // practice by its keep-alive (15 s without reading ends it).
        QStringLiteral("max_queued_messages %1").arg(qint64(maxClients) * rtc::net::MaxRequestsInFlight),
    };
}

} // namespace LumoClassroom

#endif
