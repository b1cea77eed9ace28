#include "lumolog.h"

Q_LOGGING_CATEGORY(lcLumo, "lumo.sdk", QtWarningMsg)
