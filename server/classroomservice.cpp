/*
 * Serves the classroom engines over MQTT: it reads their requests, keeps sessions, logins and
 * rooms in the presence store and messages in the classroom store, and publishes answers and
 * events. A message goes from onRequest() to receive(), then through m_order to handle(), which
 * looks up the operation and has carryOut() check session and rate before the handler runs.
 * Handlers reply through answer() or refuse() and tell other engines through sendEvent(). A
 * non-null m_leases marks an instance that shares the work by shards; such an instance also claims
 * and records answers in m_answers. prepare() comes before start().
 */
#include "classroomservice.h"

#include "januspool.h"
#include "mqttclient.h"
#include "shardleases.h"
#include "servicelog.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace LumoClassroom {

using rtc::net::FieldReader;
using rtc::net::WireKind;

namespace {

// The refusal texts shared by several handlers; engines receive them in the "error" field of an
// answer.
const char NotLoggedIn[] = "not logged in";
const char NotInRoom[] = "not in room";
const char Malformed[] = "malformed request";
// What the loopback engine answers for a login, join or send without an id.
const char EmptyId[] = "empty id";
// Limit for the client, user, room and message ids that come from outside; the handlers refuse
// longer ones as malformed, and receive() drops a message whose client id is longer.
constexpr int MaxIdBytes = 256;
constexpr int RefusalsLoggedPerWindow = 5;
// QoS 1 delivers at least once, so a message may come twice; that is one reason why repeated
// requests have to be recognised.
constexpr int Qos = 1;

// Wall-clock time, as it is sent to engines as "since" and "createTime" and, with several
// instances, compared with times that another one stored.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// The same `save` number is read against a different constant for group and for user messages, so
// the kind must be known before the number means anything.
bool isUserSaveAlways(WireKind kind, int save)
{
    return rtc::net::isGroupKind(kind) ? save == rtc::MSG_GROUP_SAVE_ALWAYS : save == rtc::MSG_USER_SAVE_ALWAYS;
}

} // namespace

