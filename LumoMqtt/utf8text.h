#ifndef LUMOMQTT_UTF8TEXT_H
#define LUMOMQTT_UTF8TEXT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstring>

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

// Whether a string that a UTF-8 JSON reader decoded reads the same as
// QJsonDocument reads it. Not so when it holds a lone surrogate from a \u
// escape, which the reader writes as the surrogate's three bytes (ED A0-BF,
// not UTF-8: every such byte pair has no other source) where QJsonDocument
// keeps the surrogate; nor when it starts with a byte-order mark, which
// QJsonDocument drops from a string without escapes and keeps otherwise.
inline bool readsAsDocument(const char *text, std::size_t size)
{
    if (size >= 3 && std::memcmp(text, "\xef\xbb\xbf", 3) == 0)
        return false;
    const char *const end = text + size;
    for (const char *at = text; at + 1 < end; ++at) {
        at = static_cast<const char *>(std::memchr(at, 0xED, std::size_t(end - at - 1)));
        if (!at)
            return true;
        if (static_cast<unsigned char>(at[1]) >= 0xA0)
            return false;
    }
    return true;
}

// Appends UTF-8 bytes from the middle of a text: QString::fromUtf8 takes a
// byte-order mark at their start for a mark and drops it, where here it is
// a character of the text.
inline void appendUtf8(QString *text, const char *bytes, int size)
{
    while (size >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0) {
        text->append(QChar(0xFEFF));
        bytes += 3;
        size -= 3;
    }
    text->append(QString::fromUtf8(bytes, size));
}

} // namespace LumoMqtt

#endif
