#ifndef LUMOMQTT_COMPACTJSON_H
#define LUMOMQTT_COMPACTJSON_H

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LumoMqtt {

// The UTF-8 text of a JSON object without any white space: the form of every
// record, envelope and envelope data that the SDK sends or hands out.
inline QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace LumoMqtt

#endif
