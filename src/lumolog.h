#ifndef LUMOLOG_H
#define LUMOLOG_H

#include <QLoggingCategory>

// Every log line of the SDK goes through this category ("lumo.sdk"), so that
// applications can silence or route it with QLoggingCategory rules. Like Qt's
// own categories it shows warnings and above by default; its debug lines
// carry users' records and appear only with the rule "lumo.sdk.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcLumo)

#endif
