/*
 * Converts a JSON value by recursion: objects become maps and arrays become lists, with their
 * items passing through the same switch.
 */
#include "jsonvariant.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantList>
#include <QVariantMap>

namespace LumoMqtt {

QVariant variantOfJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return QVariant(value.toDouble());
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), variantOfJson(it.value()));
        return map;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (const QJsonValue &item : array)
            list.append(variantOfJson(item));
        return list;
    }
    // Strings, booleans, null and undefined contain no numbers, so Qt's own conversion serves;
    // undefined gives an invalid variant.
    default:
        return value.toVariant();
    }
}

} // namespace LumoMqtt
