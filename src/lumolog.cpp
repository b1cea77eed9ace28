/*
 * Defines the lcLumo category once for all sources that log through it.
 */
#include "lumolog.h"

namespace LumoSdk {

Q_LOGGING_CATEGORY(lcLumo, "lumo.sdk", QtWarningMsg)

} // namespace LumoSdk
