/*
 * Turns a board record into bytes and back, field by field, in one order that toBytes and
 * fromBytes must share.
 */
#include "boardrecord.h"

#include "recordstream.h"

#include <QDataStream>
#include <QIODevice>

namespace LumoMqtt {

QByteArray BoardRecord::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kRecordStreamVersion);
    // A default record takes 19 bytes: 4 each for roomId's length, type, data's length and
    // saveType, 1 for each bool.
    out << roomId << type << data << binary << self << saveType << transmit;
    return bytes;
}

BoardRecord BoardRecord::fromBytes(const QByteArray &bytes)
{
    RecordReader in(bytes);
    BoardRecord record;
    record.roomId = in.readString();
    record.type = in.readInt32();
    record.data = in.readBytes();
    record.binary = in.readBool();
    record.self = in.readBool();
    record.saveType = in.readInt32();
    record.transmit = in.readBool();
    return record;
}

} // namespace LumoMqtt
