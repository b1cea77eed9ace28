#ifndef LUMOMQTT_COMPACTJSONWRITER_H
#define LUMOMQTT_COMPACTJSONWRITER_H

#include <QByteArray>
#include <QLatin1String>
#include <QString>

namespace LumoMqtt {

// Writes the text of one flat JSON object byte for byte as compactJson
// writes it, straight from the values, without a QJsonObject between. QJsonObject
// writes its members sorted by name: add them in that order.
class CompactJsonWriter
{
public:
    explicit CompactJsonWriter(int reserve);

    void addString(QLatin1String name, const QString &value);
    // Bytes up to their first zero as their UTF-8 text, malformed sequences
    // as replacement characters.
    void addUtf8(QLatin1String name, const QByteArray &bytes);
    void addNull(QLatin1String name);

    QByteArray finish();

private:
    void addName(QLatin1String name);
    void writeText(const QChar *text, int size);
    void writeUtf8(const char *bytes, int size);
    void writeEscape(ushort unit);

    QByteArray m_json;
};

} // namespace LumoMqtt

#endif
