#ifndef LUMOSDK_GLOBAL_H
#define LUMOSDK_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(LUMOSDK_BUILD)
#define LUMOSDK_EXPORT Q_DECL_EXPORT
#else
#define LUMOSDK_EXPORT Q_DECL_IMPORT
#endif

#endif
