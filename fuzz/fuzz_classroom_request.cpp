// The classroom service's reading of engine requests and the engines'
// reading of its records (classroomfuzzentry.h).

#include "classroomfuzzentry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ClassroomFuzz::request(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
