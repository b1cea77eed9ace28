#ifndef ENGINEACCESS_H
#define ENGINEACCESS_H

namespace rtc {
class RtcMediaSdk;
}

namespace LumoSdk {

// The media engine, for the SDK operation named by call (for example
// "LoginSession::startConnect"). Before SdkSession::initSdk the engine has
// no callback object, so nothing it does would ever be answered: the first
// such call of the process writes one warning naming it.
rtc::RtcMediaSdk *engineFor(const char *call);

} // namespace LumoSdk

#endif
