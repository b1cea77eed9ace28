#ifndef RTC_NET_MEDIADEVICES_H
#define RTC_NET_MEDIADEVICES_H

#include <rtc/rtctypes.h>

#include <vector>

namespace rtc {
namespace net {

// The V4L2 video capture devices of this machine, in the order of their
// device files: the networked engine's camera list.
std::vector<CameraInfo> videoCameras();

} // namespace net
} // namespace rtc

#endif
