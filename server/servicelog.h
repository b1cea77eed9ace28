#ifndef LUMOCLASSROOM_SERVICELOG_H
#define LUMOCLASSROOM_SERVICELOG_H

#include <QLoggingCategory>

namespace LumoClassroom {
Q_DECLARE_LOGGING_CATEGORY(lcClassroom)
}

#endif
