/*
 * Turns engine calls into JSON requests over MQTT, and the service's answers and events into
 * callbacks. Calls from other threads enter through post() and runPosted(), so the connection and
 * request state is used on the link's own thread. A connection first subscribes, then says hello,
 * and only a successful hello opens the session in which sendWaiting() publishes requests.
 * request() files each one in m_pending until an answer, a timeout or a loss ends it, and in
 * m_unsent until it is published. After a reported loss the next session repeats the login and the
 * joins.
 */
#include "netlink.h"

#include "netmedia.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <limits>
#include <vector>

namespace rtc {
namespace net {

namespace {

constexpr int Qos = 1;
constexpr int KeepAliveSeconds = 10;
// Compared with ==, so one outage reports it once. onConnected() resets the count: losing a
// working connection is failure 1, and the fourth failed attempt after it is failure 5.
constexpr int ReconnectFailuresReported = 5;
// JSON numbers carry integers exactly up to 2^53.
constexpr uint64_t MaxWireTime = uint64_t(1) << 53;

const char NotConnected[] = "network";

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString qs(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

bool succeeded(const QJsonObject &answer)
{
    return answer.value(QLatin1String("code")).toInt(-1) == 0;
}

std::string errorOf(const QJsonObject &answer)
{
    return answer.value(QLatin1String("error")).toString().toStdString();
}

// Reads the record under `key` with one of the wire's readers. A value that is missing, is no
// object or leaves the reader not ok gives nothing, so callers never see a half-read record.
template<typename Record>
std::optional<Record> recordAt(const QJsonObject &object, const char *key, Record (*read)(FieldReader &))
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject inner = value.toObject();
    FieldReader reader(inner);
    Record record = read(reader);
    if (!reader.ok())
        return std::nullopt;
    return record;
}

void deliverMessage(RtcMediaCallback &cb, WireKind kind, const MsgInfo &msg)
{
    switch (kind) {
    case WireKind::UserChat:
        cb.onChatMsg(msg);
        break;
    case WireKind::GroupChat:
        cb.onGroupChatMsg(msg.receiver, msg);
        break;
    case WireKind::UserRpc:
        cb.onUserMsg(msg);
        break;
    case WireKind::GroupRpc:
        cb.onGroupMsg(msg.receiver, msg);
        break;
    case WireKind::GroupPaint:
        cb.onGroupPaintMsg(msg.receiver, msg);
        break;
    }
}

void acknowledge(RtcMediaCallback &cb, WireKind kind, bool result, const std::string &error, int type,
                 const std::string &target, const std::string &msgId)
{
    switch (kind) {
    case WireKind::UserChat:
        cb.onChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case WireKind::GroupChat:
        cb.onGroupChatMsgAck(result, error, ChatType(type), target, msgId);
        break;
    case WireKind::UserRpc:
        cb.onUserMsgAck(result, error, type, target, msgId);
        break;
    case WireKind::GroupRpc:
        cb.onGroupMsgAck(result, error, type, target, msgId);
        break;
    case WireKind::GroupPaint:
        cb.onGroupPaintMsgAck(result, error, type, target, msgId);
        break;
    }
}

void answerHistory(RtcMediaCallback &cb, WireKind kind, const SaveMsgRespond &respond)
{
    switch (kind) {
    case WireKind::UserChat:
        cb.onUserChatSaveCallback(respond);
        break;
    case WireKind::GroupChat:
        cb.onGroupChatSaveCallback(respond);
        break;
    case WireKind::UserRpc:
        cb.onUserMsgSaveCallback(respond);
        break;
    case WireKind::GroupRpc:
        cb.onGroupMsgSaveCallback(respond);
        break;
    case WireKind::GroupPaint:
        cb.onGroupPaintMsgSaveCallback(respond);
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// EngineAddress

namespace {

// "scheme://[userinfo@]host:port,host:port[/...][?query]": the URL with the
// first broker only, and the text of the further brokers.
std::pair<QString, QStringList> splitBrokers(const QString &text)
{
    // QUrl takes a single host and port, so the list is taken apart before parsing: of the
    // authority u@a:1,b:2 the URL keeps u@a:1, and the list holds b:2.
    const int start = text.indexOf(QLatin1String("://"));
    if (start < 0)
        return {text, {}};
    const int authorityStart = start + 3;
    int authorityEnd = text.indexOf(QRegularExpression(QStringLiteral("[/?#]")), authorityStart);
    if (authorityEnd < 0)
        authorityEnd = text.size();
    const QString authority = text.mid(authorityStart, authorityEnd - authorityStart);
    // The last @ ends the user info, so a comma in a password does not split the broker list.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    QStringList brokers = authority.mid(at + 1).split(QLatin1Char(','));
    const QString first = brokers.takeFirst();
    return {text.left(authorityStart) + authority.left(at + 1) + first + text.mid(authorityEnd), brokers};
}

bool hasPort(const QString &broker)
{
    // A colon inside IPv6 brackets is no port separator: in [::1] the last colon is before the
    // closing bracket, so there is no port; in [::1]:1884 it is after it.
    const int colon = broker.lastIndexOf(QLatin1Char(':'));
    return colon > 0 && colon > broker.lastIndexOf(QLatin1Char(']'));
}

} // namespace

// Fills the MQTT settings from the URL. `valid` is set only at the end, so a return on an error
// leaves it as constructed, with `error` set. With mqtts and the brokers a,b:9000 the result is a
// on port 8883 and the fallback b on 9000.
EngineAddress EngineAddress::parse(const QString &text, const QString &clientId)
{
    EngineAddress address;
    const auto [firstBroker, furtherBrokers] = splitBrokers(text);
    const QUrl url(firstBroker, QUrl::StrictMode);
    const bool tls = url.scheme() == QLatin1String("mqtts");
    if (!url.isValid() || (!tls && url.scheme() != QLatin1String("mqtt")) || url.host().isEmpty()) {
        address.error = QStringLiteral("not an engine address (mqtt://HOST:PORT or mqtts://HOST:PORT): ") + text;
        return address;
    }
    address.mqtt.hostName = url.host();
    address.mqtt.port = url.port(tls ? 8883 : 1883);
    for (const QString &broker : furtherBrokers) {
        const QString withPort = hasPort(broker) ? broker : broker + QLatin1String(tls ? ":8883" : ":1883");
        const std::optional<LumoMqtt::BrokerAddress> further = LumoMqtt::BrokerAddress::fromText(withPort);
        if (!further || further->host.isEmpty()) {
            address.error = QStringLiteral("not a broker address (HOST:PORT) in the engine address: ") + broker;
            return address;
        }
        address.mqtt.fallbacks.append(*further);
    }
    // A node that accepts connections but never answers must not hold the
    // engine from the others.
    if (!furtherBrokers.isEmpty())
        address.mqtt.connectTimeoutMs = BrokerAnswerTimeoutMs;
    address.mqtt.clientId = clientId;
    // The broker keeps no subscriptions or queued messages between connections, so onConnected()
    // subscribes anew each time.
    address.mqtt.cleanSession = true;
    // A broker drops a client that is silent for one and a half times the keep-alive, 15 s here,
    // and then publishes its will.
    address.mqtt.keepAliveSeconds = KeepAliveSeconds;
    address.mqtt.willTopic = serviceTopic(clientId);
    address.mqtt.willMessage = encode(QJsonObject{{"v", WireVersion}, {"op", "lost"}});
    address.mqtt.willQos = Qos;
    address.mqtt.security.setUserName(url.userName(QUrl::FullyDecoded));
    address.mqtt.security.setPassword(url.password(QUrl::FullyDecoded));
    address.mqtt.security.setUseTls(tls);
    const QString ca = QUrlQuery(url).queryItemValue(QStringLiteral("ca"), QUrl::FullyDecoded);
    if (!ca.isEmpty())
        address.mqtt.security.setCaFile(ca);
    address.valid = true;
    return address;
}

// ---------------------------------------------------------------------------
// Connection

NetLink::NetLink(const EngineAddress &address, Deliverer &deliverer)
    : m_address(address)
    , m_deliverer(deliverer)
    , m_mqtt(new LumoMqtt::MqttClient(this))
    , m_sweep(new QTimer(this))
    , m_retry(new QTimer(this))
    , m_heartbeat(new QTimer(this))
{
    // The link walks through the brokers itself, so the client gets settings without fallbacks.
    // The list holds at least the URL's broker, which onDisconnected() relies on when it takes the
    // index modulo the size.
    m_brokers.append(LumoMqtt::BrokerAddress{m_address.mqtt.hostName, m_address.mqtt.port});
    m_brokers.append(m_address.mqtt.fallbacks);
    m_address.mqtt.fallbacks.clear();
    m_mqtt->setSettings(m_address.mqtt);
    connect(m_mqtt, &LumoMqtt::MqttClient::connected, this, &NetLink::onConnected);
    connect(m_mqtt, &LumoMqtt::MqttClient::subscribed, this, &NetLink::onSubscribed);
    connect(m_mqtt, &LumoMqtt::MqttClient::disconnected, this, &NetLink::onDisconnected);
    connect(m_mqtt, &LumoMqtt::MqttClient::messageReceived, this,
            [this](const QByteArray &payload, const QString &topic, bool) { onMessage(payload, topic); });
    // Deadlines and resends are checked on this sweep, so they may act some 500 ms late.
    m_sweep->setInterval(500);
    connect(m_sweep, &QTimer::timeout, this, &NetLink::expirePending);
    m_sweep->start();
    connect(m_heartbeat, &QTimer::timeout, this, [this] {
        // Without a session request() would queue the ping and start a connection.
        if (m_helloAnswered)
            request(QStringLiteral("ping"), QJsonObject(), [](const QJsonObject &) {});
    });
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_wanted)
            connectToBroker();
    });
}

NetLink::~NetLink() = default;

// Also called for each request made without a session. A waiting retry is left alone, so that a
// burst of requests neither opens a second attempt nor cuts the back-off short.
void NetLink::ensureConnected()
{
    m_wanted = true;
    if (m_mqtt->state() == LumoMqtt::MqttClient::Disconnected && !m_retry->isActive())
        connectToBroker();
}

// Each attempt goes to one broker with a will of its own: a connection the
// engine gave up on may still be taken in by its broker later, and its will
// must not end the session of the connection that followed.
void NetLink::connectToBroker()
{
    const LumoMqtt::BrokerAddress &broker = m_brokers.at(m_brokerIndex);
    LumoMqtt::MqttClientSettings settings = m_address.mqtt;
    settings.hostName = broker.host;
    settings.port = broker.port;
    // sayHello() sends the same number, which ties the session to this connection: a late will
    // that carries 3 does not match a session greeted with 4.
    settings.willMessage = encode(QJsonObject{{"v", WireVersion}, {"op", "lost"}, {"conn", double(++m_connection)}});
    m_mqtt->setSettings(settings);
    m_mqtt->connectToHost();
}

// Inside a session the result is posted at once. Otherwise m_connectRequested remembers the call
// until the hello's answer or timeout, or onDisconnected(), settles it; whichever comes first
// clears the flag, so the others stay silent.
void NetLink::startConnect()
{
    if (m_helloAnswered) {
        post([](RtcMediaCallback &cb) { cb.onConnectResult(true, std::string()); });
        return;
    }
    m_connectRequested = true;
    ensureConnected();
}

void NetLink::disConnect()
{
    // A clean MQTT disconnect makes the broker discard the will, so the service learns of the end
    // from a bye, published while the connection is still up.
    if (m_mqtt->state() == LumoMqtt::MqttClient::Connected && m_helloAnswered)
        m_mqtt->publish(serviceTopic(m_address.mqtt.clientId),
                        encode(QJsonObject{{"v", WireVersion}, {"op", "bye"}}), Qos, false);
    // Cleared before the disconnect, so that onDisconnected() neither reports a loss nor schedules
    // a retry. Forgetting the login and the joins keeps reestablish() from restoring them in a
    // later session.
    m_wanted = false;
    m_retry->stop();
    m_loginGiven.reset();
    m_loginId.clear();
    m_joined.clear();
    if (m_media)
        m_media->leaveAll();
    m_mqtt->disconnectFromHost();
    post([](RtcMediaCallback &cb) { cb.onConnectResult(false, "disconnected"); });
}

// Called on the link's thread just before the link is deleted. Signals are blocked before the
// abort, so onDisconnected() does not run, and the handlers still in m_pending are not called.
void NetLink::shutdown()
{
    m_wanted = false;
    m_retry->stop();
    m_sweep->stop();
    m_heartbeat->stop();
    m_mqtt->blockSignals(true);
    m_mqtt->abortConnection();
}

// Callable from other threads. The task is in the list before its wake-up is queued, so that
// wake-up cannot miss it, and tasks run in the order they were posted.
void NetLink::post(std::function<void(NetLink &)> task)
{
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        m_posted.push_back(std::move(task));
    }
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

// One wake-up may find the tasks of several posts, or none left.
void NetLink::runPosted()
{
    // The list is swapped out so that the tasks run without the lock: a task that posts another
    // would otherwise block on the mutex its own thread holds.
    std::vector<std::function<void(NetLink &)>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_postedLock);
        tasks.swap(m_posted);
    }
    for (const auto &task : tasks)
        task(*this);
}