ClassroomService::ClassroomService(const ServiceSettings &settings, ClassroomStore &store, PresenceStore &presence,
                                   QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_mqtt(new LumoMqtt::MqttClient(this))
    , m_answers(store, settings.answersKeptSeconds)
    , m_order([this](const QString &clientId, const Request &request, bool again) {
        // One instance alone answered it already, on the way the copy came:
        // that answer reaches the engine. Instances of a district answer a
        // copy from the shared answer log, as it may have been another's.
        if (!again || m_leases)
            handle(clientId, request);
    })
    , m_presence(presence)
{
    // One timer does the housekeeping once a second. The answer log is purged just with leases,
    // since handle() makes claims in it only then; the sweep uses the same clock that receive()
    // passes to m_order.arrive().
    auto *purge = new QTimer(this);
    purge->setInterval(1000);
    connect(purge, &QTimer::timeout, this, [this] {
        if (m_leases)
            m_answers.purge();
        m_order.sweep(nowMs());
    });
    purge->start();
    // From here on m_leases being set or null is the test for scale-out in the whole class, so it
    // must exist before prepare() asks it for its schema.
    if (m_settings.scaleOut) {
        m_leases = new ShardLeases(store, m_settings.clientId, m_settings.shardLeaseMs, this);
        connect(m_leases, &ShardLeases::taken, this, &ClassroomService::onShardTaken);
        connect(m_leases, &ShardLeases::dropped, this, &ClassroomService::onShardDropped);
        auto *silence = new QTimer(this);
        silence->setInterval(m_settings.sessionHeartbeatMs);
        connect(silence, &QTimer::timeout, this, &ClassroomService::endSilentSessions);
        silence->start();
    }
    connect(m_mqtt, &LumoMqtt::MqttClient::connected, this, &ClassroomService::onConnected);
    connect(m_mqtt, &LumoMqtt::MqttClient::subscribed, this, &ClassroomService::onSubscribed);
    connect(m_mqtt, &LumoMqtt::MqttClient::messageReceived, this, &ClassroomService::onRequest);
    // An acknowledged publish frees a place among the outgoing messages, which is what held
    // requests wait for. Without this connection they would stay in m_held, and newer requests
    // would queue up behind them.
    connect(m_mqtt, &LumoMqtt::MqttClient::published, this, &ClassroomService::handleHeld);
    if (!m_settings.janus.isEmpty()) {
        m_media = new JanusPool(m_settings.janus, [this](const QString &clientId, const QString &event,
                                                         const QJsonObject &body) {
            sendEvent(clientId, event, body);
        }, this);
    }
    // Requests still waiting belong to the lost connection and are dropped, with the throttles and
    // media state built up for it. What happens to the sessions differs: one instance alone resets
    // presence, while an instance with leases leaves the sessions stored for whoever takes its
    // shards.
    connect(m_mqtt, &LumoMqtt::MqttClient::disconnected, this, [this] {
        m_held.clear();
        m_order.forgetIf([](const QString &) { return true; });
        m_throttles.clear();
        if (m_media)
            m_media->clear();
        if (m_leases) {
            // The shards go to instances that still reach the broker.
            qCWarning(lcClassroom) << "lost the broker; this instance's shards go to the others";
            m_leases->stop();
        } else {
            qCWarning(lcClassroom) << "lost the broker; sessions end and engines log in again";
            m_presence.reset();
        }
        // The next broker at once, and a pause once all of them failed.
        m_brokerIndex = (m_brokerIndex + 1) % (m_settings.furtherBrokers.size() + 1);
        // Index 0 is the main broker. With two further brokers the index runs 0, 1, 2, 0, and just
        // the step back to 0 waits 1000 ms. A successful connection does not reset it, so losing
        // broker 1 leads to broker 2. The timer also lets this signal handler return before the
        // client connects again.
        QTimer::singleShot(m_brokerIndex == 0 ? 1000 : 0, this, &ClassroomService::connectToBroker);
    });
}

ClassroomService::~ClassroomService() = default;

// Returns false with the store's last error in `error` when a schema or the shared start time
// cannot be had. `error` is written without a check, so it must point to a string.
bool ClassroomService::prepare(QString *error)
{
    m_store.setShared(m_settings.scaleOut);
    // The answer log's table is created for leased instances alone, as no one else writes to it.
    // The && stops at the first failure, so that lastError() still speaks of that one.
    const bool prepared = !m_leases || (m_answers.createSchema() && m_leases->createSchema());
    if (m_leases) {
        // Instances of one district answer hello with the same time, so
        // that an engine whose shard moves keeps its session.
        m_startedAt = m_store.firstStart(nowMs());
    }
    if (!prepared || m_startedAt < 0)
        *error = m_store.lastError();
    return prepared && m_startedAt >= 0;
}

void ClassroomService::start()
{
    connectToBroker();
    if (m_media)
        m_media->start();
}

// One broker per attempt, in turn. Only the instances of a district, which
// leave no will, give up on a broker that lets them in and never answers:
// one instance alone waits, since the will ("up":false) of a connection it
// gave up on could reach the engines after it said it was up.
void ClassroomService::connectToBroker()
{
    LumoMqtt::MqttClientSettings mqtt;
    // Index 1 stands for furtherBrokers.at(0), hence the minus one below; an index outside the
    // list falls back to the main broker.
    const bool further = m_brokerIndex > 0 && m_brokerIndex <= m_settings.furtherBrokers.size();
    mqtt.hostName = further ? m_settings.furtherBrokers.at(m_brokerIndex - 1).host : m_settings.brokerHost;
    mqtt.port = further ? m_settings.furtherBrokers.at(m_brokerIndex - 1).port : m_settings.brokerPort;
    if (m_leases && !m_settings.furtherBrokers.isEmpty())
        mqtt.connectTimeoutMs = BrokerAnswerTimeoutMs;
    mqtt.clientId = m_settings.clientId;
    mqtt.keepAliveSeconds = 10;
    // One of several instances going down leaves the service up.
    if (!m_leases) {
        mqtt.willTopic = rtc::net::statusTopic();
        // The broker publishes this when the connection breaks without a proper goodbye. It is
        // retained on the same topic as announce() uses, so it replaces the retained "up":true,
        // and an engine that subscribes later learns the present state.
        mqtt.willMessage = rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", false}});
        mqtt.willQos = Qos;
        mqtt.willRetain = true;
    }
    mqtt.security.setUserName(m_settings.userName);
    mqtt.security.setPassword(m_settings.password);
    // The same limit that receive() gives to readRequest().
    mqtt.limits.setMaxPayloadBytes(m_settings.maxRequestBytes);
    m_mqtt->setSettings(mqtt);
    m_mqtt->connectToHost();
}

// Ends the service for good. With leases the shards are given up and no "up":false is sent,
// because other instances may go on serving the engines.
void ClassroomService::stop()
{
    if (m_leases)
        m_leases->stop();
    else if (m_mqtt->state() == LumoMqtt::MqttClient::Connected) {
        // An orderly disconnect makes the broker discard the will, so the engines have to be told
        // here, before the connection closes.
        m_mqtt->publish(rtc::net::statusTopic(),
                        rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", false}}), Qos, true);
    }
    // With signals blocked, the disconnect below does not reach the handler from the constructor,
    // which would reset presence and schedule a new connection.
    m_mqtt->blockSignals(true);
    m_mqtt->disconnectFromHost();
}

void ClassroomService::onConnected()
{
    // A leased instance subscribes to nothing here: onShardTaken() subscribes shard by shard as
    // leases come in. It can announce at once, since its start time was fetched in prepare().
    if (m_leases) {
        m_leases->start();
        announce();
        return;
    }
    m_mqtt->subscribe(rtc::net::unshardedServiceTopicFilter(), Qos);
    // The id of this second subscription is kept so that onSubscribed() can tell its
    // acknowledgement from that of the first one.
    m_subscription = m_mqtt->subscribe(rtc::net::serviceTopicFilter(), Qos);
}

void ClassroomService::onSubscribed(int messageId)
{
    if (messageId != m_subscription)
        return;
    // One instance alone takes a new start time with each connection to a broker, as its presence
    // was reset when the last one was lost; engines see the change in "since". Announcing waits
    // for the acknowledgement, so that requests sent in reply to "up":true find the subscription
    // in place.
    m_startedAt = nowMs();
    announce();
}

void ClassroomService::onShardTaken(int shard)
{
    m_mqtt->subscribe(rtc::net::shardTopicFilter(shard), Qos);
    // endSilentSessions() needs this time to allow for the heartbeats that nobody read before the
    // shard came here. Taking the shard again overwrites it.
    m_shardTakenAt[shard] = nowMs();
}

// A session whose engine died while no instance read its shard had its
// will go to nobody: its engine's heartbeats tell it from the living. The
// heartbeats sent while the shard moved reached nobody either, so silence
// counts from the taking of the shard at the earliest.
void ClassroomService::endSilentSessions()
{
    // Sessions whose last sign of life is older than this count as silent. If SilentHeartbeats
    // were 3 and the interval 10000 ms, the limit would lie 30 seconds back.
    const qint64 before = nowMs() - SilentHeartbeats * qint64(m_settings.sessionHeartbeatMs);
    for (const QString &clientId : m_presence.sessionsSilentSince(before)) {
        const int shard = rtc::net::shardOf(clientId);
        // Sessions come from shared presence, so those of other instances' shards are left to
        // them. With a limit of 30 seconds, a shard taken 20 seconds ago is passed over, since its
        // engines have not yet had the full time to be heard here.
        if (!m_leases->owns(shard) || m_shardTakenAt.value(shard) >= before)
            continue;
        qCInfo(lcClassroom).noquote() << "engine" << clientId << "is gone: no heartbeat";
        endSession(clientId, rtc::OFF_REASON_TIMEOUT, rtc::OFF_REASON_TIMEOUT);
    }
}

void ClassroomService::onShardDropped(int shard)
{
    qCInfo(lcClassroom).noquote() << "no longer serves shard" << shard;
    // Drops what m_order still holds for the shard's engines, so that this instance does not act
    // on them beside the new owner. Other shards' requests stay.
    m_order.forgetIf([shard](const QString &clientId) { return rtc::net::shardOf(clientId) == shard; });
    // A shard may be dropped because the broker is gone, and then there is no connection to
    // unsubscribe on.
    if (m_mqtt->state() == LumoMqtt::MqttClient::Connected)
        m_mqtt->unsubscribe(rtc::net::shardTopicFilter(shard));
}

void ClassroomService::announce()
{
    // Retained, so that engines connecting later get it from the broker. `since` goes out as a
    // double because JSON numbers are doubles; milliseconds since 1970 are far below 2^53 and stay
    // exact.
    m_mqtt->publish(rtc::net::statusTopic(),
                    rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", true},
                                                 {"since", double(m_startedAt)}}),
                    Qos, true);
    qCInfo(lcClassroom).noquote() << "serving engines through" << m_mqtt->settings().hostName
                                  << m_mqtt->settings().port;
    Q_EMIT ready();
}

// ---------------------------------------------------------------------------
// Requests and answers

