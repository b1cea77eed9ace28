#ifndef LUMOCLASSROOM_REQUESTREADER_H
#define LUMOCLASSROOM_REQUESTREADER_H

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace LumoClassroom {

// One request of an engine as read from its payload: the envelope checked
// (version, id, operation), the body left for the operation to read.
struct Request
{
    qint64 id = -1; // -1 when the payload carried none
    // The engine's send sequence: its requests numbered from 1 in the order
    // it first sent them, and the lowest of those it has no answer to yet;
    // 0 when the payload carried none (a will, an older engine).
    qint64 seq = 0;
    qint64 low = 0;
    QString op;
    QJsonObject body;
    QString error; // empty when the request can be handled
};

// Reads a request payload of at most `maxBytes`. Never fails hard: a
// malformed payload gives a Request with `error` set (and the id, when it
// could be read, so that the error can be answered).
Request readRequest(const QByteArray &payload, int maxBytes);

} // namespace LumoClassroom

#endif