// The subscriptions come before the hello, since an answer published before the client topic is
// subscribed would be lost. Requests keep waiting in m_unsent meanwhile.
void NetLink::onConnected()
{
    m_failedAttempts = 0;
    m_subscribed = false;
    m_clientSubscription = m_mqtt->subscribe(clientTopic(m_address.mqtt.clientId), Qos);
    m_statusSubscription = m_mqtt->subscribe(statusTopic(), Qos);
}

void NetLink::onSubscribed(int messageId)
{
    // The status subscription was asked after the client topic's, and the
    // broker answers in order: both are in place now.
    if (messageId != m_statusSubscription || m_subscribed)
        return;
    m_subscribed = true;
    sayHello();
}

// The hello skips m_unsent and the in-flight window, as sendWaiting() holds everything back until
// it is answered. For that reason onAnswer() and expirePending() leave it out of m_inFlight.
void NetLink::sayHello()
{
    // The subscription and a status message may both call for a hello while one is on its way. The
    // flag is cleared by the answer, the timeout, failPending() and the loss of the connection.
    if (m_helloPending)
        return;
    m_helloPending = true;
    m_helloAnswered = false;
    const qint64 id = m_nextId++;
    // The session belongs to this connection, and ends with its will only.
    const QJsonObject hello{{"conn", double(m_connection)}};
    m_pending[id] = Pending{QStringLiteral("hello"), [this](const QJsonObject &answer) {
        m_helloPending = false;
        if (!succeeded(answer)) {
            // No session: what waited for one fails now.
            failPending(errorOf(answer));
            if (m_connectRequested) {
                m_connectRequested = false;
                const std::string error = errorOf(answer);
                post([error](RtcMediaCallback &cb) { cb.onConnectResult(false, error); });
            }
            return;
        }
        // Read before it is cleared: a loss reported since the last session means that the login
        // and the joins must be restored.
        const bool again = m_lostReported;
        // Set before reestablish(), whose requests are published only while it is true.
        m_helloAnswered = true;
        m_lostReported = false;
        m_serviceSince = qint64(answer.value(QLatin1String("since")).toDouble(-1));
        const int heartbeatMs = answer.value(QLatin1String("heartbeat")).toInt();
        if (heartbeatMs > 0)
            m_heartbeat->start(heartbeatMs);
        else
            m_heartbeat->stop();
        if (m_connectRequested) {
            m_connectRequested = false;
            post([](RtcMediaCallback &cb) { cb.onConnectResult(true, std::string()); });
        }
        if (again)
            reestablish();
        sendWaiting();
    }, nowMs() + AnswerTimeoutMs, hello, nowMs()};
    // A failed publication needs no handling here: the entry already has its sentAt, so
    // retryUnanswered() publishes it again after RetryMs.
    publishRequest(id, m_pending[id], hello);
}

