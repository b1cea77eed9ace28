#ifndef PLAINUSERJSON_H
#define PLAINUSERJSON_H

#include "sdkuser.h"

namespace LumoSdk {

// Reads a user record in its plain wire shape in one pass, without building
// a document: one JSON object whose members are strings, booleans or null,
// none of the record's keys twice. Returns false for any other text (numbers,
// nested values, malformed UTF-8, a parse error, ...), which is then to be
// read by QJsonDocument; for a text it takes, the record is the one
// QJsonDocument's reading gives.
bool readPlainUserJson(const char *json, int size, Sdk::User *user);

} // namespace LumoSdk

#endif
