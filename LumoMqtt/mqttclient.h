#ifndef LUMOMQTT_MQTTCLIENT_H
#define LUMOMQTT_MQTTCLIENT_H

#include "brokeraddress.h"
#include "mqttlimits.h"
#include "mqttsecurity.h"
#include "mqttsession.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>

struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;
class QHostInfo;
class QSocketNotifier;
class QTimer;

namespace LumoMqtt {

// What a connection is opened with. Read when an attempt starts, so changes
// take effect at the next connection.
struct MqttClientSettings
{
    QString hostName;
    int port = 1883;
    // Further brokers, tried in order after hostName:port within the same
    // attempt when it fails at the transport (nothing listens, the address
    // is unreachable or, with connectTimeoutMs, unanswered). Every attempt
    // starts again at hostName.
    QList<BrokerAddress> fallbacks;
    // How long one address may take from the TCP connect to CONNACK before
    // the next one is tried; 0: no bound of its own.
    int connectTimeoutMs = 0;
    QString clientId; // empty: the broker assigns one (needs a clean session)
    // 4: MQTT 3.1.1; 5: MQTT 5, whose CONNACK announces the broker's limits.
    int protocolVersion = 4;
    bool cleanSession = true;
    // QoS 1 and 2 publications are kept until the broker has acknowledged
    // them, so that those a lost connection cut off can be sent again
    // (takeUnacknowledged).
    bool keepUnacknowledged = false;
    int keepAliveSeconds = 60;
    QString willTopic; // empty: no will
    QByteArray willMessage;
    int willQos = 0;
    bool willRetain = false;
    MqttSecurity security; // credentials and TLS; default: neither
    // Of these the client applies the payload, outgoing, backlog and
    // in-flight limits.
    MqttLimits limits;
};

// An MQTT 3.1.1 (or, on request, MQTT 5) client over libmosquitto, driven by the event loop of the
// thread it lives on: socket notifiers feed libmosquitto's read and write
// steps and a timer its keep-alive. Every notification is emitted on that
// thread, never from inside a libmosquitto call, so listeners may call back
// into the client freely.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    enum ClientState { Disconnected = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(ClientState)

    // Numbered as the Qt MQTT module numbers its errors.
    enum ClientError {
        NoError = 0,
        InvalidProtocolVersion = 1,
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256,
        ProtocolViolation = 257,
        UnknownError = 258,
        Mqtt5SpecificError = 259
    };
    Q_ENUM(ClientError)

    explicit MqttClient(QObject *parent = nullptr);
    ~MqttClient() override;

    const MqttClientSettings &settings() const;
    void setSettings(const MqttClientSettings &settings);
    QString hostname() const;

    ClientState state() const;
    ClientError error() const;
    static QString stateName(ClientState state);
    static QString errorName(ClientError error);

    // Starts an attempt when disconnected. Its progress, including a
    // failure, is reported after this call has returned.
    void connectToHost();
    // Ends the connection (or the attempt); disconnected when it returns.
    void disconnectFromHost();
    // Drops a connection (or an attempt) that carries nothing any more, as
    // a lost one: no DISCONNECT, so the broker publishes the will.
    void abortConnection();

    // These need an accepted connection. They return the message id, or -1
    // when nothing could be sent (publish also while the outgoing limit is
    // reached). A QoS 1 or 2 publication held back by the in-flight limit
    // gets its id when it leaves, and 0 here.
    int publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    int subscribe(const QString &topicFilter, int qos);
    int unsubscribe(const QString &topicFilter);

    // Publications not yet written, or (QoS 1 and 2) not yet acknowledged
    // by the broker; and whether they fill the outgoing limit.
    int outgoingWaiting() const;
    bool isOutgoingFull() const;
    // Payload bytes received and waiting for delivery (MqttLimits::maxBacklogBytes).
    qint64 backlogBytes() const;

    // A QoS 1 or 2 publication not known to have reached the broker.
    struct Unacknowledged
    {
        QByteArray topic;
        QByteArray payload;
        int qos;
        bool retain;
    };
    // With keepUnacknowledged: the publications of the connection that has
    // just ended (from aboutToDisconnect on) that the broker has not
    // acknowledged, in the order they were sent; the client forgets them.
    // Some may have reached the broker, whose acknowledgement the loss cut
    // off: the receiving side must drop repeats.
    std::deque<Unacknowledged> takeUnacknowledged();

