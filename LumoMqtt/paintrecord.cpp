/*
 * Writes and reads a whiteboard record as five fields with no names or tags between them, so
 * toBytes and fromBytes must keep the same order and integer widths.
 */
#include "paintrecord.h"

#include "recordstream.h"

#include <QDataStream>
#include <QIODevice>

namespace LumoMqtt {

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
    // Holds pointers into `bytes` and makes no copy, so it must not outlive them.
    RecordReader in(bytes);
    PaintRecord record;
    record.leading = in.readString();
    record.sender = in.readString();
    record.type = in.readInt32();
    record.data = in.readBytes();
    record.timestamp = in.readInt64();
    return record;
}

} // namespace LumoMqtt
