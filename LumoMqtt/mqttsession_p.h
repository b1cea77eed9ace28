#ifndef MQTTSESSION_P_H
#define MQTTSESSION_P_H

#include "mqttclient.h"
#include "mqttsession.h"
#include "receivedmessage.h"
#include "reconnectpolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

class MqttSessionPrivate : public QObject
{
    Q_OBJECT

public:
    explicit MqttSessionPrivate(QObject *parent = nullptr);
    ~MqttSessionPrivate() override;

    void attachClientHandlers();
    void applySettings(const QString &host, int port, const QString &clientId, const QString &willTopic,
                       const QString &willMessage);
    void logSecurity() const;
    void onMessage(const QByteArray &message, const QString &topic, bool retained);
    void onConnectionEnding();
    void deliver(const QByteArray &message, const QString &topic);

    // The message that receiveMsg delivers now, parsed once for all of its
    // handlers; a handler called otherwise (an emission from outside the
    // session) gets the message parsed for itself.
    static LumoMqtt::ReceivedMessage &delivered(const QString &topic, const QByteArray &message);

    // Automatic reconnection (SdkSession::mqttAutoReconnect).
    void scheduleReconnect();
    void reconnect();
    void stopReconnecting();
    void onAttemptTimeout();
    int subscriptionQos() const;

    LumoMqtt::MqttClient *client;
    MqttSession *q = nullptr;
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
    LumoMqtt::ReconnectPolicy reconnectPolicy;
    QTimer *retryTimer;
    QTimer *attemptTimer; // gives up an attempt that the broker leaves unanswered
    // The delivery under way, if any; a handler that runs the event loop may
    // start another one inside it.
    LumoMqtt::ReceivedMessage *delivery = nullptr;
    std::optional<LumoMqtt::ReceivedMessage> stray;

public Q_SLOTS:
    void onErrorChange(int error);
    void onStateChange(int state);
    void onDisconnected();
    void onMessageReceive(QByteArray message, QString topic);
};

#endif