    // What an MQTT 5 broker announced in the CONNACK of the current
    // connection: its largest packet (0: no limit of its own), and the
    // highest quality of service it takes (2 without MQTT 5).
    qint64 brokerMaxPacketBytes() const { return m_brokerMaxPacketBytes; }
    int brokerMaxQos() const { return m_brokerMaxQos; }
    // QoS 1 and 2 publications in flight at once on the current connection:
    // the smaller of MqttLimits::maxInflightMessages and the broker's
    // Receive Maximum.
    int inflightLimit() const { return m_inflightLimit; }

    // Why the last attempt or connection ended, finer than error(): set
    // before aboutToDisconnect, cleared when an attempt starts or the caller
    // disconnects. The detail is the system's own reason, if any; the
    // broker is the one that failed last, as "host:port".
    using Cause = MqttSession::ConnectionError;
    Cause cause() const { return m_cause; }
    QString causeDetail() const { return m_causeDetail; }
    QString causeBroker() const { return m_causeBroker; }

Q_SIGNALS:
    void stateChanged(LumoMqtt::MqttClient::ClientState state);
    void errorChanged(LumoMqtt::MqttClient::ClientError error);
    void connected();
    // Emitted first when a connection or attempt ends, before the error
    // and state notifications of that end.
    void aboutToDisconnect();
    void disconnected();
    // retained: the broker kept the message and delivers it on subscribing.
    // A payload over the limit is dropped before it is copied.
    void messageReceived(const QByteArray &message, const QString &topic, bool retained);
    void pingResponseReceived();
    // The broker confirmed a subscription, or a publication left (QoS 0) or
    // ended its handshake (QoS 1 and 2).
    void subscribed(int messageId);
    void published(int messageId);
    // An MQTT 5 broker answered a publication with a failure reason code
    // (PUBACK or PUBREC, 0x80 and above) and dropped it; published follows.
    void publishRefused(int messageId, const QString &packet, int reasonCode);

private Q_SLOTS:
    void onHostFound(const QHostInfo &info);

private:
    // What libmosquitto reported from inside one of its calls, delivered once
    // that call has returned.
    struct Event
    {
        enum Kind { ConnAck, Message, Lost, PingResponse, SubAck, PubComplete };
        Kind kind;
        int code; // CONNACK code, libmosquitto error, message id, or retain flag
        QByteArray payload;
        QString topic;
        int reason = 0; // of a PubComplete: the broker's failure reason code, if any
    };
    // A QoS 1 or 2 publication waiting for a place in flight.
    using HeldPublish = Unacknowledged;

    void startAttempt(quint64 attempt);
    void resolveBroker(quint64 attempt);
    void onResolved(quint64 attempt, const QStringList &addresses);
    void tryNextAddress();
    bool hasAnotherAddress() const;
    void abandonAddress(ClientError error);
    void onAddressTimeout();
    bool openConnection(const QString &address, ClientError *failure);
    bool applyCredentials();
    bool applyTls();
    void watchSocket();
    void dropSocketWatch();
    void closeConnection(ClientError error);

