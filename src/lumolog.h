#ifndef LUMOLOG_H
#define LUMOLOG_H

#include <QLoggingCategory>

namespace LumoSdk {

// Every log line of the sessions and the bridge goes through this category
// ("lumo.sdk"), and the MQTT transport's through its own ("lumo.mqtt"), so
// that applications can silence or route them with QLoggingCategory rules.
// Like Qt's own categories it shows warnings and above by default; its debug
// lines carry users' records and appear only with the rule
// "lumo.sdk.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLumo)

} // namespace LumoSdk

#endif
