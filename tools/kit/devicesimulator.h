#ifndef DEVICESIMULATOR_H
#define DEVICESIMULATOR_H

#include "classroster.h"
#include "messagestore.h"

#include "brokerdistrictoptions.h"

#include <mqttsecurity.h>
#include <mqttclient.h>
#include <mqtttopics.h>
#include <recentenvelopes.h>
#include <reconnectpolicy.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class MqttProtocol;

namespace LumoMqtt {
class MqttClient;
}

struct DeviceSimulatorOptions
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString deviceId = QStringLiteral("arm-sim-1");
    QString roomId = QStringLiteral("demo-room"); // reported by the detection answer
    int students = 3;
    QString refusal;    // not empty: every class start is refused with this text
    int endAfterMs = 0; // > 0: the device ends the class this long after it started
    int chatterMs = 0;  // > 0: a student says something to the room this often
    bool reconnect = false; // a lost broker connection is got back and the class goes on
    MqttSecurity security; // broker login and TLS; default: neither
    int qos = 2;           // of every publication (1 for brokers without QoS 2)
    // What the "number" count of the roster counts, if it is sent at all:
    // devices differ there, and consoles must take each.
    enum class Count { Everyone, Students, None };
    Count count = Count::Everyone;
    bool echoOwnStroke = true; // board data asked back by its author (the self flag) is sent back
    // Further nodes, client id, MQTT version, limits. With persistent the
    // broker session outlives the connection (clean session off, and a
    // client id made from the device id unless one is given); repeated
    // envelopes are then dropped. With reconnect and an outbox, up to that
    // many publications made while the broker connection is down, and those
    // it cut off unacknowledged, are sent once it is back.
    BrokerDistrictSettings district;
};

// A classroom device ("arm") on an MQTT broker. It answers detection
// requests, starts classes for the consoles that ask, keeps the room's
// roster (the consoles plus simulated students) and tells every console
// about it on its user-status topic, relays chat, RPCs and whiteboard data
// between the participants, keeps and answers the chat and RPC histories,
// and ends classes. The simulated students answer what is said to them, so
// a single console sees traffic both ways.
//
// Detection status: 1 when the device is ready for a class, 2 while a class
// is running.
class DeviceSimulator : public QObject
{
    Q_OBJECT

public:
    enum Status { StatusReady = 1, StatusInClass = 2 };

    explicit DeviceSimulator(const DeviceSimulatorOptions &options, QObject *parent = nullptr);
    ~DeviceSimulator() override;

    const DeviceSimulatorOptions &options() const { return m_options; }
    const ClassRoster &roster() const { return m_roster; }
    const MessageStore &store() const { return m_store; }

    // Connects to the broker; ready() once the device listens, failed() if
    // the broker cannot be reached or the connection is lost later (with
    // the reconnect option: only if the first connection fails; a later
    // loss is repaired and the running class kept).
    void start();
    bool isReady() const { return m_ready; }

    // The device ends the running class for every participant.
    void endClass(const QString &reason = QStringLiteral("the class is over"));
    // A free-form command to every participant, on its command topic. A
    // "roomid" member is added when missing, so that consoles accept it.
    void sendCommand(const QString &type, const QString &action, const QJsonObject &data = QJsonObject());
    // The next student says `text` to the room.
    void studentSays(const QString &text);
    // The next student sends an RPC of `type` with the JSON object `data`
    // to the room, as a hand raised or an answer would be.
    void studentSendsRpc(int type, const QJsonObject &data = QJsonObject());
    Sdk::User studentArrives(const QString &name = QString());
    bool studentLeaves(const QString &userId);

Q_SIGNALS:
    void ready();
    void failed(const QString &reason);
    // One readable line for each thing the device does or receives.
    void activity(const QString &line);
    void classStarted(const QString &roomId, const QString &userId);
    void classEnded(const QString &roomId);
    void commandReceived(const QString &userId, const QString &type, const QString &action,
                         const QByteArray &data);

private:
    using UserTopic = LumoMqtt::Topics::UserTopic;

    // A per-participant topic the device listens on.
    struct Route
    {
        UserTopic kind;
        QString userId;
    };

    void onStateChanged(int state);
    void subscribeAll();
    void reconnectLater();
    void onSubscribed(int messageId);
    void keepUnacknowledged();
    void releaseOutbox();
    void onMessage(const QByteArray &payload, const QString &topic);

    void onDetection(const MqttProtocol &envelope);
    void onClass(const MqttProtocol &envelope, const QJsonObject &data);
    void onStartRequest(const MqttProtocol &envelope, const QJsonObject &data);
    void onParticipantLeft(const QJsonObject &data);
    void onParticipantTopic(const Route &route, const QByteArray &payload);
    void onChat(const QString &from, const MqttProtocol &envelope, const QJsonObject &data);
    void onRpc(const QString &from, const MqttProtocol &envelope, const QJsonObject &data);
    void onUpdateRequest(const QJsonObject &data);
    void onBoard(const QString &from, const QByteArray &payload);
    void onCommand(const QString &from, const MqttProtocol &envelope);

    QString refusalFor(const QString &userId, const QString &roomId) const;
    void admit(const Sdk::User &user);
    void dismiss(const QString &userId);
    void finishClass();
    void listenTo(const QString &userId);
    void stopListeningTo(const QString &userId);

    void relayUserChat(const QString &from, Sdk::Msg msg, bool self);
    void relayGroupChat(const QString &from, Sdk::Msg msg, bool self);
    void relayUserRpc(const QString &from, Sdk::Rpc rpc, bool self);
    void relayGroupRpc(const QString &from, Sdk::Rpc rpc, bool self);
    void answerChatHistory(const QString &to, const QString &action, const QJsonObject &data);
    void answerRpcHistory(const QString &to, const QString &action, const QJsonObject &data);
    void deleteRpcs(const QString &from, const QString &action, const QJsonObject &data);

    void deliverChat(const QString &to, const QString &action, const Sdk::Msg &msg);
    void deliverRpc(const QString &to, const QString &action, const Sdk::Rpc &rpc);
    void tellRoster(const QString &to, const QString &action, const Sdk::User &user);
    void tellEveryoneElse(const QString &except, const QString &action, const Sdk::User &user);
    void tellList(const QString &to);
    void tellNumber(const QString &to);
    void speak(const Sdk::User &student, const QString &text);
    void chatter();

    Sdk::Msg studentMessage(const Sdk::User &student, const QString &receiver, const QString &text) const;
    Sdk::Rpc stamped(Sdk::Rpc rpc);
    QList<QString> participantIds() const;
    QString userTopic(UserTopic kind, const QString &userId) const;
    void publish(const QString &topic, const QString &type, const QString &action, const QJsonObject &data);
    void publishRaw(const QString &topic, const QByteArray &payload);
    void note(const QString &line);

    DeviceSimulatorOptions m_options;
    LumoMqtt::MqttClient *m_client;
    ClassRoster m_roster;
    MessageStore m_store;
    QHash<QString, Route> m_routes;    // delivered form of a topic -> participant topic
    QSet<int> m_pendingSubscriptions; // of the detection and class topics
    std::deque<LumoMqtt::MqttClient::Unacknowledged> m_outbox;
    LumoMqtt::RecentEnvelopes m_recentEnvelopes; // with a persistent session
    QTimer m_endTimer;
    QTimer m_chatterTimer;
    QTimer m_reconnectTimer;
    LumoMqtt::ReconnectPolicy m_reconnectPolicy;
    bool m_ready = false;
    bool m_announced = false; // ready() went out
    int m_rpcIds = 0;
    int m_chatterLine = 0;
};

#endif