    void onReadable();
    bool wakeUpSpent(qint64 elapsedNs) const;
    bool isBacklogFull() const;
    void pauseReading();
    void resumeReading();
    void yieldReading();
    void updateReadWatch();
    void pushEvent(Event event);
    void clearEvents();
    void onWritable();
    bool isSettingUpTls() const;
    enum class TlsWake { Read, Write };
    void stepTlsSetup(TlsWake wake);
    void onHousekeeping();
    void touchBusyBroker();
    // From the event loop, events are delivered at once; from a caller's
    // publish or subscribe, after that call has returned.
    enum class Delivery { Now, Later };
    void afterLibraryCall(int rc, Delivery delivery);
    void deliverEvents();
    void deliverLossInside();
    void deliver(const Event &event);
    void updateWriteWatch();
    void logTlsConnectFailure(const char *reason) const;
    void noteCause(Cause cause, const QString &detail = QString());
    void noteSocketFailure(int error);
    void noteTlsFailure(const QString &fallback);
    void noteLoss(int rc);
    void noteRefusal(int code);
    void noteBrokerLimits(const mosquitto_property *properties);
    int sendPublish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain);
    bool isInflightFull() const;
    void releaseHeld();
    void forgetAcknowledged(int messageId);

    void setState(ClientState state);
    void setError(ClientError error);
    static ClientError errorForConnAck(int code);
    static ClientError errorForLoss(int rc);

    static void onConnectCallback(mosquitto *mosq, void *self, int code);
    static void onDisconnectCallback(mosquitto *mosq, void *self, int rc);
    static void onMessageCallback(mosquitto *mosq, void *self, const mosquitto_message *message);
    static void onSubscribeCallback(mosquitto *mosq, void *self, int mid, int count, const int *grantedQos);
    static void onPublishCallback(mosquitto *mosq, void *self, int mid);
    static void onLogCallback(mosquitto *mosq, void *self, int level, const char *text);
    static void onConnectV5Callback(mosquitto *mosq, void *self, int code, int flags,
                                    const mosquitto_property *properties);
    static void onDisconnectV5Callback(mosquitto *mosq, void *self, int rc, const mosquitto_property *properties);
    static void onPublishV5Callback(mosquitto *mosq, void *self, int mid, int reason,
                                    const mosquitto_property *properties);

    MqttClientSettings m_settings;
    MqttClientSettings m_attemptSettings; // as read when the current attempt started
    ClientState m_state = Disconnected;
    ClientError m_error = NoError;
    // Each attempt has its own number so that a late result of an abandoned
    // attempt (a queued start, a host name lookup) is recognised and ignored.
    quint64 m_attempt = 0;
    bool m_attemptAnnounced = false;
    int m_lookupId = -1; // of the current attempt's host name lookup, while it runs
    BrokerAddress m_broker;             // being tried, or connected
    std::deque<BrokerAddress> m_brokers; // left to try in this attempt after it
    QStringList m_addresses;            // of m_broker, left to try
    QString m_address;                  // being tried, or connected
    QTimer *m_addressTimer;             // MqttClientSettings::connectTimeoutMs
    // libmosquitto's error lines and socket errors of the current connection
    QStringList m_connectionErrors;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readWatch = nullptr;
    QSocketNotifier *m_writeWatch = nullptr;
    QTimer *m_housekeeping;
    std::deque<Event> m_events;
    qint64 m_heldBytes = 0; // payload bytes of the messages in m_events
    qint64 m_wakeBytes = 0; // payload bytes read in the current wake-up
    bool m_readingPaused = false; // the delivery backlog is full
    bool m_readYielding = false;  // the read watch sits out one event-loop round
    QElapsedTimer m_lastBusyWake;    // the last wake-up that left data unread
    QElapsedTimer m_lastTouch;    // the last packet sent to keep a busy connection
    int m_outgoing = 0; // publications on this connection not yet completed
    qint64 m_brokerMaxPacketBytes = 0;
    int m_brokerMaxQos = 2;
    int m_inflightLimit = 0;
    // libmosquitto takes the broker's Receive Maximum as its in-flight limit
    // even when the setting is smaller; the client then holds back the
    // publications beyond the setting itself.
    bool m_gatingInflight = false;
    QSet<int> m_inflightIds; // while gating
    std::deque<HeldPublish> m_held;
    std::deque<std::pair<int, Unacknowledged>> m_unacknowledged; // by message id, in sending order
    int m_disconnectReason = 0; // of an MQTT 5 broker's DISCONNECT, if one came
    Cause m_cause = MqttSession::NoConnectionError;
    QString m_causeDetail;
    QString m_causeBroker;
    int m_lossErrno = 0;       // errno when libmosquitto reported a socket error
    bool m_sentQos2 = false;   // on this connection
    bool m_lastInPuback = false; // the last packet received was a PUBACK
    bool m_heardBeforeConnAck = false; // bytes arrived on a connection not yet accepted
    bool m_delivering = false;
    bool m_deliveryScheduled = false;
};

} // namespace LumoMqtt

#endif