// A request is handled once the client can take everything it may send: an
// answer and an event to every member of a room. Until then requests wait
// here in order (at most what the broker queues towards the service), and
// the broker's acknowledgements of what was sent make room for them.
bool ClassroomService::canSendFanOut() const
{
    // With 50 members per room, 52 places must be free: if the client takes 100 messages, requests
    // are handled while at most 48 are waiting. The check is made for the largest fan-out because
    // a handler cannot stop halfway through a room.
    return m_mqtt->outgoingWaiting() + m_settings.maxMembersPerRoom + 2
        <= m_mqtt->settings().limits.maxOutgoingMessages();
}

void ClassroomService::onRequest(const QByteArray &payload, const QString &topic, bool)
{
    // The queue must be empty too: a request handled directly while others are held would overtake
    // them, for example a send before the join it depends on.
    if (m_held.empty() && canSendFanOut()) {
        receive(payload, topic);
        return;
    }
    m_held.push_back({payload, topic});
}

void ClassroomService::handleHeld()
{
    // Room is checked again for each request, since the one before may have used it up. What is
    // left waits for the next acknowledgement.
    while (!m_held.empty() && canSendFanOut()) {
        HeldRequest next = std::move(m_held.front());
        m_held.pop_front();
        receive(next.payload, next.topic);
    }
}

void ClassroomService::receive(const QByteArray &payload, const QString &topic)
{
    // The sender is known by the topic it published to, not by anything in the payload. Without a
    // usable id there is nobody to answer, so such a message is dropped silently.
    const QString clientId = rtc::net::clientIdOfServiceTopic(topic);
    if (clientId.isEmpty() || clientId.size() > MaxIdBytes)
        return;
    // Read before this instance gave its shard up: the shard's new instance,
    // or the engine's retry, answers it.
    if (m_leases && !m_leases->owns(rtc::net::shardOf(clientId)))
        return;
    const Request request = readRequest(payload, m_settings.maxRequestBytes);
    // Unreadable requests are refused before they reach m_order, which needs to see only requests
    // that can be carried out.
    if (!request.error.isEmpty()) {
        refuse(clientId, request, request.error);
        return;
    }
    // m_order decides when the request is due and calls the lambda from the constructor, which
    // leads to handle().
    m_order.arrive(clientId, request, nowMs());
}

// The operation is looked up before anything is claimed, so an unknown one leaves no row in the
// answer log.
void ClassroomService::handle(const QString &clientId, const Request &request)
{
    const auto handler = handlers().find(request.op);
    if (handler == handlers().end()) {
        refuse(clientId, request, QStringLiteral("unknown operation"));
        return;
    }
    // A request sent again is answered as before; what it changed is not
    // changed twice.
    const bool once = m_leases && request.id >= 0 && changesState(request.op);
    // The claim comes before the work: of two instances that read the same request, one gets
    // Claim::New and goes on, while the other stops here.
    if (once) {
        QByteArray earlier;
        switch (m_answers.claim(clientId, request.id, &earlier)) {
        case AnswerLog::Claim::Answered:
            // The stored bytes are published as they are, without running the handler again. An
            // empty record means there was nothing to send the first time, as with "bye".
            if (!earlier.isEmpty())
                m_mqtt->publish(rtc::net::clientTopic(clientId), earlier, Qos, false);
            return;
        // Whoever holds the claim will answer. If it dies first, a later retry finds the claim
        // abandoned and gets Claim::New.
        case AnswerLog::Claim::Pending:
            return;
        case AnswerLog::Claim::New:
            break;
        }
        // From here until m_recording is reset, publishAnswer() also keeps what it sends.
        // m_recorded is cleared first so that a handler without an answer does not store that of
        // an earlier request.
        m_recording = true;
        m_recorded.clear();
    }
    carryOut(clientId, request, handler.value());
    if (once) {
        m_recording = false;
        m_answers.record(clientId, request.id, m_recorded);
    }
}

bool ClassroomService::changesState(const QString &op)
{
    // Lists the operations that are merely repeated when they come twice; whatever is missing here
    // counts as changing state. A new reading operation left out still works, but costs a claim
    // and a record for each request.
    static const QSet<QString> reads{QStringLiteral("ping"), QStringLiteral("loginList"),
                                     QStringLiteral("groupList"), QStringLiteral("history")};
    return !reads.contains(op);
}

void ClassroomService::carryOut(const QString &clientId, const Request &request, Handler handler)
{
    // "hello" is the one operation that may arrive without a session. "lost" and "bye" without one
    // are ignored quietly, because what they ask for is already so.
    const bool opensSession = request.op == QLatin1String("hello");
    const bool endsSession = request.op == QLatin1String("lost") || request.op == QLatin1String("bye");
    const bool hasSession = m_presence.hasSession(clientId);
    if (!hasSession && !opensSession) {
        if (!endsSession)
            refuse(clientId, request, QStringLiteral("no session: say hello first"));
        return;
    }
    // Only clients with a session are counted: admit() creates a throttle entry, and endSession()
    // is what removes it again. The handler runs last, once both checks have passed.
    if (hasSession && !admit(clientId)) {
        refuse(clientId, request, QStringLiteral("too many requests"));
        return;
    }
    (this->*handler)(clientId, request);
}

bool ClassroomService::admit(const QString &clientId)
{
    Throttle &client = m_throttles[clientId];
    const qint64 now = nowMs();
    // A window starts with the first request that comes 1000 ms or more after the start of the
    // last one, not on a fixed beat. Starting it also allows refusals to be logged again.
    if (now - client.windowStart >= 1000) {
        client.windowStart = now;
        client.requestsInWindow = 0;
        client.errorsLogged = 0;
    }
    // Counts first and compares then: with a limit of 3, the third request in a window passes and
    // the fourth is refused. Refused requests count as well.
    return ++client.requestsInWindow <= m_settings.maxRequestsPerSecond;
}

void ClassroomService::publish(const QString &clientId, const QJsonObject &object)
{
    m_mqtt->publish(rtc::net::clientTopic(clientId), rtc::net::encode(object), Qos, false);
}

// Answers take this way and events use publish(), so an event sent by a handler while m_recording
// is set cannot replace the answer being recorded.
void ClassroomService::publishAnswer(const QString &clientId, const QJsonObject &object)
{
    const QByteArray payload = rtc::net::encode(object);
    if (m_recording)
        m_recorded = payload;
    m_mqtt->publish(rtc::net::clientTopic(clientId), payload, Qos, false);
}

