// The device-path envelope: MqttProtocol::fromJson of any text, then value() of its data members.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::mqttProtocol(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
