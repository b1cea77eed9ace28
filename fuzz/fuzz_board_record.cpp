// The board record that the device path relays to the engine.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::boardRecord(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
