#ifndef LUMOCLASSROOM_CLASSROOMSERVICE_H
#define LUMOCLASSROOM_CLASSROOMSERVICE_H

#include "answerlog.h"
#include "classroomstore.h"
#include "presencestore.h"
#include "requestorder.h"
#include "requestreader.h"
#include "servicesettings.h"

#include <QHash>
#include <QObject>

#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace LumoMqtt {
class MqttClient;
}

namespace LumoClassroom {

class JanusPool;
class ShardLeases;

// The classroom service: reads the engines' requests from the broker,
// answers each on the engine's own topic and sends the events that follow
// to the engines concerned. Presence (sessions, logins, rooms, members) is
// kept through the PresenceStore: in memory for one instance alone, which
// starts it empty since engines log in again after a restart, or in the
// database that instances over one PostgreSQL share. Messages are stored
// through the ClassroomStore.
class ClassroomService : public QObject
{
    Q_OBJECT

public:
    ClassroomService(const ServiceSettings &settings, ClassroomStore &store, PresenceStore &presence,
                     QObject *parent = nullptr);
    ~ClassroomService() override;

    // Creates what the service keeps besides presence and messages; false
    // with `error` set when the database refused.
    bool prepare(QString *error);
    // Connects to the broker; ready() follows once requests are read.
    void start();
    // Tells the engines that the service goes down, and leaves the broker.
    void stop();
    int sessionCount() { return m_presence.sessionCount(); }
    // Handles one publication of the broker, as it arrived on `topic`.
    void receive(const QByteArray &payload, const QString &topic);

Q_SIGNALS:
    void ready();

private:
    // What one instance counts of each client it serves: the rate limit and
    // the refusals logged hold per instance, so per shard of clients.
    struct Throttle {
        qint64 windowStart = 0;
        int requestsInWindow = 0;
        int errorsLogged = 0;
    };
    // A broker that lets an instance in may take this long to answer when
    // there are others to try.
    static constexpr int BrokerAnswerTimeoutMs = 3000;
    // Heartbeats a session may miss before it ends.
    static constexpr int SilentHeartbeats = 3;
    // Below the engines' payload limit (16 MiB by default).
    static constexpr qint64 MaxAnswerBytes = 8 * 1024 * 1024;
    using Handler = void (ClassroomService::*)(const QString &, const Request &);
    static const QHash<QString, Handler> &handlers();

    void onConnected();
    void onSubscribed(int messageId);
    void announce();
    void onShardTaken(int shard);
    void onShardDropped(int shard);
    void endSilentSessions();
    void connectToBroker();
    static bool changesState(const QString &op);
    void onRequest(const QByteArray &payload, const QString &topic, bool retained);
    bool canSendFanOut() const;
    void handleHeld();
    void handle(const QString &clientId, const Request &request);
    void carryOut(const QString &clientId, const Request &request, Handler handler);
    bool admit(const QString &clientId);

    void answer(const QString &clientId, const Request &request, QJsonObject body);
    void refuse(const QString &clientId, const Request &request, const QString &error);
    void sendEvent(const QString &clientId, const QString &name, QJsonObject body);
    void publish(const QString &clientId, const QJsonObject &object);
    void publishAnswer(const QString &clientId, const QJsonObject &object);
    void logRefusal(const QString &clientId, const QString &op, const QString &error);

    // Operations; each answers its request.
    void hello(const QString &clientId, const Request &request);
    void ping(const QString &clientId, const Request &request);
    void goodbye(const QString &clientId, const Request &request);
    void lost(const QString &clientId, const Request &request);
    void login(const QString &clientId, const Request &request);
    void logout(const QString &clientId, const Request &request);
    void loginList(const QString &clientId, const Request &request);
    void rename(const QString &clientId, const Request &request);
    void join(const QString &clientId, const Request &request);
    void leave(const QString &clientId, const Request &request);
    void groupList(const QString &clientId, const Request &request);
    void updateMember(const QString &clientId, const Request &request);
    void send(const QString &clientId, const Request &request);
    // Delivers a message to its receivers, or keeps it for an offline one.
    void route(const QString &clientId, WireKind kind, const rtc::MsgInfo &msg, const QJsonObject &msgObject,
               int save);
    void history(const QString &clientId, const Request &request);
    void erase(const QString &clientId, const Request &request);
    // "publish", "play" and "playStart", answered once Janus has.
    void media(const QString &clientId, const Request &request);
    static void keepWithinAnswer(std::list<rtc::MsgInfo> &page, bool newer);

    // Presence changes, with their notices to the other engines.
    void endSession(const QString &clientId, rtc::EOffReason reason, int logoutReason);
    void endLogin(const QString &clientId, rtc::EOffReason reason, int logoutReason, bool notifySelf);
    void removeMember(const std::string &roomId, const QString &clientId, rtc::EOffReason reason);
    void deliverOffline(const QString &clientId, const std::string &userId);
    std::vector<QString> clientsOfUser(const std::string &userId);
    std::vector<QString> roomPeers(const QString &clientId);

    ServiceSettings m_settings;
    ClassroomStore &m_store;
    LumoMqtt::MqttClient *m_mqtt;
    int m_subscription = -1;
    int m_brokerIndex = 0; // 0: the broker, then the further ones
    QHash<int, qint64> m_shardTakenAt;
    AnswerLog m_answers;
    RequestOrder m_order;
    ShardLeases *m_leases = nullptr; // with --scale-out
    // The answer of the request being carried out, for the answer log.
    bool m_recording = false;
    QByteArray m_recorded;
    PresenceStore &m_presence;
    QHash<QString, Throttle> m_throttles;
    qint64 m_startedAt = 0;
    JanusPool *m_media = nullptr; // with media servers only
    struct HeldRequest {
        QByteArray payload;
        QString topic;
    };
    std::deque<HeldRequest> m_held; // received, waiting for room to answer
};

} // namespace LumoClassroom

#endif
