#ifndef RTC_NET_NETMEDIA_H
#define RTC_NET_NETMEDIA_H

#include "deliverer.h"

#include <rtc/rtcmediacallback.h>

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace rtc {
namespace net {

// The networked engine's audio and video, through the classroom's media
// server: on joining a room with media the engine publishes its camera and
// microphone and plays every other member's stream, as the loopback engine
// does. Results and stream events are delivered in order with the
// signalling callbacks; frames straight from the media threads.
class NetMedia
{
public:
    // An answer of the service, on the engine's I/O thread.
    using Answer = std::function<void(const QJsonObject &answer)>;
    // Sends a request to the service; callable from any thread.
    using Requester = std::function<void(const QString &op, const QJsonObject &body, Answer done)>;

    virtual ~NetMedia() = default;

    virtual void setCallback(RtcMediaCallback *callback) = 0;
    // Ends every stream; nothing is delivered afterwards.
    virtual void shutdown() = 0;

    // The engine's rooms, from the I/O thread.
    virtual void joined(const std::string &roomId) = 0;
    virtual void left(const std::string &roomId) = 0;
    virtual void leaveAll() = 0;
    // "streamIn", "streamOut" and "mediaLost" of the service.
    virtual void onEvent(const QString &name, const QJsonObject &event) = 0;

    // A local frame for the room's published stream (the SDK hands each
    // local frame back through pushPublishVideoData).
    virtual void push(const unsigned char *data, int len, int width, int height, const std::string &roomId) = 0;
};

// The media of one engine; nothing in a build without GStreamer. GStreamer
// starts with the first room that has media; when its WebRTC elements are
// missing then, the publication fails (device). `iceAddress` keeps the
// media to one local address (none: every interface).
std::unique_ptr<NetMedia> createNetMedia(Deliverer &deliverer, NetMedia::Requester requester,
                                         const std::string &iceAddress);

} // namespace net
} // namespace rtc

#endif
