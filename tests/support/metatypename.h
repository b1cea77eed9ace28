#ifndef METATYPENAME_H
#define METATYPENAME_H

#include <QMetaType>

// The id of the meta-type registered under name, or QMetaType::UnknownType
// when no type is registered under it (Qt 6 dropped QMetaType::type).
inline int metaTypeIdByName(const char *name)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QMetaType::fromName(name).id();
#else
    return QMetaType::type(name);
#endif
}

#endif
