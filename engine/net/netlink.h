#ifndef RTC_NET_NETLINK_H
#define RTC_NET_NETLINK_H

#include "deliverer.h"
#include "wirerecords.h"

#include "mqttclient.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace rtc {
namespace net {

class NetMedia;

// Where an engine finds its broker, parsed from "mqtt://[user:password@]host:port"
// or "mqtts://..." (TLS; "?ca=FILE" names the CA certificates). Several
// brokers (the nodes of a cluster) are "host:port,host:port,...": each
// connection attempt tries them in turn, from the first.
struct EngineAddress {
    // How long one broker may take to accept a connection when there are
    // others to try.
    static constexpr int BrokerAnswerTimeoutMs = 3000;
    LumoMqtt::MqttClientSettings mqtt;
    bool valid = false;
    QString error;

    static EngineAddress parse(const QString &url, const QString &clientId);
};

// The networked engine's side of the wire, on its I/O thread: one MQTT
// connection, the requests waiting for their answers, the events of the
// service turned into callbacks (run in place when none is waiting, else on
// the signalling thread after those before them), and what the
// engine needs to log in and join again after a loss.
class NetLink : public QObject
{
    Q_OBJECT

public:
    // Requests not answered in this time after they were sent fail with
    // "timeout".
    static constexpr int AnswerTimeoutMs = 10000;
    // Requests sent and not yet answered at most; the others wait here, in
    // order, so that a burst never overflows the broker's queue towards the
    // service.
    static constexpr int MaxInFlight = MaxRequestsInFlight;
    // A request not answered in this time is sent again, with its id, until
    // its answer timeout: the instance of the service that read it may have
    // died, and the one taking over its clients answers the copy (the
    // service carries a request out once and answers a copy as it did).
    static constexpr int RetryMs = 2000;

    NetLink(const EngineAddress &address, Deliverer &deliverer);
    ~NetLink() override;

    void startConnect();
    void disConnect();
    void login(const LoginUserInfo &info);
    void logout();
    void loginList(const std::string &userId);
    void rename(const std::string &userName, const std::string &loginId, bool notify);
    void join(const JoinRoomInfo &info);
    void leave(const std::string &roomId);
    void groupList(const GroupListRequest &request);
    void updateMember(const std::string &roomId, const std::string &extInfo, bool notify);
    void send(WireKind kind, const std::string &target, int type, const std::string &content, bool binary,
              const std::string &msgId, bool self, int saveType, bool transmit);
    void history(WireKind kind, const std::string &target, int type, uint64_t startTime, uint64_t endTime,
                 int maxNum, int option, const std::string &cursor);
    void erase(bool chat, const MsgDeleteRequest &request);
    // Runs `done` on the signalling thread once the service has answered a
    // ping, so after every answer and event it sent before (or failed).
    void ping(std::function<void()> done);
    // Closes the connection at once, without a goodbye, as a crash would.
    void shutdown();

    // Runs `task` on this link's thread, after every task posted before it.
    // Callable from any thread: the tasks go through a queue under a lock of
    // the standard library, so that the hand-over is visible to the thread
    // sanitizer (Qt's own locks are not); the queued call that wakes the
    // link carries no data.
    void post(std::function<void(NetLink &)> task);

    // The engine's media, told of its rooms and of the service's media
    // events; it asks the service through mediaRequest().
    void setMedia(NetMedia *media) { m_media = media; }
    void mediaRequest(const QString &op, const QJsonObject &body, std::function<void(const QJsonObject &)> done);

private:
    Q_INVOKABLE void runPosted();

    using AnswerHandler = std::function<void(const QJsonObject &answer)>;
    struct Pending {
        QString op;
        AnswerHandler handler;
        qint64 deadline = 0;
        QJsonObject body;  // for sending it again
        qint64 sentAt = 0; // 0: not sent yet
        qint64 seq = 0;    // its send sequence, from its first sending
    };

    void request(const QString &op, QJsonObject body, AnswerHandler handler);
    bool publishRequest(qint64 id, Pending &pending, const QJsonObject &body);
    void forgetSent(const Pending &pending);
    void ensureConnected();
    void connectToBroker();
    void onConnected();
    void onSubscribed(int messageId);
    void onDisconnected();
    void onMessage(const QByteArray &payload, const QString &topic);
    void onAnswer(const QJsonObject &answer);
    void onEvent(const QString &name, const QJsonObject &event);
    void onStatus(const QJsonObject &status);
    void sayHello();
    void serviceLost(int code, const std::string &error);
    void failPending(const std::string &error);
    void expirePending();
    void retryUnanswered(qint64 now);
    void reestablish();
    void post(Deliverer::Task task) { m_deliverer.postOrRun(std::move(task)); }

    void sendLogin(const LoginUserInfo &info);
    void sendJoin(const JoinRoomInfo &info);

    EngineAddress m_address;
    Deliverer &m_deliverer;
    LumoMqtt::MqttClient *m_mqtt;
    QTimer *m_sweep;
    QTimer *m_retry;
    // Pings the service as often as it asked in its hello answer (the
    // instances of a district end a session that stays silent).
    QTimer *m_heartbeat;
    int m_clientSubscription = -1;
    int m_statusSubscription = -1;
    bool m_subscribed = false;
    bool m_helloAnswered = false;
    bool m_helloPending = false;
    bool m_wanted = false;          // a connection is wanted (not after disConnect)
    bool m_connectRequested = false; // startConnect waits for its result
    bool m_lostReported = false;
    int m_failedAttempts = 0;
    // The brokers, tried in turn, one per connection attempt; and the number
    // of the connection, in its will and its hello, so that the service can
    // tell the will of an earlier connection (published late, by another
    // node, or by a node that answered after the engine had moved on) from
    // that of the one it serves.
    QList<LumoMqtt::BrokerAddress> m_brokers;
    int m_brokerIndex = 0;
    qint64 m_connection = 0;
    qint64 m_serviceSince = -1;
    qint64 m_nextId = 1;
    std::map<qint64, Pending> m_pending;
    // The send sequence: every request numbered as it is first sent, so
    // that the service reads them in that order whichever instance reads
    // them; and those sent and not answered yet.
    qint64 m_lastSeq = 0;
    std::set<qint64> m_unansweredSeqs;
    void sendWaiting();

    // Not yet sent: before the session opened, or beyond the in-flight window.
    std::map<qint64, std::pair<QString, QJsonObject>> m_unsent;
    int m_inFlight = 0;
    // Kept for logging in and joining again after a loss.
    std::optional<LoginUserInfo> m_loginGiven;
    std::string m_loginId;
    std::map<std::string, JoinRoomInfo> m_joined;

    NetMedia *m_media = nullptr;

    std::mutex m_postedLock;
    std::vector<std::function<void(NetLink &)>> m_posted;
};

} // namespace net
} // namespace rtc

#endif
