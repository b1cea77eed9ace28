#ifndef MQTTSESSION_H
#define MQTTSESSION_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace LumoMqtt {
class MqttSessionPrivate;
}

/**
 * The SDK's one connection to an MQTT broker, used on the device path. It
 * carries raw payloads on topics built by its callers and knows nothing of
 * their content. LoginSession starts the connection (findMqttArm(), or a
 * login with SdkSession::mqttIp() set); applications mostly listen to
 * connectBreak() and errorChanged(). The session never reconnects by itself.
 *
 * @thread Lives on the thread that first calls getInstance(), which must run
 * a Qt event loop; every signal is emitted there. Call it from that thread only.
 */
class LUMOSDK_EXPORT MqttSession : public QObject
{
    Q_OBJECT

public:
    static const int QOS_LOW;  ///< MQTT quality of service 0: at most once
    static const int QOS_MID;  ///< quality of service 1: at least once
    static const int QOS_HIGH; ///< quality of service 2: exactly once; every envelope of the SDK uses it
    /**
     * Result of pushMessage() when the message is refused because as many
     * messages as MqttLimits::maxOutgoingMessages() wait for the broker.
     */
    static const int OUTGOING_FULL;
    /**
     * Result of pushMessage() when the message is refused because its packet
     * would be larger than MqttLimits::maxOutgoingPacketBytes().
     */
    static const int MESSAGE_TOO_LARGE;
    /**
     * Result of pushMessage() when the message is refused because its
     * quality of service is above the maximum that an MQTT 5 broker
     * announced (SdkSession::setMqttProtocolVersion()).
     */
    static const int QOS_NOT_SUPPORTED;

    /**
     * Why the last broker connection, or attempt, failed or ended: the cause
     * behind errorChanged()'s broader code. See connectionError() and
     * errorString().
     */
    enum ConnectionError {
        NoConnectionError = 0,    ///< connected, never connected, or ended on request
        ConnectionRefused,        ///< nothing listens at the address and port
        HostNotFound,             ///< the host name does not resolve
        NetworkError,             ///< the address cannot be reached, or another socket error
        BrokerNotAnswering,       ///< the TCP connection is accepted, the MQTT connection never (a stopped or overloaded broker)
        TlsCertificateNotTrusted, ///< the broker's certificate is not signed by a trusted authority, or is for another host
        TlsFailed,                ///< TLS failed otherwise: no TLS at the port, client certificate refused, unusable settings
        NotAnMqttBroker,          ///< something else answers at the port (HTTP, a WebSocket-only or TLS-only listener)
        QosNotSupported,          ///< the broker has no quality of service 2 (use SdkSession::setMqttQos(1)), or refused the will's (MQTT 5 CONNACK 155)
        ProtocolVersionRefused,   ///< the broker refused the MQTT version (CONNACK 1; with MQTT 5, 132)
        ClientIdRefused,          ///< the broker refused the client id, or an empty one (CONNACK 2)
        BrokerUnavailable,        ///< the broker refused for now (CONNACK 3)
        CredentialsRefused,       ///< the broker refused the user name and password given (CONNACK 4 or 5)
        CredentialsRequired,      ///< the broker refused a connection without credentials (CONNACK 4 or 5)
        ConnectionLost,           ///< an accepted connection ended: broker gone, network, or unanswered keep-alive
        ProtocolViolation,        ///< the broker broke the protocol otherwise
        PublishRefused            ///< an MQTT 5 broker refused a publication (PUBACK or PUBREC reason code) and dropped it; the connection stays
    };
    Q_ENUM(ConnectionError)

    /** The one instance, created by the first call on the calling thread, which then owns it. */
    static MqttSession *getInstance();

    /** Runs when the library is unloaded; the instance is never deleted before. */
    ~MqttSession() override;

    /**
     * Starts a connection unless one is already started (then only logged).
     * Credentials and TLS come from SdkSession::mqttSecurity(). The outcome
     * arrives later as stateChanged() and errorChanged(), and connectBreak()
     * when the attempt fails.
     * @param host the broker's host name or address.
     * @param port the broker's port.
     * @param clientId the client id; empty lets the broker choose one.
     * @param willTopic topic of the last will; empty for none.
     * @param willMessage the last will's text.
     */
    void connectMqtt(const QString &host, int port, const QString &clientId, const QString &willTopic,
                     const QString &willMessage);
    /** Ends the connection on request; the disconnection is not a break (no connectBreak()). */
    void disconnectMqtt();
    /**
     * True from the moment an attempt is started until a disconnection; not
     * the broker's acceptance.
     */
    bool isConnected();
    /**
     * True from a connection loss that the application did not ask for,
     * with SdkSession::mqttAutoReconnect() on, until a new connection is
     * accepted or disconnectMqtt() is called. Already true when stateChanged(0)
     * reports such a loss. Meanwhile stateChanged reports every attempt
     * (1, then 0 or 2); connectBreak is emitted for the loss only, not for
     * the attempts that fail after it.
     */
    bool isReconnecting() const;