void NetLink::onDisconnected()
{
    m_heartbeat->stop();
    m_subscribed = false;
    m_helloAnswered = false;
    m_helloPending = false;
    const QString reason = LumoMqtt::MqttClient::errorName(m_mqtt->error());
    if (m_connectRequested) {
        m_connectRequested = false;
        const std::string error = reason.toStdString();
        post([error](RtcMediaCallback &cb) { cb.onConnectResult(false, error); });
    }
    if (!m_wanted)
        return;
    serviceLost(RtcMediaCallback::MEDIA_ERROR_NETWORK, "lost the broker: " + reason.toStdString());
    if (++m_failedAttempts == ReconnectFailuresReported) {
        post([](RtcMediaCallback &cb) { cb.onReconectFailed(RtcMediaCallback::MEDIA_ERROR_NETWORK, "broker unreachable"); });
    }
    // The next attempt tries the next broker at once, and backs off only
    // once every broker failed.
    m_brokerIndex = (m_brokerIndex + 1) % m_brokers.size();
    // With three brokers, failures 1 and 2 move on to the next broker at once; failure 3 completes
    // the round and backs off.
    if (m_brokers.size() > 1 && m_failedAttempts % m_brokers.size() != 0) {
        m_retry->start(0);
        return;
    }
    // m_failedAttempts is a multiple of the broker count here, so the quotient counts full rounds:
    // the waits are 250 << 1 = 500 ms, then 1000, 2000 and 4000 ms, and stay there.
    m_retry->start(std::min(250 << std::min(m_failedAttempts / int(m_brokers.size()), 4), 4000));
}

