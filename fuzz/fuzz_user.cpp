// The user record: both Sdk::User::fromJson overloads and fromVariantMap of a map derived from the input.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::user(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
