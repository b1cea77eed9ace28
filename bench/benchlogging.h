#ifndef BENCHLOGGING_H
#define BENCHLOGGING_H

#include <QLoggingCategory>
#include <QString>

// Debug lines of the sessions (lumo.sdk) and of the transport (lumo.mqtt)
// would dominate the figures; every benchmark switches both off and says so
// in its notes.
inline void silenceSdkDebugLog()
{
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.sdk.debug=false\nlumo.mqtt.debug=false"));
}

#define SDK_DEBUG_LOG_OFF "SDK debug logging (lumo.sdk, lumo.mqtt) disabled"

#endif