// Pending requests fail on each call, but onDisconnect is posted only once until a hello succeeds
// again. A service that goes down, followed by a lost broker, thus counts as one loss.
void NetLink::serviceLost(int code, const std::string &error)
{
    failPending(NotConnected);
    if (m_lostReported)
        return;
    m_lostReported = true;
    post([code, error](RtcMediaCallback &cb) { cb.onDisconnect(code, error); });
}

void NetLink::onStatus(const QJsonObject &status)
{
    FieldReader reader(status);
    const bool up = reader.flag("up");
    const qint64 since = reader.int64("since");
    if (!reader.ok())
        return;
    if (!up) {
        // The connection is kept; new requests wait, up to their deadline, for a status with `up`
        // set, which leads to a new hello.
        m_helloAnswered = false;
        serviceLost(RtcMediaCallback::MEDIA_ERROR_SERVER, "classroom service down");
        return;
    }
    // A service that started again holds no session of this engine.
    if (m_subscribed && (since != m_serviceSince || !m_helloAnswered)) {
        // While a session is open, a repeat of its own start time does not get here. A start time
        // of 200 after 100 means that the session is gone; with none open there is no loss to
        // report, only a hello to send.
        if (m_helloAnswered)
            serviceLost(RtcMediaCallback::MEDIA_ERROR_SERVER, "classroom service restarted");
        sayHello();
    }
}

// The login and the joins go out ahead of what was asked meanwhile, which
// the service would otherwise refuse as "not logged in" or "not in room".
void NetLink::reestablish()
{
    if (!m_loginGiven)
        return;
    post([](RtcMediaCallback &cb) { cb.startReLogin(0); });
    // sendWaiting() takes the lowest id first, and the login and the joins get higher ids than the
    // requests already waiting. These are therefore set aside and merged back afterwards; ids are
    // unique, so the merge moves them all.
    std::map<qint64, std::pair<QString, QJsonObject>> waiting;
    waiting.swap(m_unsent);
    sendLogin(*m_loginGiven);
    for (const auto &[roomId, info] : m_joined)
        sendJoin(info);
    sendWaiting();
    m_unsent.merge(waiting);
}

// ---------------------------------------------------------------------------
// Requests and answers

void NetLink::request(const QString &op, QJsonObject body, AnswerHandler handler)
{
    const qint64 id = m_nextId++;
    // Waiting for a session counts as waiting for the answer; waiting
    // behind the in-flight window does not.
    const qint64 deadline = m_helloAnswered ? std::numeric_limits<qint64>::max() : nowMs() + AnswerTimeoutMs;
    // The body is copied here and moved only into m_unsent below: the copy in m_pending outlives
    // the first publication and serves the resends.
    m_pending[id] = Pending{op, std::move(handler), deadline, body};
    m_unsent.emplace(id, std::make_pair(op, std::move(body)));
    if (m_helloAnswered)
        sendWaiting();
    else
        ensureConnected();
}

