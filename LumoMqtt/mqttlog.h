#ifndef LUMOMQTT_MQTTLOG_H
#define LUMOMQTT_MQTTLOG_H

#include <QLoggingCategory>

namespace LumoMqtt {

// Every log line of the MQTT transport goes through this category
// ("lumo.mqtt"), beside the sessions' "lumo.sdk", so that the broker traffic
// can be silenced or shown on its own. Like "lumo.sdk" it shows warnings and
// above by default; its debug lines carry topics and payload sizes and
// appear only with the rule "lumo.mqtt.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLumoMqtt)

} // namespace LumoMqtt

#endif