void ClassroomService::answer(const QString &clientId, const Request &request, QJsonObject body)
{
    // The frame fields are set last and overwrite the body's own. "re" repeats the request's id,
    // by which the engine matches the answer to its request.
    body.insert(QStringLiteral("v"), rtc::net::WireVersion);
    body.insert(QStringLiteral("re"), double(request.id));
    body.insert(QStringLiteral("op"), request.op);
    // Success is the default: handlers set "code" just to report a failure.
    if (!body.contains(QLatin1String("code")))
        body.insert(QStringLiteral("code"), 0);
    publishAnswer(clientId, body);
}

void ClassroomService::refuse(const QString &clientId, const Request &request, const QString &error)
{
    logRefusal(clientId, request.op, error);
    // A negative id marks a request without one, whose sender could not match an answer; its
    // refusal is just logged.
    if (request.id < 0)
        return;
    answer(clientId, request, QJsonObject{{"code", -1}, {"error", error}});
}

void ClassroomService::logRefusal(const QString &clientId, const QString &op, const QString &error)
{
    // A flooding client gets a few lines per second, not one per request.
    const auto client = m_throttles.find(clientId);
    // The counter is read before it is raised, so the values 0 to 4 are logged and the sixth
    // refusal in a window is the first to be left out.
    if (client != m_throttles.end() && client->errorsLogged++ >= RefusalsLoggedPerWindow)
        return;
    qCInfo(lcClassroom).noquote() << "refused" << (op.isEmpty() ? QStringLiteral("?") : op) << "of" << clientId
                                  << ":" << error;
}

void ClassroomService::sendEvent(const QString &clientId, const QString &name, QJsonObject body)
{
    body.insert(QStringLiteral("v"), rtc::net::WireVersion);
    // "ev" in place of "re" tells an engine that this is not the answer to a request.
    body.insert(QStringLiteral("ev"), name);
    publish(clientId, body);
}

// ---------------------------------------------------------------------------
// Sessions and logins

void ClassroomService::hello(const QString &clientId, const Request &request)
{
    // The engine connected again: what it had before is gone, and its
    // place is kept.
    const bool known = m_presence.hasSession(clientId);
    if (known)
        endSession(clientId, rtc::OFF_REASON_NETWORK, rtc::OFF_REASON_NETWORK);
    // The number of the engine's connection is kept with the session, so that lost() can later
    // recognise the will of an older one.
    const qint64 connection = FieldReader(request.body).int64("conn");
    // An engine that had a session a moment ago is let in without regard to maxClients. Otherwise
    // a newcomer could take its place, or a full service would turn away an engine it was already
    // serving.
    switch (m_presence.openSession(clientId, known ? std::numeric_limits<int>::max() : m_settings.maxClients,
                                   connection)) {
    case PresenceStore::Admission::Admitted:
        break;
    case PresenceStore::Admission::TooManyClients:
        refuse(clientId, request, QStringLiteral("too many clients"));
        return;
    default:
        refuse(clientId, request, QStringLiteral("service storage failed"));
        return;
    }
    // A new session starts with fresh counters.
    m_throttles.insert(clientId, Throttle());
    QJsonObject answered{{"since", double(m_startedAt)}};
    if (m_leases) {
        // The session gets its first sign of life before the answer leaves, so that
        // endSilentSessions() counts from now. "heartbeat" gives the engine the interval that the
        // silence limit is reckoned from.
        m_presence.touch(clientId, nowMs());
        answered.insert(QStringLiteral("heartbeat"), m_settings.sessionHeartbeatMs);
    }
    answer(clientId, request, answered);
}

void ClassroomService::ping(const QString &clientId, const Request &request)
{
    // Only leased instances look for silent sessions, so the store is spared the write otherwise.
    if (m_leases)
        m_presence.touch(clientId, nowMs());
    answer(clientId, request, QJsonObject());
}

void ClassroomService::goodbye(const QString &clientId, const Request &)
{
    // No answer is sent. The login, if there is one, ends as a normal leave, unlike in lost().
    endSession(clientId, rtc::OFF_REASON_LEAVE, 1);
}

void ClassroomService::lost(const QString &clientId, const Request &request)
{
    // The will of a connection before the session's own (the broker took
    // it in late, or another node published it after the engine had moved)
    // leaves the session alone.
    const qint64 connection = FieldReader(request.body).int64("conn");
    // If the session was opened with connection 7, a will naming 6 is ignored, while 7 itself ends
    // the session. Zero and negative numbers skip the comparison and end it too.
    if (connection > 0 && connection < m_presence.connectionOf(clientId)) {
        qCInfo(lcClassroom).noquote() << "engine" << clientId << "lost an earlier connection";
        return;
    }
    qCInfo(lcClassroom).noquote() << "engine" << clientId << "lost its connection";
    endSession(clientId, rtc::OFF_REASON_NETWORK, rtc::OFF_REASON_NETWORK);
}

void ClassroomService::endSession(const QString &clientId, rtc::EOffReason reason, int logoutReason)
{
    if (!m_presence.hasSession(clientId))
        return;
    // The login goes first, since leaving rooms and telling others still needs the records kept
    // under this client. Without a session nothing happens, so a second call does no harm.
    endLogin(clientId, reason, logoutReason, false);
    m_presence.closeSession(clientId);
    m_throttles.remove(clientId);
}

void ClassroomService::endLogin(const QString &clientId, rtc::EOffReason reason, int logoutReason, bool notifySelf)
{
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    if (!login)
        return;
    // A copy, because the login is cleared below while the notice about it is still to be sent.
    rtc::LoginUserInfo ended = login->info;
    // Rooms are left while the login still exists, so room members hear "userOut" before the
    // user's other clients hear "logoutNotify".
    for (const std::string &roomId : m_presence.roomsOf(clientId))
        removeMember(roomId, clientId, reason);
    ended.logoutReason = logoutReason;
    // Cleared before the user's clients are listed, so the ended login is no longer among them.
    // Whether its own engine hears of it is left to notifySelf, which login() sets for a displaced
    // one.
    m_presence.clearLogin(clientId);
    const QJsonObject notice{{"user", rtc::net::toJson(ended)}};
    for (const QString &other : clientsOfUser(ended.userId))
        sendEvent(other, QStringLiteral("logoutNotify"), notice);
    if (notifySelf)
        sendEvent(clientId, QStringLiteral("logoutNotify"), notice);
}

// One user may be logged in on several clients at once; each of them is listed.
std::vector<QString> ClassroomService::clientsOfUser(const std::string &userId)
{
    std::vector<QString> ids;
    for (const PresenceStore::Login &login : m_presence.loginsOfUser(userId))
        ids.push_back(login.clientId);
    return ids;
}

