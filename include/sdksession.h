#ifndef SDKSESSION_H
#define SDKSESSION_H

#include "lumosdk_global.h"
#include "mqttlimits.h"
#include "mqttsecurity.h"

#include <QObject>
#include <QString>

/**
 * Entry of the SDK: initialises the media engine once and holds the
 * process-wide settings that choose the transport of the other sessions.
 *
 * Call initSdk() first, on the thread that runs the application's event loop
 * and before any other session is used: until then the engine has no callback
 * object, so no engine call is ever answered (the first such call writes one
 * warning to the category "lumo.sdk"). The settings can be changed at any
 * time; each takes effect at the next operation that reads it, and no session
 * is notified. Call the settings from the thread that owns the sessions.
 *
 * SdkSession has no signals.
 */
class LUMOSDK_EXPORT SdkSession : public QObject
{
    Q_OBJECT

public:
    /**
     * Initialises the media engine and makes the SDK the engine's callback
     * object; does nothing on later calls.
     *
     * The engine receives the product name "Orvanta", the platform "windows",
     * the mode 6, then @p engineText and @p engineNumber unchanged: their
     * meaning belongs to the engine (the loopback engine ignores both).
     * The callback is registered whatever the engine returns, and a failed
     * initialisation still counts: there is no second attempt.
     *
     * @param engineText application text passed to the engine as is.
     * @param engineNumber application number passed to the engine as is.
     * @return the engine's result code (0: accepted) on the first call; 0 on
     *         every later call, which has no effect.
     */
    static int initSdk(const QString &engineText, int engineNumber);
    /** True once initSdk() has been called, whatever the engine returned. */
    static bool isInitSdk();
    /** The one instance; safe to call from any thread. */
    static SdkSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~SdkSession() override;

    /** Host name or address of the MQTT broker; empty (the default) when none is configured. */
    QString mqttIp() const;
    /**
     * Sets the broker address. When it is not empty, every successful login
     * connects the broker (LoginSession::loginResult); LoginSession::findMqttArm()
     * replaces it.
     */
    void setMqttIp(const QString &ip);

    /**
     * Device mode: rooms, messages and the roster run over MQTT with the
     * classroom device instead of through the engine. Off by default.
     */
    bool useArm() const;
    /**
     * Switches device mode. Read anew by every operation that has both
     * paths: LoginSession::leaveRoom(), the sends, history queries and RPC
     * deletions of MsgSession, UserSession::updateUserinfo(), and the handling
     * of a lost broker connection. See @ref device_mode.
     */
    void setUseArm(bool useArm);

    /**
     * Port of the MQTT broker: the one set, else the security's default
     * (1883, or 8883 with TLS).
     */
    int mqttPort() const;
    /** Sets the broker port for the next connection; 0 returns to the default. */
    void setMqttPort(int port);

    /**
     * Broker login and TLS of the device path (see MqttSecurity). Default:
     * plain MQTT, no credentials.
     */
    MqttSecurity mqttSecurity() const;
    /** Replaces the broker login and TLS settings, applied at the next broker connection. */
    void setMqttSecurity(const MqttSecurity &security);

    /**
     * Bounds on what other clients of the broker can make the device path
     * hold or send (see MqttLimits). Default: MqttLimits().
     */
    MqttLimits mqttLimits() const;
    /** Replaces mqttLimits(). */
    void setMqttLimits(const MqttLimits &limits);

    /**
     * Quality of service of every envelope and board record the SDK
     * publishes on the device path, and of the broker connection's will.
     *
     * 0 (at most once), 1 (at least once) or 2 (exactly once); 2 by default.
     * Brokers without exactly-once delivery, such as RabbitMQ's MQTT plugin,
     * need 1: they answer a QoS 2 publish in a way that ends the connection.
     */
    int mqttQos() const;
    /**
     * Sets mqttQos() to @p qos when it is 0, 1 or 2; any other value is
     * refused with a warning in the category "lumo.sdk", and the level in
     * force is kept. Applies to the next publish, and to the will from the
     * next broker connection on.
     */
    void setMqttQos(int qos);

private:
    explicit SdkSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(SdkSession)

    bool m_useArm = false;
    QString m_mqttIp;
    int m_mqttPort = 0; // 0: not set
    MqttSecurity m_mqttSecurity;
    MqttLimits m_mqttLimits;
    int m_mqttQos = 2;
};

#endif