// Only within an open session: the service answers nothing sent while
// there is none (down, or not yet greeted), and a request sent while the
// connection is still being made (a storm of connects waits for the
// broker's listen queue) would be lost; either would only time out. One the
// client cannot take yet waits for the next answer or sweep.
void NetLink::sendWaiting()
{
    if (!m_helloAnswered)
        return;
    while (!m_unsent.empty() && m_inFlight < MaxInFlight) {
        const auto next = m_unsent.begin();
        const auto pending = m_pending.find(next->first);
        if (pending != m_pending.end()) {
            // The entry stays at the front, so a failed publication holds back the later ones and
            // keeps the order.
            if (!publishRequest(next->first, pending->second, next->second.second))
                return;
            // The answer time starts now, replacing the open-ended deadline of a request that
            // waited behind the window.
            pending->second.sentAt = nowMs();
            pending->second.deadline = pending->second.sentAt + AnswerTimeoutMs;
            ++m_inFlight;
        }
        m_unsent.erase(next);
    }
}

bool NetLink::publishRequest(qint64 id, Pending &pending, const QJsonObject &body)
{
    // The sequence number is given at the first publication and kept for every resend. It follows
    // the order of sending, not of the calls: after a re-login, the requests that had waited have
    // lower ids than the login but higher sequence numbers.
    if (pending.seq == 0) {
        pending.seq = ++m_lastSeq;
        m_unansweredSeqs.insert(pending.seq);
    }
    QJsonObject object = body;
    object.insert(QStringLiteral("v"), WireVersion);
    object.insert(QStringLiteral("id"), double(id));
    object.insert(QStringLiteral("op"), pending.op);
    object.insert(QStringLiteral("seq"), double(pending.seq));
    // Tells the service the lowest number still awaited; everything below it is settled. With 5, 6
    // and 7 out, the answer to 6 leaves `low` at 5, and the answer to 5 then moves it to 7. The
    // set is not empty here, as it holds this request's own number.
    object.insert(QStringLiteral("low"), double(*m_unansweredSeqs.begin()));
    return m_mqtt->publish(serviceTopic(m_address.mqtt.clientId), encode(object), Qos, false) >= 0;
}

// An entry taken out of m_pending singly must pass through here, or its number would hold `low`
// back. Zero means that it was never published.
void NetLink::forgetSent(const Pending &pending)
{
    if (pending.seq != 0)
        m_unansweredSeqs.erase(pending.seq);
}

// Ends everything pending with one error. The maps and counters are emptied before the handlers
// run, so a request made by a handler is a new one and survives. The hello's handler is left out,
// because it would call failPending() again and report a connect result; clearing m_helloPending
// allows the next hello.
void NetLink::failPending(const std::string &error)
{
    std::map<qint64, Pending> failed;
    failed.swap(m_pending);
    m_unansweredSeqs.clear();
    m_unsent.clear();
    m_inFlight = 0;
    m_helloPending = false;
    const QJsonObject answer{{"code", -1}, {"error", qs(error)}};
    for (auto &[id, pending] : failed) {
        if (pending.op != QLatin1String("hello"))
            pending.handler(answer);
    }
}

void NetLink::expirePending()
{
    const qint64 now = nowMs();
    std::vector<AnswerHandler> expired;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // Handlers are collected and called after the loop, since one that adds or fails requests
        // would change the map under the iterator.
        expired.push_back(std::move(it->second.handler));
        forgetSent(it->second);
        // An entry erased from m_unsent was never published and took no slot, and the hello is not
        // counted either; the rest give their slot back.
        if (m_unsent.erase(it->first) == 0 && it->second.op != QLatin1String("hello"))
            --m_inFlight;
        it = m_pending.erase(it);
    }
    // A handler may fail the others (a hello that timed out does).
    const QJsonObject answer{{"code", -1}, {"error", "timeout"}};
    for (const AnswerHandler &handler : expired)
        handler(answer);
    // The expired entries are gone by now, so nothing past its deadline is sent again.
    retryUnanswered(nowMs());
    sendWaiting();
}

// In the order of the ids, so that the service reads the copies of one
// engine's requests in the order they were first sent.
void NetLink::retryUnanswered(qint64 now)
{
    if (m_mqtt->state() != LumoMqtt::MqttClient::Connected)
        return;
    for (auto &[id, pending] : m_pending) {
        // A sentAt of 0 marks a request that still waits in m_unsent.
        if (pending.sentAt == 0 || now - pending.sentAt < RetryMs)
            continue;
        // Only sentAt moves; the deadline stays, so resends end when the time counted from the
        // first publication is over.
        pending.sentAt = now;
        // QoS 1 assures only the way to the broker, not that the service has read the request, so
        // an unanswered one goes out again under the same id and sequence number.
        publishRequest(id, pending, pending.body);
    }
}

// The topic tells a status, a text under "ev" tells an event, and the rest is taken as an answer.
// A payload that cannot be decoded or has another wire version is dropped without a callback.
void NetLink::onMessage(const QByteArray &payload, const QString &topic)
{
    const std::optional<QJsonObject> object = decode(payload);
    if (!object || object->value(QLatin1String("v")).toInt() != WireVersion)
        return;
    if (topic == statusTopic()) {
        onStatus(*object);
        return;
    }
    const QJsonValue event = object->value(QLatin1String("ev"));
    if (event.isString())
        onEvent(event.toString(), *object);
    else
        onAnswer(*object);
}

