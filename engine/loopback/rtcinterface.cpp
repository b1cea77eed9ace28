// The static and out-of-line members that the engine interface declares.

#include "callbackgate.h"
#include "loopbackengine.h"

#include <rtc/rtcmediacallback.h>
#include <rtc/rtcmediasdk.h>

namespace rtc {

RtcMediaSdk *RtcMediaSdk::getInstance()
{
    return &loopback::LoopbackEngine::instance();
}

std::string RtcMediaSdk::getVersion()
{
    return "lumo-loopback 1.0.0";
}

RtcMediaSdk::~RtcMediaSdk() = default;

// A callback object being destroyed is unregistered first, and waits for a
// delivery to it that is still running on an engine thread.
RtcMediaCallback::~RtcMediaCallback()
{
    loopback::CallbackGate::instance().withdraw(this);
}

std::vector<CameraInfo> RtcDeviceInfo::getCameraList()
{
    return loopback::LoopbackEngine::instance().cameraList();
}

} // namespace rtc
