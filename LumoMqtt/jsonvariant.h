#ifndef LUMOMQTT_JSONVARIANT_H
#define LUMOMQTT_JSONVARIANT_H

#include <QJsonValue>
#include <QVariant>

namespace LumoMqtt {

// A JSON value as a variant, every number as a double, also whole numbers
// and those inside objects and arrays. Qt 6 gives whole numbers as qint64
// where Qt 5 gives doubles; applications see the same types from either
// build.
QVariant variantOfJson(const QJsonValue &value);

} // namespace LumoMqtt

#endif