void NetLink::onAnswer(const QJsonObject &answer)
{
    const QJsonValue re = answer.value(QLatin1String("re"));
    if (!re.isDouble())
        return;
    const auto it = m_pending.find(qint64(re.toDouble()));
    // A late answer, or a second one after a resend or a repeated QoS 1 delivery, finds no entry
    // and is dropped.
    if (it == m_pending.end())
        return;
    // Moved out because the entry is erased before the handler runs: the hello's handler may clear
    // the whole map, and others may add to it.
    const AnswerHandler handler = std::move(it->second.handler);
    if (it->second.op != QLatin1String("hello"))
        --m_inFlight;
    forgetSent(it->second);
    m_pending.erase(it);
    handler(answer);
    sendWaiting();
}

// A record that cannot be read drops its event, and unknown names are ignored. The media events
// are not posted but handed to m_media directly on this thread.
void NetLink::onEvent(const QString &name, const QJsonObject &event)
{
    const std::string roomId = event.value(QLatin1String("roomId")).toString().toStdString();
    if (name == QLatin1String("msg")) {
        const std::optional<WireKind> kind = kindFromName(event.value(QLatin1String("kind")).toString());
        const std::optional<MsgInfo> msg = recordAt(event, "msg", &msgFromJson);
        if (kind && msg)
            post([kind = *kind, msg = *msg](RtcMediaCallback &cb) { deliverMessage(cb, kind, msg); });
    } else if (name == QLatin1String("userIn") || name == QLatin1String("userOut")) {
        const std::optional<GroupUserInfo> member = recordAt(event, "member", &memberFromJson);
        const unsigned count = unsigned(event.value(QLatin1String("count")).toInt());
        if (!member)
            return;
        if (name == QLatin1String("userIn")) {
            // One posted task for both callbacks, so that the count follows the member it belongs
            // to.
            post([roomId, member = *member, count](RtcMediaCallback &cb) {
                cb.onUserIn(roomId, member);
                cb.onGroupUserNumChanged(roomId, count);
            });
            return;
        }
        const EOffReason reason = EOffReason(event.value(QLatin1String("reason")).toInt());
        post([roomId, member = *member, count, reason](RtcMediaCallback &cb) {
            cb.onUserOut(roomId, member, reason);
            cb.onGroupUserNumChanged(roomId, count);
        });
    } else if (name == QLatin1String("userUpdate")) {
        if (const std::optional<GroupUserInfo> member = recordAt(event, "member", &memberFromJson))
            post([roomId, member = *member](RtcMediaCallback &cb) { cb.onUserUpdate(roomId, member); });
    } else if (name == QLatin1String("loginNotify") || name == QLatin1String("logoutNotify")) {
        const std::optional<LoginUserInfo> user = recordAt(event, "user", &loginFromJson);
        if (!user)
            return;
        if (name == QLatin1String("loginNotify")) {
            post([user = *user](RtcMediaCallback &cb) { cb.onLoginNotify(user); });
            return;
        }
        // This engine's own login ended (displaced): nothing to log in again.
        if (user->loginId == m_loginId) {
            m_loginGiven.reset();
            m_loginId.clear();
            m_joined.clear();
            if (m_media)
                m_media->leaveAll();
        }
        post([user = *user](RtcMediaCallback &cb) { cb.onLogoutNotify(user); });
    } else if (name == QLatin1String("nameNotify")) {
        FieldReader reader(event);
        UserNameSetNotify notify;
        notify.field2 = reader.text("userId");
        notify.loginId = reader.text("loginId");
        notify.userName = reader.text("userName");
        if (reader.ok())
            post([notify](RtcMediaCallback &cb) { cb.OnUserNameSetNotify(notify); });
    } else if (m_media && (name == QLatin1String("streamIn") || name == QLatin1String("streamOut")
                           || name == QLatin1String("mediaLost"))) {
        m_media->onEvent(name, event);
    }
}

void NetLink::mediaRequest(const QString &op, const QJsonObject &body, std::function<void(const QJsonObject &)> done)
{
    request(op, body, std::move(done));
}

// The marker is posted when the answer is in, and so behind the callbacks of the answers that came
// before it.
void NetLink::ping(std::function<void()> done)
{
    request(QStringLiteral("ping"), QJsonObject(), [this, done](const QJsonObject &) { m_deliverer.postMarker(done); });
}

// ---------------------------------------------------------------------------
// Logins

void NetLink::login(const LoginUserInfo &info)
{
    m_wanted = true;
    sendLogin(info);
}

// Shared by login() and reestablish(). A success whose user record cannot be read is reported as a
// failure, as in the other handlers that need a record.
void NetLink::sendLogin(const LoginUserInfo &info)
{
    request(QStringLiteral("login"), QJsonObject{{"user", toJson(info)}}, [this, info](const QJsonObject &answer) {
        const std::optional<LoginUserInfo> accepted = recordAt(answer, "user", &loginFromJson);
        if (!succeeded(answer) || !accepted) {
            const std::string error = succeeded(answer) ? "malformed answer" : errorOf(answer);
            post([error, info](RtcMediaCallback &cb) { cb.onLoginCallBack(false, error, info); });
            return;
        }
        // The login is kept as given, for sending it again; the id comes from the service's
        // record, and onEvent() compares it to recognise the end of this engine's own login.
        m_loginGiven = info;
        m_loginId = accepted->loginId;
        post([accepted = *accepted](RtcMediaCallback &cb) { cb.onLoginCallBack(true, std::string(), accepted); });
    });
}

