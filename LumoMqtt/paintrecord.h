#ifndef LUMOMQTT_PAINTRECORD_H
#define LUMOMQTT_PAINTRECORD_H

#include <QByteArray>
#include <QString>

namespace LumoMqtt {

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
};

} // namespace LumoMqtt

#endif
