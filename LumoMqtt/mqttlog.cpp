/*
 * Holds the one definition of the logging category that mqttlog.h declares.
 */
#include "mqttlog.h"

namespace LumoMqtt {

Q_LOGGING_CATEGORY(lcLumoMqtt, "lumo.mqtt", QtWarningMsg)

} // namespace LumoMqtt
