#include "requestreader.h"

#include "wirerecords.h"

namespace LumoClassroom {

Request readRequest(const QByteArray &payload, int maxBytes)
{
    Request request;
    if (payload.size() > maxBytes) {
        request.error = QStringLiteral("request too large");
        return request;
    }
    const std::optional<QJsonObject> object = rtc::net::decode(payload);
    if (!object) {
        request.error = QStringLiteral("malformed request");
        return request;
    }
    rtc::net::FieldReader envelope(*object);
    const qint64 id = envelope.int64("id");
    const int version = envelope.integer("v", -1);
    const QString op = envelope.qtext("op");
    const qint64 seq = envelope.int64("seq");
    const qint64 low = envelope.int64("low");
    if (!envelope.ok() || id < 0 || seq < 0 || low < 0 || low > seq) {
        request.error = QStringLiteral("malformed request");
        return request;
    }
    request.id = object->contains(QLatin1String("id")) ? id : -1;
    if (version != rtc::net::WireVersion) {
        request.error = QStringLiteral("unsupported version");
        return request;
    }
    if (op.isEmpty()) {
        request.error = QStringLiteral("malformed request");
        return request;
    }
    request.seq = seq;
    request.low = low;
    request.op = op;
    request.body = *object;
    return request;
}

} // namespace LumoClassroom
