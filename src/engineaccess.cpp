#include "engineaccess.h"

#include "lumolog.h"
#include "sdksession.h"

#include <rtc/rtcmediasdk.h>

#include <atomic>

namespace LumoSdk {

namespace {
std::atomic<bool> misuseReported{false};
}

rtc::RtcMediaSdk *engineFor(const char *call)
{
    if (!SdkSession::isInitSdk() && !misuseReported.exchange(true)) {
        qCWarning(lcLumo).nospace().noquote()
            << call << " was called before SdkSession::initSdk: the engine has no callback object yet and "
            << "answers nothing until SdkSession::initSdk has been called";
    }
    return rtc::RtcMediaSdk::getInstance();
}

} // namespace LumoSdk
