#ifndef MEDIASESSION_P_H
#define MEDIASESSION_P_H

#include "mediasession.h"
#include "rtcsipdispatcher.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

namespace LumoSdk {

// Relay half of MediaSession. Frame slots are connected directly and run on
// the engine's callback thread; every other slot is queued onto the thread
// that owns the session.
class MediaSessionPrivate : public QObject
{
    Q_OBJECT
    LUMO_DECLARE_PUBLIC(LumoSdk::MediaSession)

    // The slot signatures must read as the bridge's signals do.
    using RtcMediaCallback = rtc::RtcMediaCallback;

public:
    // The back pointer is set before the first connection is made, so that a
    // frame arriving on an engine thread during construction finds it.
    explicit MediaSessionPrivate(MediaSession *q);
    ~MediaSessionPrivate() override;

    MediaSession *const q_ptr;

private Q_SLOTS:
    void onDealPublishResult(bool result, const QString &error, const QString &roomId, int index,
                             rtc::MediaType type, RtcMediaCallback::MEDIAERRORCODE errorCode);
    void onDealStreamCreate(const QString &roomId, const QString &userId, int index, rtc::MediaType type);
    void onDealStreamDestroy(const QString &roomId, const QString &userId, int index, rtc::MediaType type);
    void onDealStartPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId,
                               int index, rtc::MediaType type, RtcMediaCallback::MEDIAERRORCODE errorCode);
    void onDealStopPlayResult(bool result, const QString &error, const QString &roomId, const QString &userId,
                              int index, rtc::MediaType type);
    void onDealLocalYuv(const QString &roomId, int index, const QByteArray &arr, int len, int width, int height);
    void onDealLocalCameraYuv(int index, const QByteArray &arr, int len, int width, int height);
    void onDealRemoteYuv(const QString &roomId, const QString &userId, int index, int type, const QByteArray &arr,
                         int len, int width, int height);
    void onDealLocalVolumeLevel(uint32_t level);
    void onDealRemoteVolumeLevel(const QString &roomId, const QString &userId, int index, uint32_t level);
    void onDealBandwidth(long send_bandwidth, long recv_bandwidth);
    void onDealStreamBandwidth(const QString &roomId, const QString &userId, int index, long recv_bandwidth);
    void onDealPlayFileVolumeLevel(uint32_t level);
    void onDealNetworkChanged(bool isConenct);
    void onDealDeviceChanged(int type, bool isInserted, const QString &deviceId);
    void onDealUsedDeviceChanged(int type, bool isInserted, const QString &deviceId);
    void onDealMediaDefaultChanged(int type);
    void onLocalAudioFrame(const QByteArray &data, int len, int channel, int sample_rate_hz);
    void onRemoteAudioFrame(const QByteArray &data, int len, int channel, int sample_rate_hz, int64_t rtpTimeStamp);

private:
    void connectBridge();
};

} // namespace LumoSdk

#endif
