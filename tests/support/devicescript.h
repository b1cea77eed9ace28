#ifndef DEVICESCRIPT_H
#define DEVICESCRIPT_H

#include "mqttpeer.h"

#include <mqttprotocol.h>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// A scripted classroom device on a test broker. It listens on the detection
// and class topics, answers detection requests with "detect"/"ack" and class
// start requests with "class"/"ack_start" (source "arm"), and records every
// envelope it receives there, its own echoes included. Messages on other
// topics its peer subscribes to are left to the test (see peer()).
class DeviceScript : public QObject
{
    Q_OBJECT

public:
    explicit DeviceScript(QObject *parent = nullptr);

    bool start(const QString &host, int port);
    MqttPeer &peer() { return m_peer; }

    // The detection answer: {"status", "uuid" (the device id), "roomid"}.
    void setDetectAnswer(int status, const QString &armId, const QString &roomId);
    void setAnswersDetection(bool answers) { m_answersDetection = answers; }
    // The start answer, addressed to the requesting sender. An empty roomId
    // answers with the room id of the request.
    void setStartAnswer(int result, const QString &error, const QString &roomId = QString());
    void setAnswersStart(bool answers) { m_answersStart = answers; }

    // Publishes a "class" answer ("ack_start" or "end") as the device, or as
    // another end-point when source is given.
    bool sendClass(const QString &action, const QString &roomId, const QString &uuid, int result,
                   const QString &error, const QString &source = QStringLiteral("arm"));
    // Publishes "detect"/"ack" with the configured answer and source.
    bool sendDetectAck(const QString &source);
    // Publishes an envelope with exactly these data members, for answers
    // that leave members out.
    bool send(const QString &topic, const QString &type, const QString &action, const QJsonObject &data,
              const QString &source = QStringLiteral("arm"));

    // Envelopes received on the given topic with the given type and action.
    QList<MqttProtocol> received(const QString &topic, const QString &type, const QString &action) const;
    int count(const QString &topic, const QString &type, const QString &action) const;
    void clear();

private Q_SLOTS:
    void onMessage(QString topic, QByteArray payload);

private:
    struct Received
    {
        QString topic;
        MqttProtocol envelope;
    };

    void answerDetect();
    void answerStart(const MqttProtocol &request);

    MqttPeer m_peer;
    QList<Received> m_received;
    bool m_answersDetection = true;
    bool m_answersStart = true;
    int m_detectStatus = 1;
    QString m_armId = QStringLiteral("arm-1");
    QString m_armRoomId;
    int m_startResult = 0;
    QString m_startError;
    QString m_startRoomId;
};

#endif
