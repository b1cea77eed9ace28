#ifndef ENGINEACCESS_H
#define ENGINEACCESS_H

#include <rtc/rtctypes.h>

#include <QString>

#include <vector>

namespace rtc {
class RtcMediaSdk;
}

namespace LumoSdk {

// The media engine, for the SDK operation named by call (for example
// "LoginSession::startConnect"). Before SdkSession::initSdk the engine has
// no callback object, so nothing it does would ever be answered: the first
// such call of the process writes one warning naming it.
rtc::RtcMediaSdk *engineFor(const char *call);

// The engine of this process, chosen on first use: the loopback engine
// linked with the SDK, or the networked engine (liblumortc-net, loaded at
// run time) for an mqtt:// or mqtts:// address. The address comes from
// chooseEngine() when it was called, else from the environment variable
// LUMO_ENGINE.
rtc::RtcMediaSdk *engine();
// The chosen engine's version text.
QString engineVersion();
// Whether the chosen engine could be made; when not, engine() is the
// loopback engine and SdkSession::initSdk reports the failure.
bool engineChoiceHeld();
// Sets the engine address before the engine is first used: "" or
// "loopback", "mqtt://HOST:PORT" or "mqtts://HOST:PORT". False, changing
// nothing, for another text or once the engine is in use.
bool chooseEngine(const QString &address);
// The chosen engine's cameras: the networked engine's V4L2 devices, or
// rtc::RtcDeviceInfo::getCameraList() of the engine linked with the SDK.
std::vector<rtc::CameraInfo> engineCameras();

} // namespace LumoSdk

#endif
