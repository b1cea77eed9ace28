#ifndef MEDIASESSION_H
#define MEDIASESSION_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

namespace LumoSdk {

class MediaSessionPrivate;

// Relays the media engine's audio and video events: publish and play results
// (with requests to publish or play again after a recoverable error), streams
// appearing and leaving, frames, volume levels, bandwidth, network and device
// changes. The library starts no stream itself.
//
// Result, stream, volume, bandwidth, network and device signals are emitted
// on the thread that first called getInstance(), which must run a Qt event
// loop. The five frame signals (localYuv, localCameraYuv, remoteYuv,
// audioLocalFrame, audioRemoteFrame) are emitted on the engine's callback
// thread: a receiver connected directly runs there, during the callback.
class LUMOSDK_EXPORT MediaSession : public QObject
{
    Q_OBJECT

public:
    // The values are the engine's own media types, passed through unchanged.
    enum MediaType : qint32 {
        MediaNone = 0,
        MediaAudio = 1,
        MediaVideo = 2,
        MediaAudioVideo = 3,
        MediaScreen = 4
    };
    Q_ENUM(MediaType)

    enum StreamIndex : qint32 {
        StreamMain = 0,
        StreamSecondary = 1
    };
    Q_ENUM(StreamIndex)

    enum MediaDevice : qint32 {
        DeviceMicrophone = 0,
        DeviceSpeaker = 1,
        DeviceCamera = 2
    };
    Q_ENUM(MediaDevice)

    // Events raised before the first call reach no one.
    static MediaSession *getInstance();

    ~MediaSession() override;

Q_SIGNALS:
    void publishResult(bool result, const QString &error, const QString &roomId, int index,
                       MediaSession::MediaType type);
    void rePublish(const QString &roomId, int index, MediaSession::MediaType type);
    void streamCreate(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    void streamDestroy(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    void startPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId, int index,
                         MediaSession::MediaType type);
    void reStartPlay(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    void stopPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId, int index,
                        MediaSession::MediaType type);
    void localYuv(const QString &roomId, int index, const QByteArray &arr, int len, int width, int height);
    void localCameraYuv(int index, const QByteArray &arr, int len, int width, int height);
    void remoteYuv(const QString &roomId, const QString &userId, int index, int type, const QByteArray &arr, int len,
                   int width, int height);
    void playFileVolumeLevel(uint32_t level);
    void localVolumeLevel(uint32_t level);
    void remoteVolumeLevel(const QString &roomId, const QString &userId, int index, uint32_t level);
    void bandwidth(long send_bandwidth, long recv_bandwidth);
    void streamBandwidth(const QString &roomId, const QString &userId, int index, long recv_bandwidth);
    void networkChanged(bool isConenct);
    void deviceChanged(int type, bool isInserted, const QString &deviceId);
    void usedDeviceChanged(int type, bool isInserted, const QString &deviceId);
    void mediaDefaultChanged(int type);
    void audioLocalFrame(const QByteArray &data, int len, int channel, int sample_rate_hz);
    void audioRemoteFrame(const QByteArray &data, int len, int channel, int sample_rate_hz, int64_t rtpTimeStamp);

private:
    explicit MediaSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MediaSession)
    Q_DECLARE_PRIVATE(MediaSession)

    MediaSessionPrivate *d_ptr;
};

} // namespace LumoSdk

#endif
