#include "compactjson.h"

#include <QJsonDocument>

#include <cstring>

namespace {

const char Bom[] = "\xef\xbb\xbf";

// Whether the quote at `at` opens or closes a string rather than stands
// escaped inside one: an even number of backslashes before it.
bool isUnescapedQuote(const QByteArray &json, int at)
{
    int backslashes = 0;
    while (at - backslashes > 0 && json.at(at - backslashes - 1) == '\\')
        ++backslashes;
    return backslashes % 2 == 0;
}

} // namespace

namespace LumoMqtt {

QByteArray compactJson(const QJsonObject &object)
{
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // A closing quote is followed by a separator, so an unescaped quote
    // before the mark opens the string that it starts.
    const QByteArray quotedBom = QByteArray("\"") + Bom;
    for (int at = json.indexOf(quotedBom); at >= 0; at = json.indexOf(quotedBom, at + 1)) {
        if (isUnescapedQuote(json, at))
            json.replace(at + 1, int(std::strlen(Bom)), "\\ufeff");
    }
    return json;
}

} // namespace LumoMqtt