void ClassroomService::login(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const QJsonObject userObject = body.object("user");
    FieldReader user(userObject);
    rtc::LoginUserInfo info = rtc::net::loginFromJson(user);
    // Two readers are checked because the user object has its own: an error inside it does not
    // show in the outer one.
    if (!body.ok() || !user.ok() || info.userId.size() > MaxIdBytes) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    if (info.userId.empty()) {
        refuse(clientId, request, QLatin1String(EmptyId));
        return;
    }
    // Drawn before anything is ended: if the store fails here, the engine and the user's other
    // clients keep the logins they have.
    const qint64 number = m_store.nextLoginNumber();
    if (number < 0) {
        refuse(clientId, request, QStringLiteral("service storage failed"));
        return;
    }
    // A new login replaces this engine's previous one.
    endLogin(clientId, rtc::OFF_REASON_LEAVE, 1, false);
    // The older login of the same user on the same kind of client is
    // displaced: it hears of it with reason 5 and its own record.
    for (const PresenceStore::Login &other : m_presence.loginsOfUser(info.userId)) {
        // A login on a different kind of client stays, so the same user can be present once per
        // client type.
        if (other.info.clientType == info.clientType) {
            qCInfo(lcClassroom).noquote() << "login of" << qs(info.userId) << "displaces" << other.clientId;
            endLogin(other.clientId, rtc::OFF_REASON_KICKED, 5, true);
        }
    }
    // The number makes the id, for example "login-42" for 42, and is also stored with the login.
    // The id is set before the notice is built, because that record goes to the user's other
    // clients and back in the answer.
    info.loginId = "login-" + std::to_string(number);
    info.logoutReason = 0;
    const QJsonObject notice{{"user", rtc::net::toJson(info)}};
    // Runs before setLogin(), while this engine is not yet listed under the user; it learns of its
    // login from the answer and not from an event as well.
    for (const QString &other : clientsOfUser(info.userId))
        sendEvent(other, QStringLiteral("loginNotify"), notice);
    if (!m_presence.setLogin(clientId, info, number)) {
        refuse(clientId, request, QStringLiteral("service storage failed"));
        return;
    }
    answer(clientId, request, notice);
    // Stored messages follow the answer, so the engine knows it is logged in when the first one
    // arrives.
    deliverOffline(clientId, info.userId);
}

void ClassroomService::deliverOffline(const QString &clientId, const std::string &userId)
{
    for (const auto &[kind, msg] : m_store.takeOffline(userId))
        sendEvent(clientId, QStringLiteral("msg"), QJsonObject{{"kind", rtc::net::kindName(kind)},
                                                               {"msg", rtc::net::toJson(msg)}});
}

void ClassroomService::logout(const QString &clientId, const Request &request)
{
    // Only the login ends here; the session stays open, and the engine can log in again without
    // another "hello".
    if (!m_presence.loginOf(clientId)) {
        refuse(clientId, request, QLatin1String(NotLoggedIn));
        return;
    }
    endLogin(clientId, rtc::OFF_REASON_LEAVE, 1, false);
    answer(clientId, request, QJsonObject());
}

void ClassroomService::loginList(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string userId = body.text("userId");
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    // The asking engine's own login first, then in the order of logging in.
    std::vector<PresenceStore::Login> logins = m_presence.loginsOfUser(userId);
    // Stable, so that the others keep their order: logins A, B, C asked for by C come back as C,
    // A, B.
    std::stable_partition(logins.begin(), logins.end(),
                          [&clientId](const PresenceStore::Login &login) { return login.clientId == clientId; });
    QJsonArray list;
    for (const PresenceStore::Login &login : logins)
        list.append(rtc::net::toJson(login.info));
    answer(clientId, request, QJsonObject{{"list", list}});
}

void ClassroomService::rename(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string loginId = body.text("loginId");
    const std::string userName = body.text("userName");
    const bool notify = body.flag("notify");
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    // An engine renames its own login only.
    const PresenceStore::Login *own = m_presence.loginOf(clientId);
    // The login id must match the present login, so a rename meant for an earlier login is
    // refused. The refusal repeats the name that was asked for.
    if (!own || own->info.loginId != loginId) {
        QJsonObject refused{{"code", -1}, {"error", "unknown login"}, {"userName", qs(userName)}};
        logRefusal(clientId, request.op, QStringLiteral("unknown login"));
        answer(clientId, request, refused);
        return;
    }
    rtc::LoginUserInfo login = own->info;
    login.userName = userName;
    // Stored under the same number as before: a rename is not a new login.
    m_presence.setLogin(clientId, login, own->number);
    for (const std::string &roomId : m_presence.roomsOf(clientId)) {
        if (const rtc::GroupUserInfo *member = m_presence.member(roomId, clientId)) {
            rtc::GroupUserInfo renamed = *member;
            // Each room's member record holds its own copy of the name in field5, put there by
            // join(). Without this step, those who join later would be given the old name.
            renamed.field5 = userName;
            m_presence.updateMember(roomId, clientId, renamed);
        }
    }
    answer(clientId, request, QJsonObject{{"userName", qs(userName)}});
    if (!notify)
        return;
    const QJsonObject notice{{"userId", qs(login.userId)}, {"loginId", qs(loginId)}, {"userName", qs(userName)}};
    sendEvent(clientId, QStringLiteral("nameNotify"), notice);
    for (const QString &peer : roomPeers(clientId))
        sendEvent(peer, QStringLiteral("nameNotify"), notice);
}

std::vector<QString> ClassroomService::roomPeers(const QString &clientId)
{
    std::vector<QString> peers;
    for (const std::string &roomId : m_presence.roomsOf(clientId)) {
        for (const PresenceStore::Member &member : m_presence.members(roomId)) {
            if (member.clientId != clientId)
                peers.push_back(member.clientId);
        }
    }
    // Peers sharing several rooms with the engine are collected once per room. Sorting brings
    // equal ids together so that unique() can drop them: with peer B in two rooms, B gets one
    // event.
    std::sort(peers.begin(), peers.end());
    peers.erase(std::unique(peers.begin(), peers.end()), peers.end());
    return peers;
}

// ---------------------------------------------------------------------------
// Rooms

