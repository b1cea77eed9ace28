#ifndef SDKSESSION_H
#define SDKSESSION_H

#include "lumosdk_global.h"
#include "mqttsecurity.h"

#include <QObject>
#include <QString>

// Entry of the SDK: initialises the media engine once and holds the
// process-wide settings that choose the transport of the other sessions.
class LUMOSDK_EXPORT SdkSession : public QObject
{
    Q_OBJECT

public:
    static int initSdk(const QString &engineText, int engineNumber);
    static bool isInitSdk();
    static SdkSession *getInstance();

    ~SdkSession() override;

    QString mqttIp() const;
    void setMqttIp(const QString &ip);

    // Device mode: rooms, messages and the roster run over MQTT with the
    // classroom device instead of through the engine.
    bool useArm() const;
    void setUseArm(bool useArm);

    // Port of the MQTT broker: the one set, else the security's default
    // (1883, or 8883 with TLS). Setting 0 returns to the default.
    int mqttPort() const;
    void setMqttPort(int port);

    // Broker login and TLS of the device path (see MqttSecurity), applied
    // at the next broker connection. Default: plain MQTT, no credentials.
    MqttSecurity mqttSecurity() const;
    void setMqttSecurity(const MqttSecurity &security);

private:
    explicit SdkSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(SdkSession)

    bool m_useArm = false;
    QString m_mqttIp;
    int m_mqttPort = 0; // 0: not set
    MqttSecurity m_mqttSecurity;
};

#endif
