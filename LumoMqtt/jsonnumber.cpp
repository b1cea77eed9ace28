#include "jsonnumber.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace LumoMqtt {

// A whole number of up to 15 digits, which every reading gives exactly, is
// read directly; any other through QJsonDocument itself, so that fractions,
// exponents and numbers beyond a double's range read exactly as there.
std::optional<QJsonValue> jsonNumber(const char *text, int length)
{
    const bool negative = length > 0 && text[0] == '-';
    constexpr int ExactDigits = 15;
    if (length - int(negative) <= ExactDigits) {
        qint64 whole = 0;
        int at = negative;
        for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at)
            whole = whole * 10 + (text[at] - '0');
        if (at == length && length > int(negative))
            return QJsonValue(negative ? -whole : whole);
    }
    QByteArray array;
    array.reserve(length + 2);
    array.append('[').append(text, length).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(array, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document.array().at(0);
}

} // namespace LumoMqtt
