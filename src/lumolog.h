#ifndef LUMOLOG_H
#define LUMOLOG_H

#include <QLoggingCategory>

// Every log line of the SDK goes through this category ("lumo.sdk"), so that
// applications can silence or route it with QLoggingCategory rules.
Q_DECLARE_LOGGING_CATEGORY(lcLumo)

#endif
