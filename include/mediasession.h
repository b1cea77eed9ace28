#ifndef MEDIASESSION_H
#define MEDIASESSION_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

namespace LumoSdk {

class MediaSessionPrivate;

/**
 * Relays the media engine's audio and video events: publish and play results
 * (with requests to publish or play again after a recoverable error), streams
 * appearing and leaving, frames, volume levels, bandwidth, network and device
 * changes. The SDK starts no stream itself; all of these come from the
 * engine, whatever the mode.
 *
 * Events raised before the first getInstance() call reach no one.
 *
 * @thread Result, stream, volume, bandwidth, network and device signals are
 * emitted on the thread that first called getInstance(), which must run a Qt
 * event loop. The five frame signals (localYuv(), localCameraYuv(),
 * remoteYuv(), audioLocalFrame(), audioRemoteFrame()) are emitted on the
 * engine's callback thread: a receiver connected directly runs there, during
 * the callback, and must return quickly; a receiver on another thread
 * connected automatically gets them through its own event loop. When the
 * library is unloaded, a frame receiver still running there is waited for,
 * and no frame is delivered after it.
 */
class LUMOSDK_EXPORT MediaSession : public QObject
{
    Q_OBJECT

public:
    /** Media of a stream; the values are the engine's rtc::MediaType, passed through unchanged. */
    enum MediaType : qint32 {
        MediaNone = 0,       ///< no media
        MediaAudio = 1,      ///< audio only
        MediaVideo = 2,      ///< video only
        MediaAudioVideo = 3, ///< audio and video
        MediaScreen = 4      ///< a shared screen
    };
    Q_ENUM(MediaType)

    /** Stream of a user; declared for applications, the signals carry it as @c int index. */
    enum StreamIndex : qint32 {
        StreamMain = 0,     ///< the main stream (camera)
        StreamSecondary = 1 ///< the secondary stream
    };
    Q_ENUM(StreamIndex)

    /** Kind of device; declared for applications, the signals carry it as @c int type. */
    enum MediaDevice : qint32 {
        DeviceMicrophone = 0, ///< a microphone
        DeviceSpeaker = 1,    ///< a speaker
        DeviceCamera = 2      ///< a camera
    };
    Q_ENUM(MediaDevice)

