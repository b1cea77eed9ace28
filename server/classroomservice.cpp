#include "classroomservice.h"

#include "januspool.h"
#include "mqttclient.h"
#include "servicelog.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>

#include <algorithm>

namespace LumoClassroom {

using rtc::net::FieldReader;
using rtc::net::WireKind;

namespace {

const char NotLoggedIn[] = "not logged in";
const char NotInRoom[] = "not in room";
const char Malformed[] = "malformed request";
// What the loopback engine answers for a login, join or send without an id.
const char EmptyId[] = "empty id";
constexpr int MaxIdBytes = 256;
constexpr int RefusalsLoggedPerWindow = 5;
constexpr int Qos = 1;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

bool isUserSaveAlways(WireKind kind, int save)
{
    return rtc::net::isGroupKind(kind) ? save == rtc::MSG_GROUP_SAVE_ALWAYS : save == rtc::MSG_USER_SAVE_ALWAYS;
}

} // namespace

ClassroomService::ClassroomService(const ServiceSettings &settings, ClassroomStore &store, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_store(store)
    , m_mqtt(new LumoMqtt::MqttClient(this))
{
    connect(m_mqtt, &LumoMqtt::MqttClient::connected, this, &ClassroomService::onConnected);
    connect(m_mqtt, &LumoMqtt::MqttClient::subscribed, this, &ClassroomService::onSubscribed);
    connect(m_mqtt, &LumoMqtt::MqttClient::messageReceived, this, &ClassroomService::onRequest);
    connect(m_mqtt, &LumoMqtt::MqttClient::published, this, &ClassroomService::handleHeld);
    if (!m_settings.janus.isEmpty()) {
        m_media = new JanusPool(m_settings.janus, [this](const QString &clientId, const QString &event,
                                                         const QJsonObject &body) {
            sendEvent(clientId, event, body);
        }, this);
    }
    connect(m_mqtt, &LumoMqtt::MqttClient::disconnected, this, [this] {
        qCWarning(lcClassroom) << "lost the broker; sessions end and engines log in again";
        m_held.clear();
        m_clients.clear();
        m_rooms.clear();
        if (m_media)
            m_media->clear();
        QTimer::singleShot(1000, m_mqtt, &LumoMqtt::MqttClient::connectToHost);
    });
}

ClassroomService::~ClassroomService() = default;

void ClassroomService::start()
{
    LumoMqtt::MqttClientSettings mqtt;
    mqtt.hostName = m_settings.brokerHost;
    mqtt.port = m_settings.brokerPort;
    mqtt.clientId = m_settings.clientId;
    mqtt.keepAliveSeconds = 10;
    mqtt.willTopic = rtc::net::statusTopic();
    mqtt.willMessage = rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", false}});
    mqtt.willQos = Qos;
    mqtt.willRetain = true;
    mqtt.security.setUserName(m_settings.userName);
    mqtt.security.setPassword(m_settings.password);
    mqtt.limits.setMaxPayloadBytes(m_settings.maxRequestBytes);
    m_mqtt->setSettings(mqtt);
    m_mqtt->connectToHost();
    if (m_media)
        m_media->start();
}

void ClassroomService::stop()
{
    if (m_mqtt->state() == LumoMqtt::MqttClient::Connected) {
        m_mqtt->publish(rtc::net::statusTopic(),
                        rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", false}}), Qos, true);
    }
    m_mqtt->blockSignals(true);
    m_mqtt->disconnectFromHost();
}

void ClassroomService::onConnected()
{
    m_subscription = m_mqtt->subscribe(rtc::net::serviceTopicFilter(), Qos);
}

void ClassroomService::onSubscribed(int messageId)
{
    if (messageId != m_subscription)
        return;
    m_startedAt = nowMs();
    m_mqtt->publish(rtc::net::statusTopic(),
                    rtc::net::encode(QJsonObject{{"v", rtc::net::WireVersion}, {"up", true},
                                                 {"since", double(m_startedAt)}}),
                    Qos, true);
    qCInfo(lcClassroom).noquote() << "serving engines through" << m_settings.brokerHost << m_settings.brokerPort;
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
    return m_mqtt->outgoingWaiting() + m_settings.maxMembersPerRoom + 2
        <= m_mqtt->settings().limits.maxOutgoingMessages();
}

void ClassroomService::onRequest(const QByteArray &payload, const QString &topic, bool)
{
    if (m_held.empty() && canSendFanOut()) {
        receive(payload, topic);
        return;
    }
    m_held.push_back({payload, topic});
}

void ClassroomService::handleHeld()
{
    while (!m_held.empty() && canSendFanOut()) {
        HeldRequest next = std::move(m_held.front());
        m_held.pop_front();
        receive(next.payload, next.topic);
    }
}

void ClassroomService::receive(const QByteArray &payload, const QString &topic)
{
    const QString clientId = rtc::net::clientIdOfServiceTopic(topic);
    if (clientId.isEmpty() || clientId.size() > MaxIdBytes)
        return;
    const Request request = readRequest(payload, m_settings.maxRequestBytes);
    if (!request.error.isEmpty()) {
        refuse(clientId, request, request.error);
        return;
    }
    handle(clientId, request);
}

void ClassroomService::handle(const QString &clientId, const Request &request)
{
    const auto handler = handlers().find(request.op);
    if (handler == handlers().end()) {
        refuse(clientId, request, QStringLiteral("unknown operation"));
        return;
    }
    const bool opensSession = request.op == QLatin1String("hello");
    const bool endsSession = request.op == QLatin1String("lost") || request.op == QLatin1String("bye");
    auto client = m_clients.find(clientId);
    if (client == m_clients.end() && !opensSession) {
        if (!endsSession)
            refuse(clientId, request, QStringLiteral("no session: say hello first"));
        return;
    }
    if (client != m_clients.end() && !admit(clientId, *client)) {
        refuse(clientId, request, QStringLiteral("too many requests"));
        return;
    }
    (this->*handler.value())(clientId, request);
}

bool ClassroomService::admit(const QString &, Client &client)
{
    const qint64 now = nowMs();
    if (now - client.windowStart >= 1000) {
        client.windowStart = now;
        client.requestsInWindow = 0;
        client.errorsLogged = 0;
    }
    return ++client.requestsInWindow <= m_settings.maxRequestsPerSecond;
}

void ClassroomService::publish(const QString &clientId, const QJsonObject &object)
{
    m_mqtt->publish(rtc::net::clientTopic(clientId), rtc::net::encode(object), Qos, false);
}

void ClassroomService::answer(const QString &clientId, const Request &request, QJsonObject body)
{
    body.insert(QStringLiteral("v"), rtc::net::WireVersion);
    body.insert(QStringLiteral("re"), double(request.id));
    body.insert(QStringLiteral("op"), request.op);
    if (!body.contains(QLatin1String("code")))
        body.insert(QStringLiteral("code"), 0);
    publish(clientId, body);
}

void ClassroomService::refuse(const QString &clientId, const Request &request, const QString &error)
{
    logRefusal(clientId, request.op, error);
    if (request.id < 0)
        return;
    answer(clientId, request, QJsonObject{{"code", -1}, {"error", error}});
}

void ClassroomService::logRefusal(const QString &clientId, const QString &op, const QString &error)
{
    // A flooding client gets a few lines per second, not one per request.
    const auto client = m_clients.find(clientId);
    if (client != m_clients.end() && client->errorsLogged++ >= RefusalsLoggedPerWindow)
        return;
    qCInfo(lcClassroom).noquote() << "refused" << (op.isEmpty() ? QStringLiteral("?") : op) << "of" << clientId
                                  << ":" << error;
}

void ClassroomService::sendEvent(const QString &clientId, const QString &name, QJsonObject body)
{
    body.insert(QStringLiteral("v"), rtc::net::WireVersion);
    body.insert(QStringLiteral("ev"), name);
    publish(clientId, body);
}

// ---------------------------------------------------------------------------
// Sessions and logins

void ClassroomService::hello(const QString &clientId, const Request &request)
{
    if (m_clients.contains(clientId)) {
        // The engine connected again: what it had before is gone.
        endSession(clientId, rtc::OFF_REASON_NETWORK, rtc::OFF_REASON_NETWORK);
    } else if (m_clients.size() >= m_settings.maxClients) {
        refuse(clientId, request, QStringLiteral("too many clients"));
        return;
    }
    m_clients.insert(clientId, Client());
    answer(clientId, request, QJsonObject{{"since", double(m_startedAt)}});
}

void ClassroomService::ping(const QString &clientId, const Request &request)
{
    answer(clientId, request, QJsonObject());
}

void ClassroomService::goodbye(const QString &clientId, const Request &)
{
    endSession(clientId, rtc::OFF_REASON_LEAVE, 1);
}

void ClassroomService::lost(const QString &clientId, const Request &)
{
    qCInfo(lcClassroom).noquote() << "engine" << clientId << "lost its connection";
    endSession(clientId, rtc::OFF_REASON_NETWORK, rtc::OFF_REASON_NETWORK);
}

void ClassroomService::endSession(const QString &clientId, rtc::EOffReason reason, int logoutReason)
{
    if (!m_clients.contains(clientId))
        return;
    endLogin(clientId, reason, logoutReason, false);
    m_clients.remove(clientId);
}

void ClassroomService::endLogin(const QString &clientId, rtc::EOffReason reason, int logoutReason, bool notifySelf)
{
    Client &client = m_clients[clientId];
    if (!client.login)
        return;
    const std::set<std::string> rooms = client.rooms;
    for (const std::string &roomId : rooms)
        removeMember(roomId, clientId, reason);
    rtc::LoginUserInfo ended = *client.login;
    ended.logoutReason = logoutReason;
    client.login.reset();
    client.rooms.clear();
    const QJsonObject notice{{"user", rtc::net::toJson(ended)}};
    for (const QString &other : clientsOfUser(ended.userId))
        sendEvent(other, QStringLiteral("logoutNotify"), notice);
    if (notifySelf)
        sendEvent(clientId, QStringLiteral("logoutNotify"), notice);
}

std::vector<QString> ClassroomService::clientsOfUser(const std::string &userId) const
{
    std::vector<QString> ids;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->login && it->login->userId == userId)
            ids.push_back(it.key());
    }
    return ids;
}

void ClassroomService::login(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const QJsonObject userObject = body.object("user");
    FieldReader user(userObject);
    rtc::LoginUserInfo info = rtc::net::loginFromJson(user);
    if (!body.ok() || !user.ok() || info.userId.size() > MaxIdBytes) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    if (info.userId.empty()) {
        refuse(clientId, request, QLatin1String(EmptyId));
        return;
    }
    const qint64 number = m_store.nextLoginNumber();
    if (number < 0) {
        refuse(clientId, request, QStringLiteral("service storage failed"));
        return;
    }
    // A new login replaces this engine's previous one.
    endLogin(clientId, rtc::OFF_REASON_LEAVE, 1, false);
    // The older login of the same user on the same kind of client is
    // displaced: it hears of it with reason 5 and its own record.
    for (const QString &other : clientsOfUser(info.userId)) {
        if (m_clients[other].login->clientType == info.clientType) {
            qCInfo(lcClassroom).noquote() << "login of" << qs(info.userId) << "displaces" << other;
            endLogin(other, rtc::OFF_REASON_KICKED, 5, true);
        }
    }
    info.loginId = "login-" + std::to_string(number);
    info.logoutReason = 0;
    const QJsonObject notice{{"user", rtc::net::toJson(info)}};
    for (const QString &other : clientsOfUser(info.userId))
        sendEvent(other, QStringLiteral("loginNotify"), notice);
    Client &client = m_clients[clientId];
    client.login = info;
    client.loginNumber = number;
    answer(clientId, request, notice);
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
    if (!m_clients[clientId].login) {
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
    std::vector<const Client *> logins;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->login && it->login->userId == userId)
            logins.push_back(&*it);
    }
    // The asking engine's own login first, then in the order of logging in.
    const Client *self = &m_clients[clientId];
    std::sort(logins.begin(), logins.end(), [self](const Client *a, const Client *b) {
        if ((a == self) != (b == self))
            return a == self;
        return a->loginNumber < b->loginNumber;
    });
    QJsonArray list;
    for (const Client *login : logins)
        list.append(rtc::net::toJson(*login->login));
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
    QString owner;
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->login && it->login->loginId == loginId)
            owner = it.key();
    }
    // An engine renames its own login only.
    if (owner != clientId) {
        QJsonObject refused{{"code", -1}, {"error", "unknown login"}, {"userName", qs(userName)}};
        logRefusal(clientId, request.op, QStringLiteral("unknown login"));
        answer(clientId, request, refused);
        return;
    }
    rtc::LoginUserInfo &login = *m_clients[clientId].login;
    login.userName = userName;
    for (auto &[roomId, room] : m_rooms) {
        for (Member &member : room.members) {
            if (member.clientId == clientId)
                member.info.field5 = userName;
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

std::vector<QString> ClassroomService::roomPeers(const QString &clientId) const
{
    std::set<QString> peers;
    const auto client = m_clients.find(clientId);
    if (client == m_clients.end())
        return {};
    for (const std::string &roomId : client->rooms) {
        const auto room = m_rooms.find(roomId);
        if (room == m_rooms.end())
            continue;
        for (const Member &member : room->second.members) {
            if (member.clientId != clientId)
                peers.insert(member.clientId);
        }
    }
    return std::vector<QString>(peers.begin(), peers.end());
}

// ---------------------------------------------------------------------------
// Rooms

void ClassroomService::join(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const QJsonObject roomObject = body.object("room");
    FieldReader reader(roomObject);
    const rtc::JoinRoomInfo info = rtc::net::joinFromJson(reader);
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
    Client &client = m_clients[clientId];
    if (!client.login) {
        refuseJoin(QLatin1String(NotLoggedIn));
        return;
    }
    auto found = m_rooms.find(info.roomId);
    if (found == m_rooms.end() && int(m_rooms.size()) >= m_settings.maxRooms) {
        refuseJoin(QStringLiteral("too many rooms"));
        return;
    }
    Room &room = m_rooms[info.roomId];
    rtc::GroupUserInfo member;
    member.userId = client.login->userId;
    member.loginId = client.login->loginId;
    member.field5 = client.login->userName;
    member.extInfo = info.userInfo;
    const auto own = std::find_if(room.members.begin(), room.members.end(),
                                  [&clientId](const Member &m) { return m.clientId == clientId; });
    if (own == room.members.end() && int(room.members.size()) >= m_settings.maxMembersPerRoom) {
        if (room.members.empty())
            m_rooms.erase(info.roomId);
        refuseJoin(QStringLiteral("room full"));
        return;
    }
    room.isGroup = info.isGroup;
    if (own != room.members.end())
        own->info = member;
    else
        room.members.push_back(Member{clientId, member});
    client.rooms.insert(info.roomId);

    QJsonArray members;
    for (const Member &m : room.members)
        members.append(rtc::net::toJson(m.info));
    const int count = int(room.members.size());
    answer(clientId, request, QJsonObject{{"roomId", qs(info.roomId)}, {"member", rtc::net::toJson(member)},
                                          {"members", members}, {"count", count}, {"isGroup", room.isGroup},
                                          {"media", m_media != nullptr && !room.isGroup}});
    const QJsonObject notice{{"roomId", qs(info.roomId)}, {"member", rtc::net::toJson(member)}, {"count", count}};
    for (const Member &m : room.members) {
        if (m.clientId != clientId)
            sendEvent(m.clientId, QStringLiteral("userIn"), notice);
    }
}

void ClassroomService::removeMember(const std::string &roomId, const QString &clientId, rtc::EOffReason reason)
{
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end())
        return;
    auto &members = found->second.members;
    const auto own = std::find_if(members.begin(), members.end(),
                                  [&clientId](const Member &m) { return m.clientId == clientId; });
    if (own == members.end())
        return;
    rtc::GroupUserInfo left = own->info;
    if (reason == rtc::OFF_REASON_TIMEOUT)
        left.field7 = "timeout";
    else if (reason == rtc::OFF_REASON_NETWORK)
        left.field7 = "network";
    members.erase(own);
    m_clients[clientId].rooms.erase(roomId);
    if (m_media)
        m_media->memberLeft(roomId, clientId);
    const QJsonObject notice{{"roomId", qs(roomId)}, {"member", rtc::net::toJson(left)},
                             {"reason", int(reason)}, {"count", int(members.size())}};
    for (const Member &m : members)
        sendEvent(m.clientId, QStringLiteral("userOut"), notice);
    if (members.empty())
        m_rooms.erase(found);
}

void ClassroomService::leave(const QString &clientId, const Request &request)
{
    FieldReader body(request.body);
    const std::string roomId = body.text("roomId");
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    if (!m_clients[clientId].rooms.count(roomId)) {
        logRefusal(clientId, request.op, QLatin1String(NotInRoom));
        answer(clientId, request, QJsonObject{{"code", -1}, {"error", NotInRoom}, {"roomId", qs(roomId)}});
        return;
    }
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
    for (const auto &[roomId, room] : m_rooms) {
        if (!room.isGroup)
            continue;
        const bool member = std::any_of(room.members.begin(), room.members.end(), [&](const Member &m) {
            return m.info.userId == groupRequest.userId;
        });
        if (member)
            groups.append(rtc::net::toJson(rtc::GroupInfo{roomId, roomId, std::string(), int(room.members.size()), 1}));
    }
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
    const QJsonObject about{{"roomId", qs(roomId)}, {"extInfo", qs(extInfo)}};
    const auto room = m_rooms.find(roomId);
    const auto own = room == m_rooms.end()
        ? std::vector<Member>::iterator()
        : std::find_if(room->second.members.begin(), room->second.members.end(),
                       [&clientId](const Member &m) { return m.clientId == clientId; });
    if (room == m_rooms.end() || own == room->second.members.end()) {
        QJsonObject refused = about;
        refused.insert(QStringLiteral("code"), -1);
        refused.insert(QStringLiteral("error"), QLatin1String(NotInRoom));
        logRefusal(clientId, request.op, QLatin1String(NotInRoom));
        answer(clientId, request, refused);
        return;
    }
    own->info.extInfo = extInfo;
    QJsonObject answered = about;
    answered.insert(QStringLiteral("member"), rtc::net::toJson(own->info));
    answer(clientId, request, answered);
    const QJsonObject notice{{"roomId", qs(roomId)}, {"member", rtc::net::toJson(own->info)}};
    for (const Member &m : room->second.members) {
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
    const auto refuseSend = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        answer(clientId, request, QJsonObject{{"code", -1}, {"error", error}, {"kind", body.qtext("kind")},
                                              {"target", qs(msg.receiver)}, {"msgId", qs(msg.msgId)},
                                              {"type", msg.type}});
    };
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
    const Client &client = m_clients[clientId];
    if (!client.login) {
        refuseSend(QLatin1String(NotLoggedIn));
        return;
    }
    const bool group = rtc::net::isGroupKind(*kind);
    if (group && !client.rooms.count(msg.receiver)) {
        refuseSend(QLatin1String(NotInRoom));
        return;
    }
    msg.sender = client.login->userId;
    msg.senderName = client.login->userName;
    msg.createTime = nowMs();
    const QJsonObject msgObject = rtc::net::toJson(msg);
    if (isUserSaveAlways(*kind, save)) {
        // The receivers have the message once its insert holds, without
        // waiting for the commit's write; the sender's acknowledgement
        // follows the commit, so what is acknowledged is stored. A commit
        // that fails is refused to the sender (the receivers have it).
        const ClassroomStore::StoreResult stored =
            m_store.store(*kind, msg, [&] { route(clientId, *kind, msg, msgObject, save); });
        if (stored != ClassroomStore::StoreResult::Stored) {
            refuseSend(stored == ClassroomStore::StoreResult::Duplicate ? QStringLiteral("duplicate message id")
                                                                        : QStringLiteral("service storage failed"));
            return;
        }
        m_store.trimConversation(*kind, msg, m_settings.maxStoredPerRoom);
    } else {
        route(clientId, *kind, msg, msgObject, save);
    }
    answer(clientId, request, QJsonObject{{"kind", rtc::net::kindName(*kind)}, {"target", qs(msg.receiver)},
                                          {"msgId", qs(msg.msgId)}, {"type", msg.type}, {"msg", msgObject}});
}

void ClassroomService::route(const QString &clientId, WireKind kind, const rtc::MsgInfo &msg,
                             const QJsonObject &msgObject, int save)
{
    const bool group = rtc::net::isGroupKind(kind);
    const QJsonObject delivery{{"kind", rtc::net::kindName(kind)}, {"msg", msgObject}};
    if (group) {
        for (const Member &m : m_rooms[msg.receiver].members) {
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
    const Client &client = m_clients[clientId];
    if (!client.login) {
        refuseHistory(QLatin1String(NotLoggedIn));
        return;
    }
    query.kind = *kind;
    query.me = client.login->userId;
    std::list<rtc::MsgInfo> page = m_store.history(query, m_settings.historyPageLimit);
    keepWithinAnswer(page, query.newer);
    QJsonArray msgs;
    for (const rtc::MsgInfo &msg : page)
        msgs.append(rtc::net::toJson(msg));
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
    const auto tooMany = [&bytes](const rtc::MsgInfo &msg) {
        // Base64 makes binary content a third larger; the rest of a record
        // is small.
        bytes += qint64(msg.content.size()) * 4 / 3 + 512;
        return bytes > MaxAnswerBytes;
    };
    if (newer) {
        const auto cut = std::find_if(page.begin(), page.end(), tooMany);
        page.erase(cut == page.begin() ? std::next(cut) : cut, page.end());
    } else {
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
    const auto refuseDelete = [&](const QString &error) {
        logRefusal(clientId, request.op, error);
        answer(clientId, request, QJsonObject{{"chat", chat}, {"code", -1}, {"error", error}, {"field2", error}});
    };
    if (!body.ok() || !reader.ok()) {
        refuseDelete(QLatin1String(Malformed));
        return;
    }
    const Client &client = m_clients[clientId];
    if (!client.login) {
        refuseDelete(QLatin1String(NotLoggedIn));
        return;
    }
    if (deletion.targetType != 1 && deletion.targetType != 2) {
        refuseDelete(QStringLiteral("unknown target type"));
        return;
    }
    const std::string &me = client.login->userId;
    const int deleted = m_store.erase(chat, me, deletion);
    if (deleted < 0) {
        refuseDelete(QStringLiteral("service storage failed"));
        return;
    }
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
    const bool publishing = request.op == QLatin1String("publish");
    const std::string userId = publishing ? std::string() : body.text("userId");
    const QString sdp = request.op == QLatin1String("play") ? QString() : qs(body.text("sdp"));
    if (!body.ok()) {
        refuse(clientId, request, QLatin1String(Malformed));
        return;
    }
    const Client &client = m_clients[clientId];
    if (!client.rooms.count(roomId)) {
        refuse(clientId, request, QLatin1String(NotInRoom));
        return;
    }
    if (!m_media) {
        refuse(clientId, request, QStringLiteral("no media server"));
        return;
    }
    const auto reply = [this, clientId, request](const QJsonObject &answered) {
        if (answered.value(QLatin1String("code")).toInt() != 0)
            logRefusal(clientId, request.op, answered.value(QLatin1String("error")).toString());
        answer(clientId, request, answered);
    };
    if (publishing)
        m_media->publish(clientId, client.login->userId, roomId, sdp, reply);
    else if (request.op == QLatin1String("play"))
        m_media->play(clientId, roomId, userId, reply);
    else
        m_media->playStart(clientId, roomId, userId, sdp, reply);
}

const QHash<QString, ClassroomService::Handler> &ClassroomService::handlers()
{
    using S = ClassroomService;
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
