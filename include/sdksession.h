#ifndef SDKSESSION_H
#define SDKSESSION_H

#include "lumosdk_global.h"
#include "mqttlimits.h"
#include "mqttsecurity.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
    /**
     * Chooses the engine before initSdk(), in code, with the text that the
     * environment variable LUMO_ENGINE would hold: empty or "loopback" for
     * the loopback engine linked with the SDK (the default), or
     * "mqtt://HOST:PORT" ("mqtts://" for TLS; "user:password@" before the
     * host for broker credentials; "mqtt://HOST:PORT,HOST:PORT" for the
     * nodes of a broker cluster, tried in turn) for the networked engine,
     * which the SDK loads at run time from liblumortc-net beside itself.
     * A choice made here
     * holds over LUMO_ENGINE. When the engine chosen cannot be made, the
     * loopback engine stands in and initSdk() returns -1.
     *
     * @return false, changing nothing, for another text, or once initSdk()
     *         has been called or the engine is in use.
     */
    static bool setEngine(const QString &engine);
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
    /**
     * Sets the broker port for the next connection; 0 returns to the
     * default. A value outside 0 to 65535 is refused with a warning and
     * the port stays.
     */
    void setMqttPort(int port);

    /**
     * Further brokers of the device path, as "host:port" entries (an IPv6
     * address in brackets: "[::1]:1883"); empty by default.
     *
     * Every connection attempt, the first one and each reconnection, tries
     * the address given to LoginSession::findMqttArm() (or mqttIp()) on
     * mqttPort() first, then these in their order, until one accepts. A host
     * name that resolves to several addresses has each of them tried in the
     * resolver's order before the next entry. An address is passed over when
     * nothing listens there, when it cannot be reached, and, with
     * setMqttConnectTimeout(), when it does not answer in time; a broker that
     * answers and refuses the connection (credentials, client id) ends the
     * attempt, as the other nodes of a cluster would refuse it too.
     */
    QStringList mqttBrokers() const;
    /**
     * Sets mqttBrokers(), applied at the next connection attempt. A list
     * with an entry that is not "host:port" with a port of 1 to 65535 is
     * refused whole with a warning in the category "lumo.sdk", and the list
     * in force is kept.
     */
    void setMqttBrokers(const QStringList &brokers);

    /**
     * How long one broker address may take from the TCP connection to the
     * broker's acceptance before the next address is tried, in milliseconds;
     * 0 (the default) sets no bound of its own.
     *
     * A node that accepts TCP connections and never answers (stopped,
     * overloaded) otherwise holds the whole attempt: a first connection
     * waits for it indefinitely, and a reconnection attempt is given up after
     * the keep-alive (6 s) without trying mqttBrokers(). With a timeout set,
     * each address gets at most that long, and a reconnection attempt ends
     * when every address has had its turn.
     */
    int mqttConnectTimeout() const;
    /** Sets mqttConnectTimeout(); a negative value counts as 0. Applied at the next attempt. */
    void setMqttConnectTimeout(int ms);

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

    /**
     * Whether the device path gets a lost broker connection back by itself.
     *
     * Off by default: a lost connection is reported (LoginSession's
     * findMqttArmRS(-1, "", ""), armLeaveRoomResult(room, false, "-1") in
     * device mode, MqttSession::connectBreak) and nothing reconnects.
     *
     * On: after a loss that the application did not ask for, and after a
     * first connection that fails, the broker is tried again and again with
     * growing waits (see setMqttReconnectDelays) until a connection is
     * accepted, MqttSession::disconnectMqtt is called or findMqttArm turns to
     * another address. The loss is reported once, as above; the failed
     * attempts that follow are not. On the new connection the device is asked
     * again and a running class goes on (LoginSession::armRoomRecovered).
     * While a class runs, the device is also asked every detection timeout
     * (setMqttDetectTimeout) and reported lost when it stops answering.
     * Takes effect at the next loss.
     */
    bool mqttAutoReconnect() const;
    /** Turns automatic reconnection on or off; see mqttAutoReconnect(). */
    void setMqttAutoReconnect(bool on);

    /**
     * Whether an interruption and a lost device are reported apart from a
     * room that ended and a lost broker connection; off by default.
     *
     * Off: a loss that reconnection will repair ends the room as any loss
     * does (LoginSession::armLeaveRoomResult(room, false, "-1")), and a
     * device that stops answering while the broker stands is reported as a
     * lost broker connection (findMqttArmRS(-1, "", "") and the same
     * armLeaveRoomResult). On: the first is LoginSession::armRoomInterrupted
     * instead of armLeaveRoomResult, the second LoginSession::armLost and
     * armLeaveRoomResult(room, false, "the device stopped answering").
     * findMqttArmRS(-1, "", "") and MqttSession::connectBreak() keep
     * reporting every end of the broker connection.
     */
    bool mqttReportInterruptions() const;
    /** Turns mqttReportInterruptions() on or off; read at the next loss. */
    void setMqttReportInterruptions(bool on);

    /**
     * The waits between reconnection attempts: the first one is
     * @p initialMs (default 500), each further one doubles up to
     * @p maximumMs (default 30000). Every wait is drawn at random between
     * half of its value and its value. Non-positive values restore the
     * defaults.
     */
    void setMqttReconnectDelays(int initialMs, int maximumMs);
    /** The first wait before a reconnection attempt, in milliseconds. */
    int mqttReconnectInitialDelay() const;
    /** The longest wait between reconnection attempts, in milliseconds. */
    int mqttReconnectMaximumDelay() const;

    /**
     * How long a detection request waits for the device's answer, in
     * milliseconds (default 10000). A detection that no device answers in
     * time ends with LoginSession::findMqttArmTimeout. With automatic
     * reconnection on, this is also the period at which the device of a
     * running class is asked whether it is still there. 0 waits forever and
     * never asks.
     */
    int mqttDetectTimeout() const;
    /** Sets the detection timeout; see mqttDetectTimeout(). */
    void setMqttDetectTimeout(int ms);

    /**
     * How many detection timeouts (mqttDetectTimeout()) a class interrupted
     * by a lost broker connection waits for its device once the connection
     * is back, asking it again all the while; 3 by default. A device gets
     * back to the broker on its own schedule, possibly through another node
     * of a cluster, and may answer well after the console has reconnected.
     * When no answer comes within these rounds the class ends with
     * LoginSession::armRoomRecovered(room, false, "the device did not
     * answer"), after LoginSession::findMqttArmTimeout. A device that
     * answers for another room ends the class at the end of the round it
     * answered in. 1 waits one detection timeout only.
     */
    int mqttRecoveryRounds() const;
    /** Sets mqttRecoveryRounds(); a value below 1 counts as 1. */
    void setMqttRecoveryRounds(int rounds);

    /**
     * Whether the broker keeps this client's session across a lost
     * connection (off by default). On: the connection uses a stable client id
     * (mqttClientId()), clean session off and subscriptions of quality of
     * service 1, so that what is sent to this client while it is away or slow
     * is queued by the broker and delivered after the reconnection instead
     * of being lost. What survives depends on the broker: mosquitto keeps
     * sessions while it runs, and across its own restart only with
     * "persistence true" (and then only what it had saved when it stopped);
     * RabbitMQ keeps them in durable queues. Quality of service 1 delivers
     * at least once: a message whose acknowledgement the loss cut off can
     * come again; such a repeat of an envelope (the same bytes on the same
     * topic among the last 1024 envelopes) is dropped, board records
     * excepted. Applied at the next connection.
     */
    bool mqttPersistentSession() const;
    /** Turns the persistent broker session on or off; see mqttPersistentSession(). */
    void setMqttPersistentSession(bool on);

    /**
     * How many device-path sends are kept through an interrupted broker
     * connection; 0 (the default) keeps none, and a send while the
     * connection is down is lost (logged as a publish error).
     *
     * With automatic reconnection on (mqttAutoReconnect()) and a bound
     * above 0: from an unrequested loss on, what MsgSession and UserSession
     * send on the device path (chat, RPCs, commands, board data, history
     * queries, user updates) is kept in order instead of published; each
     * such send returns 0. Once the interrupted class is back
     * (LoginSession::armRoomRecovered(room, true, "")), or on the new
     * connection when no class was running, the kept messages are published
     * in their order, each once, before anything sent later. A send beyond
     * the bound returns MqttSession::OUTGOING_FULL. Sends of quality of
     * service 1 or 2 that the lost connection took without the broker's
     * acknowledgement are kept as well, ahead of the others; one of them
     * that did reach the broker arrives twice, which a persistent session
     * (setMqttPersistentSession()) on the receiving side drops. A class
     * that does not come back, MqttSession::disconnectMqtt() and
     * LoginSession::findMqttArm() with another address discard what was
     * kept.
     */
    int mqttOutbox() const;
    /** Sets mqttOutbox(); a negative value counts as 0. Takes effect at the next loss. */
    void setMqttOutbox(int maxMessages);

    /**
     * The MQTT version of the device path's broker connection: 4 (MQTT
     * 3.1.1, the default) or 5.
     *
     * With 5, the limits that the broker announces when it accepts the
     * connection count as well as the SDK's own (MqttLimits): a send larger
     * than its Maximum Packet Size is refused with
     * MqttSession::MESSAGE_TOO_LARGE, at most its Receive Maximum
     * publications are in flight at once, and a send above its Maximum QoS
     * is refused with MqttSession::QOS_NOT_SUPPORTED. The broker's reason
     * codes for a refused connection, its DISCONNECT and a refused
     * publication are named in MqttSession::errorString(). What the SDK
     * sends is otherwise the same. A broker that speaks MQTT 3.1.1 only
     * (aedes, RabbitMQ 3.10) refuses the connection:
     * MqttSession::ProtocolVersionRefused, or MqttSession::NotAnMqttBroker
     * when it closes the connection without an answer.
     */
    int mqttProtocolVersion() const;
    /**
     * Sets mqttProtocolVersion() to 4 or 5, applied at the next broker
     * connection; any other value is refused with a warning in the category
     * "lumo.sdk", and the version in force is kept.
     */
    void setMqttProtocolVersion(int version);

    /**
     * The client id of the broker connection: the one set, else one made for
     * this process ("lumo-" followed by a random id), which a persistent
     * session uses. Set a stable id per installation, so that a restarted
     * application finds its session and the broker keeps no stale ones.
     */
    QString mqttClientId() const;
    /**
     * Sets the client id of every broker connection from the next one on,
     * on its own: it changes neither the session (clean unless
     * setMqttPersistentSession() is on) nor the quality of service. Brokers
     * that refuse empty client ids (mosquitto's "allow_zero_length_clientid
     * false", CONNACK 2) need one. Empty (the default) restores the
     * default: the broker assigns an id to a clean session, and a
     * persistent one uses the generated id.
     */
    void setMqttClientId(const QString &clientId);

private:
    explicit SdkSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(SdkSession)

    // The transport's own settings (port, security, limits, QoS,
    // reconnection, persistent session) are not kept here: the getters and
    // setters of those read and write the MQTT session's settings.
    bool m_useArm = false;
    QString m_mqttIp;
    int m_detectTimeoutMs = 10000;
    int m_recoveryRounds = 3;
    bool m_reportInterruptions = false;
};

#endif