void ClassroomService::join(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const QJsonObject roomObject = body.object("room");
    FieldReader reader(roomObject);
    const rtc::JoinRoomInfo info = rtc::net::joinFromJson(reader);
    // Refusals name the room too, so that the engine can tell which join failed.
    const QJsonObject failure{{"roomId", qs(info.roomId)}};
    const auto refuseJoin = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        QJsonObject refused = failure;
        refused.insert(QStringLiteral("code"), -1);
        refused.insert(QStringLiteral("error"), error);
        answer(clientId, request, refused);
    };
    if (!body.ok() || !reader.ok() || info.roomId.size() > MaxIdBytes) {
        refuseJoin(QLatin1String(Malformed));
        return;
    }
    if (info.roomId.empty()) {
        refuseJoin(QLatin1String(EmptyId));
        return;
    }
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    if (!login) {
        refuseJoin(QLatin1String(NotLoggedIn));
        return;
    }
    // User id, login id and name come from the login held here; the request supplies only extInfo.
    // A client therefore cannot join under another user's name.
    rtc::GroupUserInfo member;
    member.userId = login->info.userId;
    member.loginId = login->info.loginId;
    member.field5 = login->info.userName;
    member.extInfo = info.userInfo;
    // The limits are passed along so that the presence store decides and adds in one call. Each
    // refusal below leaves before any member is told.
    switch (m_presence.putMember(info.roomId, clientId, info.isGroup, member, m_settings.maxRooms,
                                 m_settings.maxMembersPerRoom)) {
    case PresenceStore::Admission::Admitted:
        break;
    case PresenceStore::Admission::TooManyRooms:
        refuseJoin(QStringLiteral("too many rooms"));
        return;
    case PresenceStore::Admission::RoomFull:
        refuseJoin(QStringLiteral("room full"));
        return;
    default:
        refuseJoin(QStringLiteral("service storage failed"));
        return;
    }

    // Read after the member was added, so the list and the count include the one who joined: the
    // first to enter a room gets a count of 1.
    const std::vector<PresenceStore::Member> &room = m_presence.members(info.roomId);
    QJsonArray members;
    for (const PresenceStore::Member &m : room)
        members.append(rtc::net::toJson(m.info));
    const int count = int(room.size());
    // "media" tells the engine whether publishing and playing can work in this room: it needs a
    // media server, and groups are left out.
    answer(clientId, request, QJsonObject{{"roomId", qs(info.roomId)}, {"member", rtc::net::toJson(member)},
                                          {"members", members}, {"count", count}, {"isGroup", info.isGroup},
                                          {"media", m_media != nullptr && !info.isGroup}});
    // The others get the new member and the new count, not the whole list, which they can keep up
    // by themselves.
    const QJsonObject notice{{"roomId", qs(info.roomId)}, {"member", rtc::net::toJson(member)}, {"count", count}};
    for (const PresenceStore::Member &m : room) {
        if (m.clientId != clientId)
            sendEvent(m.clientId, QStringLiteral("userIn"), notice);
    }
}

void ClassroomService::removeMember(const std::string &roomId, const QString &clientId, rtc::EOffReason reason)
{
    const rtc::GroupUserInfo *own = m_presence.member(roomId, clientId);
    if (!own)
        return;
    // Copied before the removal, since the notice still has to describe who left.
    rtc::GroupUserInfo left = *own;
    // If the store did not remove the member, nobody is told and the media side is left alone.
    if (!m_presence.removeMember(roomId, clientId))
        return;
    // An involuntary end is also noted as text in the record; for other reasons field7 keeps what
    // it had.
    if (reason == rtc::OFF_REASON_TIMEOUT)
        left.field7 = "timeout";
    else if (reason == rtc::OFF_REASON_NETWORK)
        left.field7 = "network";
    // Read after the removal: the count is of those who remain, and the one who left gets no
    // "userOut".
    const std::vector<PresenceStore::Member> &members = m_presence.members(roomId);
    if (m_media)
        m_media->memberLeft(roomId, clientId);
    const QJsonObject notice{{"roomId", qs(roomId)}, {"member", rtc::net::toJson(left)},
                             {"reason", int(reason)}, {"count", int(members.size())}};
    for (const PresenceStore::Member &m : members)
        sendEvent(m.clientId, QStringLiteral("userOut"), notice);
}

void ClassroomService::leave(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string roomId = body.text("roomId");
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    if (!m_presence.member(roomId, clientId)) {
        logRefusal(clientId, request.op, QLatin1String(NotInRoom));
        answer(clientId, request, QJsonObject{{"code", -1}, {"error", NotInRoom}, {"roomId", qs(roomId)}});
        return;
    }
    // Membership was checked first so that a wrong room gets an error; removeMember() itself would
    // return without a word.
    removeMember(roomId, clientId, rtc::OFF_REASON_LEAVE);
    answer(clientId, request, QJsonObject{{"roomId", qs(roomId)}});
}

