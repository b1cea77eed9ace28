#ifndef LUMOMQTT_BOARDRECORD_H
#define LUMOMQTT_BOARDRECORD_H

#include <QByteArray>
#include <QString>

namespace LumoMqtt {

// Whiteboard data sent to the device on the board topic: the arguments of
// the board send, one after the other in QDataStream's default encoding
// (big-endian, the stream version of the Qt in use), with no framing.
struct BoardRecord
{
    QString roomId;
    qint32 type = 0;
    QByteArray data;
    bool binary = false;
    bool self = false;
    qint32 saveType = 0;
    bool transmit = false;

    QByteArray toBytes() const;
    // Never reads past `bytes`: fields cut short or missing read as empty
    // or 0, and a length prefix larger than the bytes left is not trusted.
    static BoardRecord fromBytes(const QByteArray &bytes);
};

} // namespace LumoMqtt

#endif
