#ifndef PAINTRECORD_H
#define PAINTRECORD_H

#include "sdkrpc.h"

#include <QByteArray>
#include <QString>

// Whiteboard data from the device on the board-in topic, in QDataStream's
// default encoding (big-endian, the stream version of the Qt in use).
struct PaintRecord
{
    QString leading; // read and not used
    QString sender;
    qint32 type = 0;
    QByteArray data;
    qint64 timestamp = 0;

    QByteArray toBytes() const;
    // Never reads past `bytes`: fields cut short or missing read as empty
    // or 0, and a length prefix larger than the bytes left is not trusted.
    static PaintRecord fromBytes(const QByteArray &bytes);

    // The RPC delivered for this record: receiver and id empty, data the
    // payload decoded as UTF-8, binary the payload bytes.
    Sdk::Rpc toRpc() const;
};

#endif
