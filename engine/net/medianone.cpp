// The networked engine built without GStreamer carries no media.

#include "netmedia.h"

namespace rtc {
namespace net {

std::unique_ptr<NetMedia> createNetMedia(Deliverer &, NetMedia::Requester, const std::string &)
{
    return nullptr;
}

} // namespace net
} // namespace rtc
