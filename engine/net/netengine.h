#ifndef RTC_NET_NETENGINE_H
#define RTC_NET_NETENGINE_H

#include <rtc/rtcmediasdk.h>

#include <memory>
#include <string>
#include <vector>

#if defined(RTC_BUILD_NET_ENGINE)
#define RTC_NET_API __attribute__((visibility("default")))
#else
#define RTC_NET_API
#endif

// The networked engine: rtc::RtcMediaSdk against the classroom service
// (lumo-classroomd) through an MQTT broker. The SDK loads this library at
// run time when the engine address is an mqtt:// or mqtts:// URL.
namespace rtc {
namespace net {

// A networked engine of its own, for programs that hold several (a test's
// other participants). Nothing, with `error` set, for a bad address.
RTC_NET_API std::unique_ptr<RtcMediaSdk> createEngine(const std::string &url, std::string *error);

// Waits until the service has answered everything `engine` (a networked
// engine) asked before and its callbacks have run: one round trip. False
// after timeoutMs or for another engine.
RTC_NET_API bool flush(RtcMediaSdk *engine, int timeoutMs);

// The version text of the networked engine.
RTC_NET_API std::string version();

// The cameras the networked engine would capture from (V4L2 devices).
RTC_NET_API std::vector<CameraInfo> cameraList();

} // namespace net
} // namespace rtc

extern "C" {
// The process's networked engine for `url`, made on the first call and kept
// until the process ends; later calls return it whatever their address.
// Null for a bad address. The names the SDK resolves when it loads the library.
RTC_NET_API rtc::RtcMediaSdk *lumortc_net_engine(const char *url);
RTC_NET_API const char *lumortc_net_version();
// Calls `each` for every camera of cameraList(); returns their number.
RTC_NET_API int lumortc_net_cameras(void (*each)(const char *deviceId, const char *name, void *context),
                                    void *context);
}

#endif
