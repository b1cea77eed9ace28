// The envelope's sender: both LumoMqtt::Sender::fromJson overloads.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::mqttSender(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
