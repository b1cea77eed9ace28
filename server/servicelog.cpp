#include "servicelog.h"

namespace LumoClassroom {
Q_LOGGING_CATEGORY(lcClassroom, "lumo.classroom")
}
