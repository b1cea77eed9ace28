#ifndef RTC_NET_MEDIAWEBRTC_H
#define RTC_NET_MEDIAWEBRTC_H

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace rtc {
namespace net {

// Helpers around one webrtcbin, called on the media worker, which may wait
// for webrtcbin's promises.

// Keeps the ICE agent to one local address (none: every interface) and
// collects the local candidates for the description.
void prepareWebrtc(GstElement *webrtc, const std::string &address);

// Makes the local offer or answer, sets it, waits for the candidates and
// returns the description with them. Empty with `error` set on failure.
std::string describeLocal(GstElement *webrtc, bool offer, std::string *error);

bool setRemoteDescription(GstElement *webrtc, bool offer, const std::string &sdp, std::string *error);

// RTP bytes sent and received so far, from webrtcbin's statistics.
struct RtpBytes {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
};
RtpBytes rtpBytes(GstElement *webrtc);

// Keeps only errors on a pipeline's bus, which nobody else reads; the
// first error since the last call, or empty.
void keepBusErrors(GstElement *pipeline);
std::string takeBusError(GstElement *pipeline);

} // namespace net
} // namespace rtc

#endif
