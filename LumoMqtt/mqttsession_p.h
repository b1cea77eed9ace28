#ifndef LUMOMQTT_MQTTSESSION_P_H
#define LUMOMQTT_MQTTSESSION_P_H

#include "mqttclient.h"
#include "mqttsession.h"
#include "mqttsettings.h"
#include "receivedmessage.h"
#include "recentenvelopes.h"
#include "reconnectpolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QSet>

#include <deque>
#include <optional>

class QTimer;

namespace LumoMqtt {

class MqttSessionPrivate : public QObject
{
    Q_OBJECT
    LUMO_DECLARE_PUBLIC(MqttSession)

public:
    explicit MqttSessionPrivate(MqttSession *q);
    ~MqttSessionPrivate() override;

    // The transport's settings, one value for the process as the session is
    // one. Kept apart from the session object so that setting them creates
    // no session (and no client) on whichever thread sets them.
    static MqttSettings &settings();

    void attachClientHandlers();
    void applySettings(const QString &host, int port, const QString &clientId, const QString &willTopic,
                       const QString &willMessage);
    static void applyFailover(MqttClientSettings &connection);
    void logSecurity() const;
    void onMessage(const QByteArray &message, const QString &topic, bool retained);
    void onConnectionEnding();
    void noteFailure();
    QString connectedBroker() const;
    void warnOnce(const char *what);
    void onPublishRefused(int messageId, const QString &packet, int reason);
    static QString describe(MqttSession::ConnectionError cause, const QString &broker, const QString &detail);
    bool isRepeatedEnvelope(const QByteArray &message, const QString &topic);
    void deliver(const QByteArray &message, const QString &topic);

    // The message that receiveMsg delivers now, parsed once for all of its
    // handlers; a handler called otherwise (an emission from outside the
    // session) gets the message parsed for itself.
    static ReceivedMessage &delivered(const QString &topic, const QByteArray &message);

    // Automatic reconnection (MqttSettings::autoReconnect).
    // The opt-in outbox (MqttSettings::outboxMessages): the application's
    // device-path sends made from an unrequested loss on, while the
    // connection is being got back, wait in order until the interrupted
    // room is recovered (releaseOutbox) or does not come back
    // (discardOutbox). Sends made meanwhile queue behind them.
    static MqttSessionPrivate *instance();
    int sendOrKeep(const QString &topic, const QByteArray &payload, int qos);
    bool isHolding() const { return holding; }
    void releaseOutbox();
    void keepUnacknowledged();
    void discardOutbox(const char *why);

    void scheduleReconnect();
    void reconnect();
    void stopReconnecting();
    void onAttemptTimeout();
    int subscriptionQos() const;

    MqttSession *const q_ptr;
    MqttClient *client;
    // Set when an attempt starts, cleared by any disconnection.
    bool connected = false;
    // Set by disconnectMqtt: the disconnection that follows is not a break.
    bool disconnectRequested = false;
    qint64 lastPingResponseMs = 0; // only logged
    // Whether the ending connection is a break, decided when the client
    // announces the end, before any listener can call disconnectMqtt().
    enum class Ending { Undecided, Break, Requested };
    Ending ending = Ending::Undecided;
    // From an unrequested loss with automatic reconnection on until a
    // connection is accepted again or the application ends it.
    bool reconnecting = false;
    // connectBreak went out for the current loss; the failed attempts that
    // follow it are not breaks of their own.
    bool breakReported = false;
    MqttSession::ConnectionError connectionError = MqttSession::NoConnectionError;
    QString errorString;
    // Causes logged as warnings since the last accepted connection.
    QSet<int> warnedCauses;
    struct KeptMessage
    {
        QString topic;
        QByteArray payload;
        int qos;
    };
    std::deque<KeptMessage> outbox;
    RecentEnvelopes recentEnvelopes; // with a persistent session
    bool holding = false;
    ReconnectPolicy reconnectPolicy;
    QTimer *retryTimer;
    QTimer *attemptTimer; // gives up an attempt that the broker leaves unanswered
    // The delivery under way, if any; a handler that runs the event loop may
    // start another one inside it.
    ReceivedMessage *delivery = nullptr;
    std::optional<ReceivedMessage> stray;

public Q_SLOTS:
    void onErrorChange(int error);
    void onStateChange(int state);
    void onDisconnected();
    void onMessageReceive(QByteArray message, QString topic);
};

} // namespace LumoMqtt

#endif