void NetLink::logout()
{
    request(QStringLiteral("logout"), QJsonObject(), [this](const QJsonObject &answer) {
        const bool ok = succeeded(answer);
        // The state is forgotten only when the service agreed; after a refusal a reconnect still
        // restores the login and the rooms.
        if (ok) {
            m_loginGiven.reset();
            m_loginId.clear();
            m_joined.clear();
            if (m_media)
                m_media->leaveAll();
        }
        const std::string error = errorOf(answer);
        post([ok, error](RtcMediaCallback &cb) { cb.onLogoutCallBack(ok, error); });
    });
}

void NetLink::loginList(const std::string &userId)
{
    request(QStringLiteral("loginList"), QJsonObject{{"userId", qs(userId)}}, [this](const QJsonObject &answer) {
        std::optional<std::list<LoginUserInfo>> list =
            listFromJson(answer.value(QLatin1String("list")).toArray(), &loginFromJson);
        const bool ok = succeeded(answer) && list;
        const std::string error = ok ? std::string() : errorOf(answer);
        // The callback copies *list, so a failure must leave an empty list in place, not an unset
        // one.
        if (!ok)
            list.emplace();
        post([ok, error, list = *list](RtcMediaCallback &cb) { cb.onGetLoginUserList(ok, error, list); });
    });
}

void NetLink::rename(const std::string &userName, const std::string &loginId, bool notify)
{
    request(QStringLiteral("rename"),
            QJsonObject{{"userName", qs(userName)}, {"loginId", qs(loginId)}, {"notify", notify}},
            [this, userName](const QJsonObject &answer) {
                UserNameSetRespond respond;
                respond.code = succeeded(answer) ? 0 : -1;
                respond.error = errorOf(answer);
                respond.userName = userName;
                post([respond](RtcMediaCallback &cb) { cb.onSetUserName(respond); });
            });
}

// ---------------------------------------------------------------------------
// Rooms

void NetLink::join(const JoinRoomInfo &info)
{
    sendJoin(info);
}

void NetLink::sendJoin(const JoinRoomInfo &info)
{
    request(QStringLiteral("join"), QJsonObject{{"room", toJson(info)}}, [this, info](const QJsonObject &answer) {
        const std::string roomId = info.roomId;
        const std::optional<GroupUserInfo> member = recordAt(answer, "member", &memberFromJson);
        const std::optional<std::list<GroupUserInfo>> members =
            listFromJson(answer.value(QLatin1String("members")).toArray(), &memberFromJson);
        if (!succeeded(answer) || !member || !members) {
            const std::string error = succeeded(answer) ? "malformed answer" : errorOf(answer);
            post([roomId, error](RtcMediaCallback &cb) { cb.onJoinRoomCallBack(roomId, false, error); });
            return;
        }
        // Remembered only after success and keyed by room, so joining the same room again replaces
        // the entry. reestablish() sends it as it stands here.
        m_joined[roomId] = info;
        GroupUserListRespond list;
        list.roomId = roomId;
        list.users = *members;
        list.total = int(members->size());
        const unsigned count = unsigned(answer.value(QLatin1String("count")).toInt());
        // One posted task fixes the order: the result, this engine's own member, the member list,
        // then the count.
        post([roomId, member = *member, list, count](RtcMediaCallback &cb) {
            cb.onJoinRoomCallBack(roomId, true, std::string());
            cb.onUserIn(roomId, member);
            cb.onGetGroupUserListCallBack(list);
            cb.onGroupUserNumChanged(roomId, count);
        });
        if (m_media && answer.value(QLatin1String("media")).toBool())
            m_media->joined(roomId);
    });
}

void NetLink::leave(const std::string &roomId)
{
    request(QStringLiteral("leave"), QJsonObject{{"roomId", qs(roomId)}}, [this, roomId](const QJsonObject &answer) {
        // A refused leave keeps the room in m_joined, and with it the rejoin after a loss.
        const bool ok = succeeded(answer);
        if (ok)
            m_joined.erase(roomId);
        if (ok && m_media)
            m_media->left(roomId);
        const std::string error = errorOf(answer);
        post([roomId, ok, error](RtcMediaCallback &cb) { cb.onLeaveRoomCallBack(roomId, ok, error); });
    });
}

void NetLink::groupList(const GroupListRequest &groupRequest)
{
    request(QStringLiteral("groupList"), QJsonObject{{"request", toJson(groupRequest)}},
            [this, groupRequest](const QJsonObject &answer) {
                GroupListRespond respond;
                respond.userId = groupRequest.userId;
                const std::optional<std::list<GroupInfo>> groups =
                    listFromJson(answer.value(QLatin1String("groups")).toArray(), &groupFromJson);
                if (succeeded(answer) && groups) {
                    respond.groups = *groups;
                } else {
                    respond.code = -1;
                    respond.error = succeeded(answer) ? "malformed answer" : errorOf(answer);
                }
                post([respond](RtcMediaCallback &cb) { cb.onGetGroupList(respond); });
            });
}

