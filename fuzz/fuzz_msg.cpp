// The chat message record: Sdk::Msg::fromJson.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

// Passes a copy of each libFuzzer input to FuzzEntries::msg, where a failed check aborts instead
// of returning nonzero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::msg(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
