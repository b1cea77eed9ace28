// The RPC record: Sdk::Rpc::fromJson, then append, value and contains on its payload.

#include "fuzzentries.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEntries::rpc(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