void ClassroomService::groupList(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const QJsonObject requestObject = body.object("request");
    FieldReader reader(requestObject);
    const rtc::GroupListRequest groupRequest = rtc::net::groupRequestFromJson(reader);
    if (!body.ok() || !reader.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    QJsonArray groups;
    // The room id fills the first two fields of the record, and the third stays empty.
    for (const PresenceStore::Group &group : m_presence.groupsOfUser(groupRequest.userId))
        groups.append(rtc::net::toJson(rtc::GroupInfo{group.roomId, group.roomId, std::string(), group.count, 1}));
    answer(clientId, request, QJsonObject{{"userId", qs(groupRequest.userId)}, {"groups", groups}});
}

void ClassroomService::updateMember(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string roomId = body.text("roomId");
    const std::string extInfo = body.text("extInfo");
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    // Both outcomes repeat what was asked for, so it is built once before the membership check.
    const QJsonObject about{{"roomId", qs(roomId)}, {"extInfo", qs(extInfo)}};
    const rtc::GroupUserInfo *found = m_presence.member(roomId, clientId);
    if (!found) {
        QJsonObject refused = about;
        refused.insert(QStringLiteral("code"), -1);
        refused.insert(QStringLiteral("error"), QLatin1String(NotInRoom));
        logRefusal(clientId, request.op, QLatin1String(NotInRoom));
        answer(clientId, request, refused);
        return;
    }
    // The edited copy is stored and then used for answer and notice alike, so the engine and the
    // rest of the room see the same record. Only extInfo changes.
    rtc::GroupUserInfo own = *found;
    own.extInfo = extInfo;
    m_presence.updateMember(roomId, clientId, own);
    QJsonObject answered = about;
    answered.insert(QStringLiteral("member"), rtc::net::toJson(own));
    answer(clientId, request, answered);
    const QJsonObject notice{{"roomId", qs(roomId)}, {"member", rtc::net::toJson(own)}};
    for (const PresenceStore::Member &m : m_presence.members(roomId)) {
        if (m.clientId != clientId)
            sendEvent(m.clientId, QStringLiteral("userUpdate"), notice);
    }
}

// ---------------------------------------------------------------------------
// Messages

void ClassroomService::send(const QString &clientId, const Request &request)
{
    FieldReader body(request.body, m_settings.maxRequestBytes);
    const std::optional<WireKind> kind = rtc::net::kindFromName(body.qtext("kind"));
    rtc::MsgInfo msg;
    msg.receiver = body.text("target");
    msg.msgId = body.text("msgId");
    msg.type = body.integer("type");
    msg.binary = body.flag("binary");
    msg.content = body.content("content", "data");
    const int save = body.integer("save");
    // Refusals carry kind, target and message id back, by which the engine finds the message that
    // failed. The kind is repeated as it was sent, since it may be one that is not known here.
    const auto refuseSend = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        answer(clientId, request, QJsonObject{{"code", -1}, {"error", error}, {"kind", body.qtext("kind")},
                                              {"target", qs(msg.receiver)}, {"msgId", qs(msg.msgId)},
                                              {"type", msg.type}});
    };
    // Message ids are required because stored messages are told apart by them, and the answer
    // refers to them. An empty target is checked separately, to give it its own error text.
    if (!body.ok() || !kind || msg.msgId.empty() || msg.msgId.size() > MaxIdBytes || msg.receiver.size() > MaxIdBytes) {
        refuseSend(QLatin1String(Malformed));
        return;
    }
    if (msg.receiver.empty()) {
        refuseSend(QLatin1String(EmptyId));
        return;
    }
    if (int(msg.content.size()) > m_settings.maxMessageBytes) {
        refuseSend(QStringLiteral("message too large"));
        return;
    }
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    if (!login) {
        refuseSend(QLatin1String(NotLoggedIn));
        return;
    }
    // Sender and name are taken from the login, whatever the request says.
    msg.sender = login->info.userId;
    msg.senderName = login->info.userName;
    // Group messages need membership in the target room. For messages to a user the target is a
    // user id, which needs no such check.
    if (rtc::net::isGroupKind(*kind) && !m_presence.member(msg.receiver, clientId)) {
        refuseSend(QLatin1String(NotInRoom));
        return;
    }
    // The service's clock sets the time, so one conversation does not depend on the clocks of its
    // engines. It must be set before msgObject is built, which is what receivers and sender are
    // given.
    msg.createTime = nowMs();
    const QJsonObject msgObject = rtc::net::toJson(msg);
    if (isUserSaveAlways(*kind, save)) {
        // The receivers have the message once its insert holds, without
        // waiting for the commit's write; the sender's acknowledgement
        // follows the commit, so what is acknowledged is stored. A commit
        // that fails is refused to the sender (the receivers have it).
        const ClassroomStore::StoreResult stored =
            m_store.store(*kind, msg, [&] { route(clientId, *kind, msg, msgObject, save); });
        // A duplicate id is reported apart from a storage failure, so that the engine can tell a
        // message that exists already from one that was not kept.
        if (stored != ClassroomStore::StoreResult::Stored) {
            refuseSend(stored == ClassroomStore::StoreResult::Duplicate ? QStringLiteral("duplicate message id")
                                                                        : QStringLiteral("service storage failed"));
            return;
        }
        // Only a stored message can make the conversation longer than maxStoredPerRoom, so
        // trimming has its place here and not on the other path.
        m_store.trimConversation(*kind, msg, m_settings.maxStoredPerRoom);
    } else {
        route(clientId, *kind, msg, msgObject, save);
    }
    // The sender gets the complete record back, with the time and sender name set here, and so
    // holds the same message as the receivers.
    answer(clientId, request, QJsonObject{{"kind", rtc::net::kindName(*kind)}, {"target", qs(msg.receiver)},
                                          {"msgId", qs(msg.msgId)}, {"type", msg.type}, {"msg", msgObject}});
}

void ClassroomService::route(const QString &clientId, WireKind kind, const rtc::MsgInfo &msg,
                             const QJsonObject &msgObject, int save)
{
    const bool group = rtc::net::isGroupKind(kind);
    const QJsonObject delivery{{"kind", rtc::net::kindName(kind)}, {"msg", msgObject}};
    // In a group, the sending client is skipped, not the user: a second client of the same user in
    // the room gets the message. Group messages leave here and are not queued for absent members.
    if (group) {
        for (const PresenceStore::Member &m : m_presence.members(msg.receiver)) {
            if (m.clientId != clientId)
                sendEvent(m.clientId, QStringLiteral("msg"), delivery);
        }
        return;
    }
    const std::vector<QString> receivers = clientsOfUser(msg.receiver);
    for (const QString &receiver : receivers) {
        if (receiver != clientId)
            sendEvent(receiver, QStringLiteral("msg"), delivery);
    }
    // Queued only if the user has no login at all; one logged-in client is enough to count as
    // reached. The sender counts as well: a message to oneself from the only client is neither
    // sent as an event nor queued.
    if (receivers.empty() && save == rtc::MSG_USER_SAVE_OFFLINE)
        m_store.queueOffline(kind, msg.receiver, msg);
}

void ClassroomService::history(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::optional<WireKind> kind = rtc::net::kindFromName(body.qtext("kind"));
    ClassroomStore::HistoryQuery query;
    query.target = body.text("target");
    query.type = body.integer("type");
    query.startTime = body.int64("startTime");
    query.endTime = body.int64("endTime");
    query.maxNum = body.integer("maxNum");
    query.newer = body.integer("option") == 1;
    query.cursor = body.text("cursor");
    const bool group = kind && rtc::net::isGroupKind(*kind);
    // Built before the checks so that refusals repeat target and cursor. The name of the target
    // field depends on the kind; an unknown kind falls to "userId".
    QJsonObject respond{{"kind", body.qtext("kind")}, {group ? "roomId" : "userId", qs(query.target)},
                        {"cursor", qs(query.cursor)}};
    const auto refuseHistory = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        respond.insert(QStringLiteral("code"), -1);
        respond.insert(QStringLiteral("error"), error);
        respond.insert(QStringLiteral("count"), 0);
        answer(clientId, request, respond);
    };
    if (!body.ok() || !kind) {
        refuseHistory(QLatin1String(Malformed));
        return;
    }
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    if (!login) {
        refuseHistory(QLatin1String(NotLoggedIn));
        return;
    }
    query.kind = *kind;
    // The asking user comes from the login, as a conversation between two users is found by both
    // of them.
    query.me = login->info.userId;
    std::list<rtc::MsgInfo> page = m_store.history(query, m_settings.historyPageLimit);
    // Must come before the cursor and the count are worked out, as both describe the page that is
    // really sent.
    keepWithinAnswer(page, query.newer);
    QJsonArray msgs;
    for (const rtc::MsgInfo &msg : page)
        msgs.append(rtc::net::toJson(msg));
    // The cursor is the end of the page to go on from: for messages m4, m5, m6 it is m6 when
    // asking for newer ones and m4 otherwise. An empty page leaves the cursor of the request in
    // place.
    if (!page.empty())
        respond.insert(QStringLiteral("cursor"), qs(query.newer ? page.back().msgId : page.front().msgId));
    respond.insert(QStringLiteral("msgs"), msgs);
    respond.insert(QStringLiteral("count"), int(page.size()));
    answer(clientId, request, respond);
}

