#ifndef LUMOMQTT_COMPACTJSON_H
#define LUMOMQTT_COMPACTJSON_H

#include <QByteArray>
#include <QJsonObject>

namespace LumoMqtt {

// The UTF-8 text of a JSON object without any white space: the form of every
// record, envelope and envelope data that the SDK sends or hands out. It is
// QJsonDocument's compact text but for a U+FEFF that starts a string, which
// is written as its escape: QJsonDocument reads such a mark back only when
// it is escaped, and would drop it from the text.
QByteArray compactJson(const QJsonObject &object);

} // namespace LumoMqtt

#endif