    /**
     * The cause of the last failed attempt or lost connection, or
     * PublishRefused after a publication refused on a connection that stays;
     * NoConnectionError once a connection is accepted, and after
     * disconnectMqtt(). Already set when stateChanged(0) and connectBreak()
     * report the failure.
     */
    ConnectionError connectionError() const;
    /**
     * connectionError() in words, naming the broker address and, where it is
     * known, the reason the system gave (OpenSSL's, the socket's), with a
     * hint where one setting is the usual cure; empty with NoConnectionError.
     * For example "connection refused: nothing listens at node-a:1883". With
     * MQTT 5 (SdkSession::setMqttProtocolVersion()) the broker's reason code
     * of a refused CONNACK, of its DISCONNECT, and of a refused publication
     * (PUBACK or PUBREC) is named, as "reason 151: Quota exceeded". Each
     * cause is also logged once as a warning in the category "lumo.mqtt",
     * again only after a connection has been accepted in between.
     */
    QString errorString() const;
    /**
     * Ends the connection, or the attempt, as lost: for a broker that no
     * longer answers although the connection still stands. It is reported
     * like any loss (stateChanged(0), connectBreak) and, with
     * SdkSession::mqttAutoReconnect() on, followed by reconnection.
     */
    void abandonConnection();

    /**
     * Publishes @p message on @p topic. A send refused by the outgoing
     * limit (MqttLimits::maxOutgoingMessages()) returns OUTGOING_FULL, one
     * over the packet limit (MqttLimits::maxOutgoingPacketBytes())
     * MESSAGE_TOO_LARGE, whether connected or not, and one above the maximum
     * quality of service of an MQTT 5 broker QOS_NOT_SUPPORTED; other
     * failures (for example while not connected) are only logged and return 0.
     * With MQTT 5 the packet limit is the smaller of the setting and the
     * broker's Maximum Packet Size.
     * @param topic the full topic name.
     * @param message the payload bytes.
     * @param qos one of QOS_LOW, QOS_MID, QOS_HIGH.
     * @param retain whether the broker keeps the message for later subscribers.
     * @return 0, OUTGOING_FULL, MESSAGE_TOO_LARGE or QOS_NOT_SUPPORTED.
     */
    int pushMessage(const QString &topic, const QByteArray &message, int qos, bool retain);
    /** Subscribes a topic filter with quality of service 0; without a connection only logged. */
    void subscribeTopic(const QString &topic);
    /** Removes a subscription; nothing is reported. */
    void unsubscribeTopic(const QString &topic);

Q_SIGNALS:
    /**
     * A message arrived on a subscribed topic. The SDK's sessions listen too
     * and filter by topic; the SDK receives its own publications back.
     * Retained copies on the device topics, and payloads over
     * MqttLimits::maxPayloadBytes(), are dropped with a log line instead.
     * @answers the broker, for every subscription
     * @param topic the full topic name.
     * @param msg the payload, unchanged.
     */
    void receiveMsg(QString topic, QByteArray msg);
    /**
     * The connection's state changed. LoginSession sends its detection
     * request on every change to 2, and reports 0 as findMqttArmRS(-1).
     * @answers connectMqtt(), disconnectMqtt(), and the broker
     * @param state 0 disconnected, 1 connecting, 2 connected.
     */
    void stateChanged(int state);
    /**
     * The connection's error changed.
     * @answers connectMqtt(), and the broker
     * @param error 0 none; 1 unacceptable protocol version, 2 client id
     *        rejected, 3 broker unavailable, 4 bad user name or password,
     *        5 not authorised (the broker's refusals); 256 transport failed
     *        (unreachable, lost, TLS handshake or certificate), 257 protocol
     *        violation, 258 unknown error, 259 a refusal of MQTT 5 that MQTT
     *        3.1.1 has no code for (see errorString()).
     */
    void errorChanged(int error);
    /**
     * The broker answered a keep-alive ping.
     * @answers the session's own keep-alive
     */
    void pingResponse();
    /**
     * The connection ended, or an attempt failed, without the application
     * asking for it (disconnectMqtt() never causes it). Emitted once per break;
     * with automatic reconnection once per loss, not for the failed attempts
     * that follow it (see isReconnecting()).
     * @answers nothing: the broker or the network.
     */
    void connectBreak();

private:
    explicit MqttSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MqttSession)
    LUMO_DECLARE_PRIVATE(LumoMqtt::MqttSessionPrivate)

    std::unique_ptr<LumoMqtt::MqttSessionPrivate> d_ptr;
};

#endif
