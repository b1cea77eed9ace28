#ifndef LUMOMQTT_UTF8TEXT_H
#define LUMOMQTT_UTF8TEXT_H

#include <QByteArray>
#include <QString>

namespace LumoMqtt {

// Decodes bytes as a zero-terminated UTF-8 text: up to the first zero byte,
// or all of them when there is none; null bytes give a null text. Broker
// payloads and envelope data are read this way, so that a device that sends
// its text with the terminating zero (or anything after it) is understood
// alike by builds against Qt 5, whose QString::fromUtf8(QByteArray) stops at
// the zero, and Qt 6, whose does not.
inline QString utf8UpToZero(const QByteArray &bytes)
{
    if (bytes.isNull())
        return QString();
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

} // namespace LumoMqtt

#endif