// `notify` is not sent to the service; it only decides whether this engine also gets onUserUpdate
// for its own change.
void NetLink::updateMember(const std::string &roomId, const std::string &extInfo, bool notify)
{
    request(QStringLiteral("updateMember"), QJsonObject{{"roomId", qs(roomId)}, {"extInfo", qs(extInfo)}},
            [this, roomId, extInfo, notify](const QJsonObject &answer) {
                GroupUserExtInfoSetRespond respond;
                respond.roomId = roomId;
                respond.extInfo = extInfo;
                const std::optional<GroupUserInfo> member = recordAt(answer, "member", &memberFromJson);
                if (!succeeded(answer) || !member) {
                    respond.code = -1;
                    respond.error = succeeded(answer) ? "malformed answer" : errorOf(answer);
                } else if (m_joined.count(roomId)) {
                    // Keeps a rejoin from bringing back the old text. The count() check matters:
                    // operator[] would add an empty entry for a room not joined, which
                    // reestablish() would then try to join.
                    m_joined[roomId].userInfo = extInfo;
                }
                post([respond, member, notify](RtcMediaCallback &cb) {
                    cb.OnSetGroupUserExtInfo(respond);
                    if (respond.code == 0 && notify)
                        cb.onUserUpdate(respond.roomId, *member);
                });
            });
}

// ---------------------------------------------------------------------------
// Messages

void NetLink::send(WireKind kind, const std::string &target, int type, const std::string &content, bool binary,
                   const std::string &msgId, bool self, int saveType, bool transmit)
{
    QJsonObject body{{"kind", kindName(kind)}, {"target", qs(target)}, {"type", type}, {"msgId", qs(msgId)},
                     {"binary", binary}, {"save", saveType}, {"self", self}, {"transmit", transmit}};
    writeContent(body, content, binary, "content", "data");
    request(QStringLiteral("send"), body, [this, kind, target, type, msgId, self](const QJsonObject &answer) {
        const std::optional<MsgInfo> msg = recordAt(answer, "msg", &msgFromJson);
        if (!succeeded(answer) || !msg) {
            const std::string error = succeeded(answer) ? "malformed answer" : errorOf(answer);
            // Without a record the acknowledgement repeats the caller's own values; a success uses
            // those of the service's record.
            post([kind, error, type, target, msgId](RtcMediaCallback &cb) {
                acknowledge(cb, kind, false, error, type, target, msgId);
            });
            return;
        }
        post([kind, msg = *msg, self](RtcMediaCallback &cb) {
            acknowledge(cb, kind, true, std::string(), msg.type, msg.receiver, msg.msgId);
            // The sender's own copy comes after the acknowledgement, within the same task.
            if (self)
                deliverMessage(cb, kind, msg);
        });
    });
}

// Asks for one page of saved messages. Times travel as doubles and are clamped to 2^53 =
// 9007199254740992: an end time of 18446744073709551615, the largest uint64_t, is sent as that
// limit.
void NetLink::history(WireKind kind, const std::string &target, int type, uint64_t startTime, uint64_t endTime,
                      int maxNum, int option, const std::string &cursor)
{
    const QJsonObject body{{"kind", kindName(kind)}, {"target", qs(target)}, {"type", type},
                           {"startTime", double(std::min(startTime, MaxWireTime))},
                           {"endTime", double(std::min(endTime, MaxWireTime))}, {"maxNum", maxNum},
                           {"option", option}, {"cursor", qs(cursor)}};
    request(QStringLiteral("history"), body, [this, kind, target, cursor](const QJsonObject &answer) {
        SaveMsgRespond respond;
        (isGroupKind(kind) ? respond.roomId : respond.userId) = target;
        const std::optional<std::list<MsgInfo>> msgs =
            listFromJson(answer.value(QLatin1String("msgs")).toArray(), &msgFromJson);
        if (succeeded(answer) && msgs) {
            respond.msgs = *msgs;
            respond.count = int(msgs->size());
            respond.msgId = answer.value(QLatin1String("cursor")).toString().toStdString();
        } else {
            respond.code = -1;
            respond.error = succeeded(answer) ? "malformed answer" : errorOf(answer);
            respond.count = 0;
            // The caller gets its own cursor back and can ask for the same page again; a success
            // gives the service's cursor instead.
            respond.msgId = cursor;
        }
        post([kind, respond](RtcMediaCallback &cb) { answerHistory(cb, kind, respond); });
    });
}

// `chat` goes to the service and also chooses the callback. On failure field2 carries the error
// text in place of the service's value.
void NetLink::erase(bool chat, const MsgDeleteRequest &deletion)
{
    request(QStringLiteral("delete"), QJsonObject{{"chat", chat}, {"request", toJson(deletion)}},
            [this, chat](const QJsonObject &answer) {
                MsgDeleteRespond respond;
                respond.code = succeeded(answer) ? 0 : -1;
                respond.field2 = succeeded(answer) ? answer.value(QLatin1String("field2")).toString().toStdString()
                                                   : errorOf(answer);
                respond.field3 = answer.value(QLatin1String("field3")).toString().toStdString();
                post([chat, respond](RtcMediaCallback &cb) {
                    if (chat)
                        cb.onDeleteSaveChatCallback(respond);
                    else
                        cb.onDeleteSaveMsgCallback(respond);
                });
            });
}

} // namespace net
} // namespace rtc
