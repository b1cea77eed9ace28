#ifndef MQTTSESSION_H
#define MQTTSESSION_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class MqttSessionPrivate;

// The SDK's one connection to an MQTT broker, used on the device path. It
// carries raw payloads on topics built by its callers and knows nothing of
// their content. Lives on the thread that first calls getInstance(), which
// must run a Qt event loop; call it from that thread only.
class LUMOSDK_EXPORT MqttSession : public QObject
{
    Q_OBJECT

public:
    static const int QOS_LOW;  // 0: at most once
    static const int QOS_MID;  // 1: at least once
    static const int QOS_HIGH; // 2: exactly once

    static MqttSession *getInstance();

    ~MqttSession() override;

    // Starts a connection unless one is already started. The outcome arrives
    // later as stateChanged/errorChanged (and connectBreak on failure).
    void connectMqtt(const QString &host, int port, const QString &clientId, const QString &willTopic,
                     const QString &willMessage);
    // Ends the connection on request; the disconnection is not a break.
    void disconnectMqtt();
    // True from the moment an attempt is started until a disconnection; not
    // the broker's acceptance.
    bool isConnected();

    void pushMessage(const QString &topic, const QByteArray &message, int qos, bool retain);
    void subscribeTopic(const QString &topic);
    void unsubscribeTopic(const QString &topic);

Q_SIGNALS:
    void receiveMsg(QString topic, QByteArray msg);
    void stateChanged(int state); // 0 disconnected, 1 connecting, 2 connected
    void errorChanged(int error);
    void pingResponse();
    // The connection ended without the application asking for it.
    void connectBreak();

private:
    explicit MqttSession(QObject *parent = nullptr);
    Q_DISABLE_COPY(MqttSession)
    Q_DECLARE_PRIVATE(MqttSession)

    MqttSessionPrivate *d_ptr;
};

#endif
