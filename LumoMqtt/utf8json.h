#ifndef LUMOMQTT_UTF8JSON_H
#define LUMOMQTT_UTF8JSON_H

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

#include <cstring>

namespace LumoMqtt {

// Whether a backslash is followed by a byte outside ASCII. Qt's JSON reader
// takes the byte after a backslash as a character of its own, unchecked, so
// a malformed sequence there reads as Latin-1 instead of failing as
// malformed UTF-8 does anywhere else in a string.
inline bool escapesNonAscii(const char *text, int size)
{
    const char *const end = text + size;
    for (const char *at = text; at < end; ++at) {
        at = static_cast<const char *>(std::memchr(at, '\\', std::size_t(end - at)));
        if (!at || at + 1 == end)
            return false;
        if (static_cast<unsigned char>(at[1]) >= 0x80)
            return true;
    }
    return false;
}

// Whether the bytes start with a byte-order mark, which their decoding
// drops where QJsonDocument reading the bytes would skip one too but not a
// second.
inline bool startsWithBom(const QByteArray &bytes)
{
    return bytes.startsWith("\xef\xbb\xbf");
}

// Parses UTF-8 JSON as its decoded text reads, malformed sequences decoded
// into replacement characters: straight from the bytes wherever that reads
// the same, which is every text but a malformed one or one with a
// byte-order mark.
inline QJsonDocument jsonOfUtf8(const QByteArray &bytes, QJsonParseError *error)
{
    if (!escapesNonAscii(bytes.constData(), bytes.size()) && !startsWithBom(bytes)) {
        QJsonDocument document = QJsonDocument::fromJson(bytes, error);
        if (error->error != QJsonParseError::IllegalUTF8String)
            return document;
    }
    return QJsonDocument::fromJson(QString::fromUtf8(bytes.constData(), bytes.size()).toUtf8(), error);
}

} // namespace LumoMqtt

#endif
