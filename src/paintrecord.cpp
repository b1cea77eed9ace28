/*
 * Writes a paint record to bytes, reads one back and turns it into an RPC; toBytes() and
 * fromBytes() must keep the same field order, as the bytes carry no field names.
 */
#include "paintrecord.h"

#include "recordstream.h"

#include <QDataStream>
#include <QIODevice>

QByteArray PaintRecord::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kRecordStreamVersion);
    out << leading << sender << type << data << timestamp;
    return bytes;
}

PaintRecord PaintRecord::fromBytes(const QByteArray &bytes)
{
    RecordReader in(bytes);
    PaintRecord record;
    // Read although toRpc() ignores it: sender starts only behind it in the stream.
    record.leading = in.readString();
    record.sender = in.readString();
    record.type = in.readInt32();
    record.data = in.readBytes();
    record.timestamp = in.readInt64();
    return record;
}

Sdk::Rpc PaintRecord::toRpc() const
{
    Sdk::Rpc rpc;
    rpc.setSender(sender);
    rpc.setType(type);
    // Every byte is decoded, zero bytes included, as for engine messages.
    rpc.setData(QString::fromUtf8(data.constData(), data.size()));
    rpc.setBinary(data);
    rpc.setTimeStamp(quint64(timestamp));
    return rpc;
}
