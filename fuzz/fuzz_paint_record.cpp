// The paint record that the device sends on the board-in topic.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::paintRecord(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
