/*
 * Relays the media engine's events to the application as MediaSession signals. The private half
 * connects its slots to the bridge when the session is built; each slot passes its arguments on,
 * converting the engine's media type where the public signal uses its own enumeration. Results,
 * streams, levels, bandwidth and device events are queued to the session's thread, while video and
 * audio frames are handed over directly on the thread that emits them. Publish and play results
 * can also trigger a second signal that asks the application to try again.
 */
#include "mediasession.h"

#include "callwarnings.h"
#include "mediasession_p.h"

#include <QMetaType>

namespace LumoSdk {

// The build stops if an enumeration changes its underlying size, since applications compiled
// against the old size would disagree with the library about signal arguments.
static_assert(sizeof(MediaSession::MediaType) == 4 && sizeof(MediaSession::StreamIndex) == 4
                  && sizeof(MediaSession::MediaDevice) == 4,
              "the media enumerations are 4-byte types");
// These equalities are what allows toMediaType to be a bare cast. A media type added on either
// side needs its own line here, or a mismatch would go unnoticed.
static_assert(int(MediaSession::MediaNone) == int(rtc::MEDIA_TYPE_NONE)
                  && int(MediaSession::MediaAudio) == int(rtc::MEDIA_TYPE_AUDIO)
                  && int(MediaSession::MediaVideo) == int(rtc::MEDIA_TYPE_VIDEO)
                  && int(MediaSession::MediaAudioVideo) == int(rtc::MEDIA_TYPE_AUDIO_VIDEO)
                  && int(MediaSession::MediaScreen) == int(rtc::MEDIA_TYPE_SCREEN),
              "media types pass between the engine and the application unchanged");

namespace {

// Nothing is checked at run time: an engine value without a counterpart in MediaSession::MediaType
// comes out as that same number, unnamed.
MediaSession::MediaType toMediaType(rtc::MediaType type)
{
    return static_cast<MediaSession::MediaType>(type);
}

// Error codes after which the engine expects the stream to be tried again.
bool isRetryable(rtc::RtcMediaCallback::MEDIAERRORCODE errorCode)
{
    // Codes 1, 2 and 3 count, both ends included; 0 and 4 do not. The test looks at the code alone
    // and not at the result flag that arrives with it.
    return errorCode >= 1 && errorCode <= 3;
}

} // namespace

MediaSession *MediaSession::getInstance()
{
    // The registrations stand before the instance, whose constructor already makes the
    // connections. They run again on every call, which is harmless because registering a known
    // name just yields its existing id.
    qRegisterMetaType<MediaSession::MediaType>("LumoSdk::MediaSession::MediaType");
    // The signals name the type as "MediaSession::MediaType"; queued
    // connections to them (receivers on other threads) look it up by that
    // text, which must therefore be known as well.
    qRegisterMetaType<MediaSession::MediaType>("MediaSession::MediaType");
    qRegisterMetaType<MediaSession::StreamIndex>("LumoSdk::MediaSession::StreamIndex");
    qRegisterMetaType<MediaSession::MediaDevice>("LumoSdk::MediaSession::MediaDevice");
    // audioRemoteFrame carries its time stamp as int64_t, a name Qt does not
    // know by itself; an audio receiver on another thread gets it queued.
    qRegisterMetaType<int64_t>("int64_t");
    // Built on the first call, and the thread making that call becomes the session's owner: queued
    // slots run there. An application should therefore make the first call on a thread that runs
    // an event loop.
    static MediaSession instance;
    return &instance;
}

MediaSession::MediaSession(QObject *parent)
    : QObject(parent)
    , d_ptr(new MediaSessionPrivate(this))
{
}

MediaSession::~MediaSession() = default;

MediaSessionPrivate::MediaSessionPrivate(MediaSession *q)
    : q_ptr(q)
{
    // Without a running event loop on this thread the queued slots would not be called, while the
    // directly connected frames would still come through.
    warnIfNoEventLoop("LumoSdk::MediaSession");
    connectBridge();
}

// Frames run on the engine's thread into this half and its session, which
// both go with the library.
MediaSessionPrivate::~MediaSessionPrivate()
{
    // Called from the body of this destructor, while the slots can still run and q_ptr is still
    // there. The connections themselves are removed only afterwards, by the QObject base
    // destructor.
    RtcSipDispatcher::endDirectDeliveries();
}

void MediaSessionPrivate::connectBridge()
{
    // The connections are made by text, so a misspelt or changed signature still compiles and
    // shows up only as a run-time warning and a missing event. When a signal of the bridge
    // changes, the string here and the slot's declaration have to change with it. For queued
    // connections Qt must also know the argument types, because it copies the values into an
    // event.
    RtcSipDispatcher *bridge = RtcSipDispatcher::getInstance();
    connect(bridge, SIGNAL(publishResult(bool,QString,QString,int,rtc::MediaType,RtcMediaCallback::MEDIAERRORCODE)),
            this, SLOT(onDealPublishResult(bool,QString,QString,int,rtc::MediaType,RtcMediaCallback::MEDIAERRORCODE)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(streamCreate(QString,QString,int,rtc::MediaType)), this,
            SLOT(onDealStreamCreate(QString,QString,int,rtc::MediaType)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(streamDestroy(QString,QString,int,rtc::MediaType)), this,
            SLOT(onDealStreamDestroy(QString,QString,int,rtc::MediaType)), Qt::QueuedConnection);
    connect(bridge,
            SIGNAL(startPlayResult(bool,QString,QString,QString,int,rtc::MediaType,RtcMediaCallback::MEDIAERRORCODE)),
            this,
            SLOT(onDealStartPlayResult(bool,QString,QString,QString,int,rtc::MediaType,RtcMediaCallback::MEDIAERRORCODE)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(stopPlayResult(bool,QString,QString,QString,int,rtc::MediaType)), this,
            SLOT(onDealStopPlayResult(bool,QString,QString,QString,int,rtc::MediaType)), Qt::QueuedConnection);
    // Frames skip the event queue, so they do not pile up behind a busy owner thread. In return
    // the slot, and any application slot connected directly to the session's signal, runs on the
    // emitting thread and holds it up until it returns.
    connect(bridge, SIGNAL(localYuv(QString,int,QByteArray,int,int,int)), this,
            SLOT(onDealLocalYuv(QString,int,QByteArray,int,int,int)), Qt::DirectConnection);
    connect(bridge, SIGNAL(localCameraYuv(int,QByteArray,int,int,int)), this,
            SLOT(onDealLocalCameraYuv(int,QByteArray,int,int,int)), Qt::DirectConnection);
    connect(bridge, SIGNAL(remoteYuv(QString,QString,int,int,QByteArray,int,int,int)), this,
            SLOT(onDealRemoteYuv(QString,QString,int,int,QByteArray,int,int,int)), Qt::DirectConnection);
    connect(bridge, SIGNAL(localVolumeLevel(uint32_t)), this, SLOT(onDealLocalVolumeLevel(uint32_t)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(remoteVolumeLevel(QString,QString,int,uint32_t)), this,
            SLOT(onDealRemoteVolumeLevel(QString,QString,int,uint32_t)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(bandwidth(long,long)), this, SLOT(onDealBandwidth(long,long)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(streamBandwidth(QString,QString,int,long)), this,
            SLOT(onDealStreamBandwidth(QString,QString,int,long)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(playFileVolumeLevel(uint32_t)), this, SLOT(onDealPlayFileVolumeLevel(uint32_t)),
            Qt::QueuedConnection);
    // The leading underscore is part of the bridge's signal name; the session's public signal is
    // spelled without it.
    connect(bridge, SIGNAL(_networkChanged(bool)), this, SLOT(onDealNetworkChanged(bool)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(deviceChanged(int,bool,QString)), this, SLOT(onDealDeviceChanged(int,bool,QString)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(usedDeviceChanged(int,bool,QString)), this,
            SLOT(onDealUsedDeviceChanged(int,bool,QString)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(mediaDefaultChanged(int)), this, SLOT(onDealMediaDefaultChanged(int)),
            Qt::QueuedConnection);
    // Audio frames are delivered directly for the same reason as the video frames above, and the
    // same care applies to their receivers.
    connect(bridge, SIGNAL(audioLocalFrame(QByteArray,int,int,int)), this,
            SLOT(onLocalAudioFrame(QByteArray,int,int,int)), Qt::DirectConnection);
    connect(bridge, SIGNAL(audioRemoteFrame(QByteArray,int,int,int,int64_t)), this,
            SLOT(onRemoteAudioFrame(QByteArray,int,int,int,int64_t)), Qt::DirectConnection);
}

void MediaSessionPrivate::onDealPublishResult(bool result, const QString &error, const QString &roomId, int index,
                                              rtc::MediaType type, RtcMediaCallback::MEDIAERRORCODE errorCode)
{
    // The result goes out first, so the application has seen the outcome before it is asked to
    // publish again. With code 2 it gets publishResult and then rePublish; with code 4 it gets
    // publishResult alone.
    Q_EMIT q_ptr->publishResult(result, error, roomId, index, toMediaType(type));
    if (isRetryable(errorCode))
        Q_EMIT q_ptr->rePublish(roomId, index, toMediaType(type));
}

void MediaSessionPrivate::onDealStreamCreate(const QString &roomId, const QString &userId, int index,
                                             rtc::MediaType type)
{
    Q_EMIT q_ptr->streamCreate(roomId, userId, index, toMediaType(type));
}

void MediaSessionPrivate::onDealStreamDestroy(const QString &roomId, const QString &userId, int index,
                                              rtc::MediaType type)
{
    Q_EMIT q_ptr->streamDestroy(roomId, userId, index, toMediaType(type));
}

void MediaSessionPrivate::onDealStartPlayResult(bool result, const QString &error, const QString &roomId,
                                                const QString &userId, int index, rtc::MediaType type,
                                                RtcMediaCallback::MEDIAERRORCODE errorCode)
{
    Q_EMIT q_ptr->startPlayResult(result, error, roomId, userId, index, toMediaType(type));
    // Nothing is replayed here: reStartPlay only names the room, user, stream and type, and the
    // application has to start the playback itself. No attempts are counted, so every retryable
    // result asks again.
    if (isRetryable(errorCode))
        Q_EMIT q_ptr->reStartPlay(roomId, userId, index, toMediaType(type));
}

void MediaSessionPrivate::onDealStopPlayResult(bool result, const QString &error, const QString &roomId,
                                               const QString &userId, int index, rtc::MediaType type)
{
    Q_EMIT q_ptr->stopPlayResult(result, error, roomId, userId, index, toMediaType(type));
}

void MediaSessionPrivate::onDealLocalYuv(const QString &roomId, int index, const QByteArray &arr, int len, int width,
                                         int height)
{
    Q_EMIT q_ptr->localYuv(roomId, index, arr, len, width, height);
}

void MediaSessionPrivate::onDealLocalCameraYuv(int index, const QByteArray &arr, int len, int width, int height)
{
    Q_EMIT q_ptr->localCameraYuv(index, arr, len, width, height);
}

void MediaSessionPrivate::onDealRemoteYuv(const QString &roomId, const QString &userId, int index, int type,
                                          const QByteArray &arr, int len, int width, int height)
{
    // The type stays a plain int in this signal, unlike in the stream and play signals, so no
    // conversion takes place. The buffer and its length are passed on as they came, without
    // comparing the two.
    Q_EMIT q_ptr->remoteYuv(roomId, userId, index, type, arr, len, width, height);
}

void MediaSessionPrivate::onDealLocalVolumeLevel(uint32_t level)
{
    Q_EMIT q_ptr->localVolumeLevel(level);
}

void MediaSessionPrivate::onDealRemoteVolumeLevel(const QString &roomId, const QString &userId, int index,
                                                  uint32_t level)
{
    Q_EMIT q_ptr->remoteVolumeLevel(roomId, userId, index, level);
}

void MediaSessionPrivate::onDealBandwidth(long send_bandwidth, long recv_bandwidth)
{
    Q_EMIT q_ptr->bandwidth(send_bandwidth, recv_bandwidth);
}

void MediaSessionPrivate::onDealStreamBandwidth(const QString &roomId, const QString &userId, int index,
                                                long recv_bandwidth)
{
    Q_EMIT q_ptr->streamBandwidth(roomId, userId, index, recv_bandwidth);
}

void MediaSessionPrivate::onDealPlayFileVolumeLevel(uint32_t level)
{
    Q_EMIT q_ptr->playFileVolumeLevel(level);
}

void MediaSessionPrivate::onDealNetworkChanged(bool isConenct)
{
    Q_EMIT q_ptr->networkChanged(isConenct);
}

void MediaSessionPrivate::onDealDeviceChanged(int type, bool isInserted, const QString &deviceId)
{
    // The device type is handed on as the bridge's int and not as MediaSession::MediaDevice, so
    // receivers have to compare numbers or cast.
    Q_EMIT q_ptr->deviceChanged(type, isInserted, deviceId);
}

void MediaSessionPrivate::onDealUsedDeviceChanged(int type, bool isInserted, const QString &deviceId)
{
    Q_EMIT q_ptr->usedDeviceChanged(type, isInserted, deviceId);
}

void MediaSessionPrivate::onDealMediaDefaultChanged(int type)
{
    Q_EMIT q_ptr->mediaDefaultChanged(type);
}

void MediaSessionPrivate::onLocalAudioFrame(const QByteArray &data, int len, int channel, int sample_rate_hz)
{
    // Runs on the emitting thread. It uses nothing but q_ptr, which is const and set before the
    // connections are made, so it needs no lock.
    Q_EMIT q_ptr->audioLocalFrame(data, len, channel, sample_rate_hz);
}

void MediaSessionPrivate::onRemoteAudioFrame(const QByteArray &data, int len, int channel, int sample_rate_hz,
                                             int64_t rtpTimeStamp)
{
    Q_EMIT q_ptr->audioRemoteFrame(data, len, channel, sample_rate_hz, rtpTimeStamp);
}

} // namespace LumoSdk
