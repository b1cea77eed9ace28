/*
 * Returns the version compiled into the library, as number and text.
 */
#include "lumosdk_global.h"
#include "lumosdk_version.h"

namespace LumoSdk {

unsigned int version()
{
    return LUMOSDK_VERSION;
}

const char *versionString()
{
    return LUMOSDK_VERSION_STRING;
}

} // namespace LumoSdk