// An answer must fit what an engine reads of one payload: a page of large
// messages keeps those next to the cursor, so that paging on from the
// answer's cursor misses nothing.
void ClassroomService::keepWithinAnswer(std::list<rtc::MsgInfo> &page, bool newer)
{
    qint64 bytes = 0;
    // Adds up as it goes, through the reference, so the total holds although find_if() copies the
    // lambda. Content of 3000 bytes counts as 4000 + 512 = 4512. The first message that takes the
    // sum past the limit is where the page is cut.
    const auto tooMany = [&bytes](const rtc::MsgInfo &msg) {
        // Base64 makes binary content a third larger; the rest of a record
        // is small.
        bytes += qint64(msg.content.size()) * 4 / 3 + 512;
        return bytes > MaxAnswerBytes;
    };
    if (newer) {
        // Going forward, the cursor lies before the front of the page, so the end is dropped. If
        // A, B, C pass the limit at C, then A and B stay; if A alone is too large, it is kept so
        // that paging can move on.
        const auto cut = std::find_if(page.begin(), page.end(), tooMany);
        page.erase(cut == page.begin() ? std::next(cut) : cut, page.end());
    } else {
        // Going back, the search runs from the newest message. If A, B, C pass the limit at B,
        // cut.base() points to C, so A and B are erased and C stays. If C alone is too large,
        // prev() steps back to keep it.
        const auto cut = std::find_if(page.rbegin(), page.rend(), tooMany);
        page.erase(page.begin(), cut == page.rbegin() ? std::prev(cut.base()) : cut.base());
    }
}

void ClassroomService::erase(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const bool chat = body.flag("chat");
    const QJsonObject requestObject = body.object("request");
    FieldReader reader(requestObject);
    const rtc::MsgDeleteRequest deletion = rtc::net::deleteFromJson(reader);
    // The error text is sent twice, in "error" as in other answers and in field2, which holds the
    // target when the deletion succeeds.
    const auto refuseDelete = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        answer(clientId, request, QJsonObject{{"chat", chat}, {"code", -1}, {"error", error}, {"field2", error}});
    };
    if (!body.ok() || !reader.ok()) {
        refuseDelete(QLatin1String(Malformed));
        return;
    }
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    if (!login) {
        refuseDelete(QLatin1String(NotLoggedIn));
        return;
    }
    // The two types lead to different targets below: 2 names a room and 1 a user.
    if (deletion.targetType != 1 && deletion.targetType != 2) {
        refuseDelete(QStringLiteral("unknown target type"));
        return;
    }
    const std::string &me = login->info.userId;
    const int deleted = m_store.erase(chat, me, deletion);
    // Below zero means that the store failed. Zero is a success with nothing deleted and is
    // answered as "0".
    if (deleted < 0) {
        refuseDelete(QStringLiteral("service storage failed"));
        return;
    }
    // Says whose messages were deleted: the room for type 2, otherwise the user in field1, or the
    // asking user when field1 is empty.
    const std::string about = deletion.targetType == 2 ? deletion.roomId
                                                       : (deletion.field1.empty() ? me : deletion.field1);
    answer(clientId, request, QJsonObject{{"chat", chat}, {"field2", qs(about)},
                                          {"field3", QString::number(deleted)}});
}

// ---------------------------------------------------------------------------
// Media

void ClassroomService::media(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string roomId = body.text("roomId");
    // Three operations share this handler but carry different fields: "publish" has no userId and
    // "play" has no sdp. Only those that belong to the operation are read, so body.ok() judges
    // just them.
    const bool publishing = request.op == QLatin1String("publish");
    const std::string userId = publishing ? std::string() : body.text("userId");
    const QString sdp = request.op == QLatin1String("play") ? QString() : qs(body.text("sdp"));
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    const PresenceStore::Login *login = m_presence.loginOf(clientId);
    const std::string ownUserId = login ? login->info.userId : std::string();
    // Membership is checked here because the media pool is handed plain ids. An unknown login and
    // a foreign room get the same answer.
    if (!login || !m_presence.member(roomId, clientId)) {
        refuse(clientId, request, QLatin1String(NotInRoom));
        return;
    }
    if (!m_media) {
        refuse(clientId, request, QStringLiteral("no media server"));
        return;
    }
    // Client id and request are captured by value, so the reply can be used after this handler has
    // returned and its references are gone. Failures from the media side are logged like other
    // refusals before they are passed on.
    const auto reply = [this, clientId, request](const QJsonObject &answered) {
        if (answered.value(QLatin1String("code")).toInt() != 0)
            logRefusal(clientId, request.op, answered.value(QLatin1String("error")).toString());
        answer(clientId, request, answered);
    };
    if (publishing)
        m_media->publish(clientId, ownUserId, roomId, sdp, reply);
    else if (request.op == QLatin1String("play"))
        m_media->play(clientId, roomId, userId, reply);
    else
        m_media->playStart(clientId, roomId, userId, sdp, reply);
}

const QHash<QString, ClassroomService::Handler> &ClassroomService::handlers()
{
    using S = ClassroomService;
    // Built once, at the first request. The names are what engines send in "op"; one that just
    // reads should be listed in changesState() as well. The media operations share a handler,
    // which looks at the name again.
    static const QHash<QString, Handler> table{
        {QStringLiteral("hello"), &S::hello},
        {QStringLiteral("ping"), &S::ping},
        {QStringLiteral("bye"), &S::goodbye},
        {QStringLiteral("lost"), &S::lost},
        {QStringLiteral("login"), &S::login},
        {QStringLiteral("logout"), &S::logout},
        {QStringLiteral("loginList"), &S::loginList},
        {QStringLiteral("rename"), &S::rename},
        {QStringLiteral("join"), &S::join},
        {QStringLiteral("leave"), &S::leave},
        {QStringLiteral("groupList"), &S::groupList},
        {QStringLiteral("updateMember"), &S::updateMember},
        {QStringLiteral("send"), &S::send},
        {QStringLiteral("history"), &S::history},
        {QStringLiteral("delete"), &S::erase},
        {QStringLiteral("publish"), &S::media},
        {QStringLiteral("play"), &S::media},
        {QStringLiteral("playStart"), &S::media},
    };
    return table;
}

} // namespace LumoClassroom