    /**
     * The one instance, created by the first call on the calling thread,
     * which then owns it; registers the three enumerations with the
     * meta-type system.
     */
    static MediaSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~MediaSession() override;

Q_SIGNALS:
    /**
     * Outcome of publishing a local stream.
     * @answers nothing the SDK sends: the engine publishes on its own
     * @param result true when published.
     * @param error the engine's error text.
     * @param roomId the room.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void publishResult(bool result, const QString &error, const QString &roomId, int index,
                       MediaSession::MediaType type);
    /**
     * Publish again: follows publishResult() when the engine's error code was
     * 1, 2 or 3 (network, time-out, server), whatever the result.
     * @answers the publishResult() just before it
     * @param roomId the room.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void rePublish(const QString &roomId, int index, MediaSession::MediaType type);
    /**
     * A participant's stream appeared in a room.
     * @answers nothing: the engine's event.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void streamCreate(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    /**
     * A participant's stream left a room.
     * @answers nothing: the engine's event.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void streamDestroy(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    /**
     * Outcome of playing a participant's stream.
     * @answers nothing the SDK sends: the engine plays on its own
     * @param result true when playing.
     * @param error the engine's error text.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void startPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId, int index,
                         MediaSession::MediaType type);
    /**
     * Play again: follows startPlayResult() when the engine's error code was
     * 1, 2 or 3, whatever the result.
     * @answers the startPlayResult() just before it
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void reStartPlay(const QString &roomId, const QString &userId, int index, MediaSession::MediaType type);
    /**
     * Outcome of stopping a participant's stream; never followed by a second signal.
     * @answers nothing the SDK sends: the engine's event
     * @param result true when stopped.
     * @param error the engine's error text.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the stream's media.
     */
    void stopPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId, int index,
                        MediaSession::MediaType type);
    /**
     * A local video frame, already handed to the engine for publishing
     * before this signal.
     * @answers nothing: the engine's frame.
     * @thread the engine's callback thread.
     * @param roomId the room published to.
     * @param index the stream index.
     * @param arr a copy of the frame's bytes (YUV).
     * @param len the number of bytes.
     * @param width the width in pixels.
     * @param height the height in pixels.
     */
    void localYuv(const QString &roomId, int index, const QByteArray &arr, int len, int width, int height);
    /**
     * A frame of a local camera.
     * @answers nothing: the engine's frame.
     * @thread the engine's callback thread.
     * @param index the camera's stream index.
     * @param arr a copy of the frame's bytes (YUV).
     * @param len the number of bytes.
     * @param width the width in pixels.
     * @param height the height in pixels.
     */
    void localCameraYuv(int index, const QByteArray &arr, int len, int width, int height);
    /**
     * A video frame of a participant.
     * @answers nothing: the engine's frame of a played stream.
     * @thread the engine's callback thread.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param type the frame format, as the engine gives it.
     * @param arr a copy of the frame's bytes (YUV).
     * @param len the number of bytes.
     * @param width the width in pixels.
     * @param height the height in pixels.
     */
    void remoteYuv(const QString &roomId, const QString &userId, int index, int type, const QByteArray &arr, int len,
                   int width, int height);
    /**
     * Volume of a file being played; any 32-bit value arrives unchanged.
     * @answers nothing: the engine's measurement.
     * @param level the level.
     */
    void playFileVolumeLevel(uint32_t level);
    /**
     * Volume of the local microphone.
     * @answers nothing: the engine's measurement.
     * @param level the level.
     */
    void localVolumeLevel(uint32_t level);
    /**
     * Volume of a participant's stream.
     * @answers nothing: the engine's measurement.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param level the level.
     */
    void remoteVolumeLevel(const QString &roomId, const QString &userId, int index, uint32_t level);
    /**
     * Total bandwidth in use.
     * @answers nothing: the engine's measurement.
     * @param send_bandwidth sending, as the engine measures it.
     * @param recv_bandwidth receiving, as the engine measures it.
     */
    void bandwidth(long send_bandwidth, long recv_bandwidth);
    /**
     * Bandwidth of one received stream.
     * @answers nothing: the engine's measurement.
     * @param roomId the room.
     * @param userId the participant.
     * @param index the stream index.
     * @param recv_bandwidth receiving, as the engine measures it.
     */
    void streamBandwidth(const QString &roomId, const QString &userId, int index, long recv_bandwidth);
    /**
     * The engine's network went up or down (LoginSession::networkChanged() reports the same).
     * @answers nothing: the engine's event.
     * @param isConenct true when the network is up.
     */
    void networkChanged(bool isConenct);
    /**
     * A media device was plugged in or removed.
     * @answers nothing: the engine's event.
     * @param type the kind of device (see MediaDevice).
     * @param isInserted true when plugged in.
     * @param deviceId the device.
     */
    void deviceChanged(int type, bool isInserted, const QString &deviceId);
    /**
     * A device in use was plugged in or removed.
     * @answers nothing: the engine's event.
     * @param type the kind of device (see MediaDevice).
     * @param isInserted true when plugged in.
     * @param deviceId the device.
     */
    void usedDeviceChanged(int type, bool isInserted, const QString &deviceId);
    /**
     * The system's default audio device changed.
     * @answers nothing: the engine's event.
     * @param type the kind of device (see MediaDevice).
     */
    void mediaDefaultChanged(int type);
    /**
     * A frame of local audio.
     * @answers nothing: the engine's frame.
     * @thread the engine's callback thread.
     * @param data a copy of the samples.
     * @param len the number of bytes.
     * @param channel the number of channels.
     * @param sample_rate_hz the sample rate.
     */
    void audioLocalFrame(const QByteArray &data, int len, int channel, int sample_rate_hz);
    /**
     * A frame of a participant's audio.
     * @answers nothing: the engine's frame.
     * @thread the engine's callback thread.
     * @param data a copy of the samples.
     * @param len the number of bytes.
     * @param channel the number of channels.
     * @param sample_rate_hz the sample rate.
     * @param rtpTimeStamp the frame's RTP time stamp.
     */
    void audioRemoteFrame(const QByteArray &data, int len, int channel, int sample_rate_hz, int64_t rtpTimeStamp);

private:
    explicit MediaSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MediaSession)
    LUMO_DECLARE_PRIVATE(MediaSessionPrivate)

    std::unique_ptr<MediaSessionPrivate> d_ptr;
};

} // namespace LumoSdk

#endif
