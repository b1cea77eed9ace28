/*
 * Plays a classroom device on an MQTT broker: it answers detection requests, lets consoles start
 * or join a class, and relays their chat, RPCs and board strokes, with simulated students
 * answering. start() connects, and ready() follows once the two shared topics are subscribed.
 * onMessage() sends participants' topics to onParticipantTopic() by way of m_routes, and the rest
 * to onDetection() or onClass(). What the device sends goes through publishRaw(), which publishes
 * it or, with an outbox configured, keeps it while the broker is away.
 */
#include "devicesimulator.h"

#include "boardrecord.h"
#include "paintrecord.h"
#include "utf8text.h"

#include <mqttclient.h>
#include <mqttprotocol.h>
#include <mqttsender.h>
#include <mqttvocabulary.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace Vocab = LumoMqtt;
using LumoMqtt::BoardRecord;
using LumoMqtt::MqttClient;
using LumoMqtt::PaintRecord;
using LumoMqtt::utf8UpToZero;
using LumoMqtt::Topics::UserTopic;

namespace {

// Every publication of the device, like those of the SDK: exactly once, not
// retained.
// Subscriptions ask for exactly once; a broker may grant less.
constexpr int SubscribeQos = 2;

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Malformed JSON, or JSON that is not an object, gives an empty object, so the callers' lookups
// then yield their defaults instead of failing.
QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool is(const QString &text, QLatin1String constant)
{
    return text == constant;
}

// A missing type becomes -1, which stays distinct from an explicit 0; missing times and a missing
// maxnum become 0. JSON numbers are doubles, which hold whole numbers exactly up to 2^53, enough
// for times in milliseconds.
HistoryQuery historyQuery(const QJsonObject &data)
{
    HistoryQuery query;
    query.roomId = data.value(QLatin1String("roomid")).toString();
    query.userId = data.value(QLatin1String("uuid")).toString();
    query.type = data.value(QLatin1String("type")).toInt(-1);
    query.startTime = qint64(data.value(QLatin1String("starttime")).toDouble());
    query.endTime = qint64(data.value(QLatin1String("endtime")).toDouble());
    query.maxNum = data.value(QLatin1String("maxnum")).toInt();
    return query;
}

const QStringList &chatterLines()
{
    static const QStringList lines = {
        QStringLiteral("Can you show the last slide again?"),
        QStringLiteral("I have finished the exercise."),
        QStringLiteral("Is this part of the test?"),
        QStringLiteral("My microphone is muted, I will type."),
        QStringLiteral("Could you zoom in on the board?"),
    };
    return lines;
}

} // namespace

DeviceSimulator::DeviceSimulator(const DeviceSimulatorOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_client(new MqttClient(this))
    , m_roster(options.students)
{
    connect(m_client, &MqttClient::stateChanged, this, [this](MqttClient::ClientState state) { onStateChanged(state); });
    connect(m_client, &MqttClient::subscribed, this, &DeviceSimulator::onSubscribed);
    connect(m_client, &MqttClient::messageReceived, this, &DeviceSimulator::onMessage);
    connect(m_client, &MqttClient::aboutToDisconnect, this, &DeviceSimulator::keepUnacknowledged);

    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, [this] { endClass(QStringLiteral("the class time is over")); });
    connect(&m_chatterTimer, &QTimer::timeout, this, &DeviceSimulator::chatter);
    // The device comes back quickly, so that consoles asking for it after
    // a broker restart find it.
    m_reconnectPolicy.setDelays(100, 1000);
    // Single shot, so one lost connection leads to one attempt; when that attempt fails too,
    // onStateChanged() arms the timer again.
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, m_client, &MqttClient::connectToHost);
}

DeviceSimulator::~DeviceSimulator() = default;

void DeviceSimulator::start()
{
    LumoMqtt::MqttClientSettings settings;
    settings.hostName = m_options.host;
    settings.port = m_options.port;
    settings.security = m_options.security;
    const BrokerDistrictSettings &district = m_options.district;
    for (const QString &entry : district.brokers) {
        // An entry that does not parse as an address is left out without a message, so the device
        // then has fewer nodes to fail over to.
        if (const auto address = LumoMqtt::BrokerAddress::fromText(entry))
            settings.fallbacks.append(*address);
    }
    settings.clientId = district.clientId;
    // The broker finds a kept session by its client id, so the id must be the same at each
    // connection. When none is configured it is built from the device id: "d7" gives
    // "lumo-sim-d7".
    if (district.persistent) {
        if (settings.clientId.isEmpty())
            settings.clientId = QStringLiteral("lumo-sim-") + m_options.deviceId;
        settings.cleanSession = false;
    }
    settings.protocolVersion = district.protocolVersion;
    // 0 means not configured, here and for the window below, and leaves the client's own limits in
    // place.
    if (district.maxPacketBytes > 0)
        settings.limits.setMaxOutgoingPacketBytes(district.maxPacketBytes);
    if (district.maxInflight > 0)
        settings.limits.setMaxInflightMessages(district.maxInflight);
    // Lets keepUnacknowledged() find the messages that a lost connection cut off; without an
    // outbox there is nowhere to put them.
    settings.keepUnacknowledged = district.outbox > 0;
    m_client->setSettings(settings);
    note(QStringLiteral("connecting to the broker at %1:%2").arg(m_options.host).arg(m_options.port));
    m_client->connectToHost();
}

// ---------------------------------------------------------------------------
// Broker connection

void DeviceSimulator::onStateChanged(int state)
{
    // The subscribe requests go out ahead of the kept messages, so the device is already asking
    // for its topics when consoles react to those messages.
    if (state == MqttClient::Connected) {
        subscribeAll();
        releaseOutbox();
        return;
    }
    if (state != MqttClient::Disconnected)
        return;
    // Only a device that has been ready once tries again. A first connection that fails is
    // reported through failed(), so that a wrong address does not loop for ever.
    if (m_options.reconnect && m_announced) {
        reconnectLater();
        return;
    }
    // m_ready chooses the wording: once it is true the broker had been reached, so the connection
    // was lost rather than never made. It must therefore be read before it is cleared below.
    const QString reason = m_ready
        ? QStringLiteral("lost the broker connection (%1)").arg(MqttClient::errorName(m_client->error()))
        : QStringLiteral("cannot reach the broker at %1:%2 (%3)")
              .arg(m_options.host)
              .arg(m_options.port)
              .arg(MqttClient::errorName(m_client->error()));
    m_ready = false;
    // The class is dropped without Quit or End messages, since there is no connection left to send
    // them on. classEnded() is not emitted either; failed() stands for both.
    m_roster.clearParticipants();
    m_routes.clear();
    m_endTimer.stop();
    m_chatterTimer.stop();
    Q_EMIT failed(reason);
}

// After a reconnection the participants' topics are subscribed again too.
void DeviceSimulator::subscribeAll()
{
    // A connection was made, so the next loss starts again with the first delay.
    m_reconnectPolicy.reset();
    // Only the ids of the two shared topics are remembered. onSubscribed() waits for these, while
    // the acknowledgements of participants' topics do not hold up readiness.
    m_pendingSubscriptions = {m_client->subscribe(LumoMqtt::Topics::detection(), SubscribeQos),
                              m_client->subscribe(LumoMqtt::Topics::classTopic(), SubscribeQos)};
    for (auto it = m_routes.constBegin(); it != m_routes.constEnd(); ++it)
        m_client->subscribe(it.key(), SubscribeQos);
}

void DeviceSimulator::reconnectLater()
{
    // Cleared so that onSubscribed() takes the acknowledgements of the next connection as a fresh
    // return to readiness. The roster, the routes and the class timers are left alone, which is
    // what lets the class go on.
    m_ready = false;
    const int delay = m_reconnectPolicy.nextDelayMs();
    note(QStringLiteral("lost the broker connection (%1), trying again in %2 ms, the class of room %3 goes on")
             .arg(MqttClient::errorName(m_client->error()))
             .arg(delay)
             .arg(m_roster.inSession() ? m_roster.roomId() : QStringLiteral("(none)")));
    m_reconnectTimer.start(delay);
}

// Sent again first once the broker is back; the receiving side drops the
// repeats of those that did arrive.
void DeviceSimulator::keepUnacknowledged()
{
    // Taken from the client in any case; without an outbox or reconnection they end here.
    std::deque<MqttClient::Unacknowledged> cutOff = m_client->takeUnacknowledged();
    if (m_options.district.outbox <= 0 || !m_options.reconnect)
        return;
    // They were sent before whatever is waiting in the outbox, so they go to its front to keep the
    // order. This also holds when the connection drops halfway through releaseOutbox(): messages
    // already published but not acknowledged return ahead of the rest. The outbox limit is applied
    // in publishRaw(), not here.
    m_outbox.insert(m_outbox.begin(), std::make_move_iterator(cutOff.begin()), std::make_move_iterator(cutOff.end()));
}

void DeviceSimulator::releaseOutbox()
{
    if (m_outbox.empty())
        return;
    note(QStringLiteral("sending %1 messages kept while the broker was away").arg(m_outbox.size()));
    // The state is checked before each message, so that if the connection drops meanwhile the rest
    // stays for the next one.
    while (!m_outbox.empty() && m_client->state() == MqttClient::Connected) {
        // Removed from the outbox before it is published: if a disconnection is signalled during
        // publish(), keepUnacknowledged() inserts at the front, and a pop afterwards would remove
        // the wrong message.
        const MqttClient::Unacknowledged kept = std::move(m_outbox.front());
        m_outbox.pop_front();
        // Calls the client directly. publishRaw() treats a non-empty outbox as an absent broker
        // and would put the message back at the end, so the loop would go round without sending.
        if (m_client->publish(QString::fromUtf8(kept.topic), kept.payload, kept.qos, kept.retain) < 0)
            note(QStringLiteral("could not publish on %1").arg(QString::fromUtf8(kept.topic)));
    }
}

void DeviceSimulator::onSubscribed(int messageId)
{
    // Passes once per connection, when the last of the awaited ids is removed. Acknowledgements of
    // participants' topics are not in the set and stop here.
    if (!m_pendingSubscriptions.remove(messageId) || !m_pendingSubscriptions.isEmpty() || m_ready)
        return;
    m_ready = true;
    // ready() is emitted for the first connection only; later ones are just noted, so that
    // listeners do not set up twice.
    if (m_announced) {
        note(QStringLiteral("device %1 back on the broker").arg(m_options.deviceId));
        return;
    }
    m_announced = true;
    note(QStringLiteral("device %1 ready, room %2, %3 students")
             .arg(m_options.deviceId, m_options.roomId)
             .arg(m_roster.students().size()));
    Q_EMIT ready();
}

void DeviceSimulator::onMessage(const QByteArray &payload, const QString &topic)
{
    // Board records carry no envelope and may well repeat.
    if (m_options.district.persistent && payload.startsWith('{') && m_recentEnvelopes.isRepeat(topic, payload))
        return;
    // Routes are stored under the delivered form of a topic, so an incoming topic has to be
    // converted the same way to be found. They are tried before any parsing, because a
    // participant's topic may carry binary board data instead of an envelope.
    const auto route = m_routes.constFind(LumoMqtt::Topics::deliveredForm(topic));
    if (route != m_routes.constEnd()) {
        onParticipantTopic(*route, payload);
        return;
    }
    const MqttProtocol envelope = MqttProtocol::fromJson(utf8UpToZero(payload));
    // The device hears its own publications back; they need no answer.
    if (is(envelope.source(), Vocab::Source::Arm))
        return;
    if (topic == LumoMqtt::Topics::detection())
        onDetection(envelope);
    else if (topic == LumoMqtt::Topics::classTopic())
        onClass(envelope, parseObject(envelope.data()));
}

// ---------------------------------------------------------------------------
// Detection and class handshake

void DeviceSimulator::onDetection(const MqttProtocol &envelope)
{
    // Other devices on the broker may answer on the same topic; only questions are of interest
    // here.
    if (!is(envelope.type(), Vocab::Type::Detect) || !is(envelope.action(), Vocab::Action::Ask))
        return;
    // A class counts as running as soon as one participant is in it; the students alone leave the
    // device ready.
    const int status = m_roster.inSession() ? StatusInClass : StatusReady;
    note(QStringLiteral("detection request from %1, answering status %2")
             .arg(LumoMqtt::Sender::fromJson(envelope.sender()).uuid())
             .arg(status));
    publish(LumoMqtt::Topics::detection(), Vocab::Type::Detect, Vocab::Action::Ack,
            {{QStringLiteral("status"), status},
             {QStringLiteral("uuid"), m_options.deviceId},
             {QStringLiteral("roomid"), m_options.roomId}});
}

void DeviceSimulator::onClass(const MqttProtocol &envelope, const QJsonObject &data)
{
    if (!is(envelope.type(), Vocab::Type::Class))
        return;
    // AskStart both starts a class and joins a running one. An End from a console means that this
    // one participant leaves; the class itself ends when the last of them has gone.
    if (is(envelope.action(), Vocab::Action::AskStart))
        onStartRequest(envelope, data);
    else if (is(envelope.action(), Vocab::Action::End))
        onParticipantLeft(data);
}

void DeviceSimulator::onStartRequest(const MqttProtocol &envelope, const QJsonObject &data)
{
    const LumoMqtt::Sender sender = LumoMqtt::Sender::fromJson(envelope.sender());
    const QString userId = sender.uuid();
    const QString roomId = data.value(QLatin1String("roomid")).toString();
    Sdk::User user = Sdk::User::fromJson(data.value(QLatin1String("user")).toString());
    if (user.userId() != userId) {
        // The request names its sender; a user record for someone else (or
        // none) would put a stranger on the roster.
        user = Sdk::User();
        user.setUserId(userId);
        user.setUserName(sender.name());
    }

    const QString refusal = refusalFor(userId, roomId);
    // The answer goes out before admit() publishes any roster message, so the console learns that
    // it was accepted before it hears who is there. A refusal carries result 1 and its reason, and
    // changes nothing in the roster.
    publish(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::AckStart,
            {{QStringLiteral("result"), refusal.isEmpty() ? 0 : 1},
             {QStringLiteral("roomid"), roomId},
             {QStringLiteral("error"), refusal},
             {QStringLiteral("uuid"), userId}});
    if (!refusal.isEmpty()) {
        note(QStringLiteral("refused the class of %1 in %2: %3").arg(userId, roomId, refusal));
        return;
    }

    // Must be read before admit(), which adds the participant and so makes inSession() true for
    // everyone.
    const bool firstParticipant = !m_roster.inSession();
    // Set before admit(), whose messages carry the roster's room id. Later participants cannot
    // change it, as refusalFor() has already turned away other rooms.
    if (firstParticipant)
        m_roster.setRoomId(roomId);
    admit(user);
    // The timers belong to the class and not to a participant: someone who joins later neither
    // prolongs the class time nor restarts the chatter.
    if (firstParticipant) {
        if (m_options.endAfterMs > 0)
            m_endTimer.start(m_options.endAfterMs);
        if (m_options.chatterMs > 0)
            m_chatterTimer.start(m_options.chatterMs);
    }
    // Emitted for each accepted request, so also when someone joins a running class or asks again.
    Q_EMIT classStarted(roomId, userId);
}

QString DeviceSimulator::refusalFor(const QString &userId, const QString &roomId) const
{
    // A configured refusal applies to every request, before any other check. An empty result means
    // accepted. With a class running in room "r1", a request for "r2" is refused, while a repeated
    // request for "r1" passes and addParticipant() replaces the record.
    if (!m_options.refusal.isEmpty())
        return m_options.refusal;
    if (!LumoMqtt::Topics::isUsableUserId(userId))
        return QStringLiteral("unusable user id");
    if (m_roster.inSession() && roomId != m_roster.roomId())
        return QStringLiteral("a class is already running in room %1").arg(m_roster.roomId());
    return QString();
}

void DeviceSimulator::admit(const Sdk::User &user)
{
    const QString userId = user.userId();
    m_roster.addParticipant(user);
    // Listening begins before the newcomer is told anything, so the subscriptions are requested
    // ahead of its reactions to the roster.
    listenTo(userId);
    note(QStringLiteral("%1 (%2) is in the class of room %3, %4 in the room")
             .arg(userId, user.userName(), m_roster.roomId())
             .arg(m_roster.size()));
    // The newcomer learns about itself, then about everyone else; the others
    // learn about the newcomer.
    tellRoster(userId, Vocab::Action::Join, user);
    tellList(userId);
    tellNumber(userId);
    tellEveryoneElse(userId, Vocab::Action::Join, user);
}

void DeviceSimulator::onParticipantLeft(const QJsonObject &data)
{
    const QString userId = data.value(QLatin1String("uuid")).toString();
    const QString roomId = data.value(QLatin1String("roomid")).toString();
    // The class topic is shared by all on the broker, so an End may concern another device's
    // class. It counts only for a known participant and the room of this class.
    if (!m_roster.isParticipant(userId) || roomId != m_roster.roomId())
        return;
    note(QStringLiteral("%1 left the class").arg(userId));
    dismiss(userId);
}

void DeviceSimulator::dismiss(const QString &userId)
{
    // Copied while the participant is still on the roster, because the Quit message below needs
    // the whole record.
    const Sdk::User user = m_roster.member(userId);
    stopListeningTo(userId);
    // Removed before the others are told, so that tellEveryoneElse() leaves this participant out
    // and the number it sends is already the new one.
    m_roster.removeParticipant(userId);
    tellEveryoneElse(userId, Vocab::Action::Quit, user);
    // The last participant takes the class along; the students keep their seats for the next one.
    if (!m_roster.inSession())
        finishClass();
}

void DeviceSimulator::endClass(const QString &reason)
{
    // The end timer or a caller may come when no class is running; then nothing is sent and
    // classEnded() is not emitted.
    if (!m_roster.inSession())
        return;
    note(QStringLiteral("ending the class of room %1: %2").arg(m_roster.roomId(), reason));
    const QList<QString> participants = participantIds();
    for (const QString &userId : participants) {
        // Everyone else leaves the console's roster before the class ends.
        for (const Sdk::User &other : m_roster.everyone()) {
            if (other.userId() != userId)
                tellRoster(userId, Vocab::Action::Quit, other);
        }
        // Each participant gets an End of its own on the shared topic, told apart by uuid. With 2
        // participants and 3 students, each console is sent 4 Quit messages and then its End.
        publish(LumoMqtt::Topics::classTopic(), Vocab::Type::Class, Vocab::Action::End,
                {{QStringLiteral("result"), 0},
                 {QStringLiteral("roomid"), m_roster.roomId()},
                 {QStringLiteral("error"), reason},
                 {QStringLiteral("uuid"), userId}});
        stopListeningTo(userId);
    }
    // Cleared only after the loop: every console must hear about all the others, including those
    // whose End has already been sent.
    m_roster.clearParticipants();
    finishClass();
}

void DeviceSimulator::finishClass()
{
    // Otherwise the remaining time of this class could end the next one. The room id stays in the
    // roster after the participants are gone, so the note and the signal can still name it.
    m_endTimer.stop();
    m_chatterTimer.stop();
    note(QStringLiteral("the class of room %1 is over").arg(m_roster.roomId()));
    Q_EMIT classEnded(m_roster.roomId());
}

void DeviceSimulator::listenTo(const QString &userId)
{
    // These are the topics on which a console talks. BoardIn is missing because the device only
    // publishes there, in onBoard().
    for (UserTopic kind : {UserTopic::Status, UserTopic::Signal, UserTopic::BoardOut, UserTopic::Command}) {
        const QString topic = userTopic(kind, userId);
        // The user id cannot be part of a topic, so there is nothing to subscribe.
        if (topic.isNull())
            continue;
        // Entered before subscribing, so that the first message already finds its route. The route
        // also stays when the subscription fails, and subscribeAll() then tries it again after a
        // reconnection.
        m_routes.insert(LumoMqtt::Topics::deliveredForm(topic), Route{kind, userId});
        if (m_client->subscribe(topic, SubscribeQos) < 0)
            note(QStringLiteral("could not subscribe %1").arg(topic));
    }
}

void DeviceSimulator::stopListeningTo(const QString &userId)
{
    // erase() returns the next entry, so the iterator advances only when nothing was removed. The
    // topic is unsubscribed first, as it is built from the entry that erase() destroys.
    for (auto it = m_routes.begin(); it != m_routes.end();) {
        if (it->userId == userId) {
            m_client->unsubscribe(userTopic(it->kind, it->userId));
            it = m_routes.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------
// Traffic of the participants

void DeviceSimulator::onParticipantTopic(const Route &route, const QByteArray &payload)
{
    // Board data is a record in bytes and not a JSON envelope, so it must be handled before the
    // payload is parsed.
    if (route.kind == UserTopic::BoardOut) {
        onBoard(route.userId, payload);
        return;
    }
    const MqttProtocol envelope = MqttProtocol::fromJson(utf8UpToZero(payload));
    // The device publishes on some of the topics it listens to here. Without this check a command
    // from sendCommand() would come back and be reported as one from the participant.
    if (is(envelope.source(), Vocab::Source::Arm))
        return;
    const QJsonObject data = parseObject(envelope.data());
    switch (route.kind) {
    case UserTopic::Signal:
        if (is(envelope.type(), Vocab::Type::Chat))
            onChat(route.userId, envelope, data);
        else if (is(envelope.type(), Vocab::Type::Rpc))
            onRpc(route.userId, envelope, data);
        break;
    case UserTopic::Status:
        if (is(envelope.type(), Vocab::Type::User) && is(envelope.action(), Vocab::Action::AskUpdate))
            onUpdateRequest(data);
        break;
    case UserTopic::Command:
        onCommand(route.userId, envelope);
        break;
    default:
        break;
    }
}

// Handles a chat request of the participant whose topic it came on. The message is JSON text
// inside the "msg" string and is parsed a second time. "self" says whether the sender wants its
// own message delivered back.
void DeviceSimulator::onChat(const QString &from, const MqttProtocol &envelope, const QJsonObject &data)
{
    const QString action = envelope.action();
    const bool self = data.value(QLatin1String("self")).toBool();
    const Sdk::Msg msg = Sdk::Msg::fromJson(data.value(QLatin1String("msg")).toString());
    if (is(action, Vocab::Action::SendUser))
        relayUserChat(from, msg, self);
    else if (is(action, Vocab::Action::SendGroup))
        relayGroupChat(from, msg, self);
    else if (is(action, Vocab::Action::AskUserHistory) || is(action, Vocab::Action::AskGroupHistory))
        answerChatHistory(from, action, data);
}

// Works as onChat() does, with the record in the "rpc" string, and also lets a participant delete
// stored RPCs.
void DeviceSimulator::onRpc(const QString &from, const MqttProtocol &envelope, const QJsonObject &data)
{
    const QString action = envelope.action();
    const bool self = data.value(QLatin1String("self")).toBool();
    const Sdk::Rpc rpc = Sdk::Rpc::fromJson(data.value(QLatin1String("rpc")).toString());
    if (is(action, Vocab::Action::SendUser))
        relayUserRpc(from, rpc, self);
    else if (is(action, Vocab::Action::SendGroup))
        relayGroupRpc(from, rpc, self);
    else if (is(action, Vocab::Action::AskUserHistory) || is(action, Vocab::Action::AskGroupHistory))
        answerRpcHistory(from, action, data);
    else if (is(action, Vocab::Action::DelUser) || is(action, Vocab::Action::DelGroup))
        deleteRpcs(from, action, data);
}

void DeviceSimulator::relayUserChat(const QString &from, Sdk::Msg msg, bool self)
{
    // The topic names the sender; the record may not.
    msg.setSender(from);
    // Missing details are filled in before the message is stored, so that the history returns the
    // same record that is delivered. A create time set by the sender is kept.
    if (msg.senderName().isEmpty())
        msg.setSenderName(m_roster.member(from).userName());
    if (msg.createTime() == 0)
        msg.setCreateTime(now());
    // Stored even when the receiver is neither a participant nor a student, so the sender's
    // history still shows it.
    m_store.addUserChat(msg);
    const QString to = msg.receiver();
    note(QStringLiteral("private chat %1 -> %2: %3").arg(from, to, msg.content()));
    if (m_roster.isParticipant(to))
        deliverChat(to, Vocab::Action::ReceiveUser, msg);
    // With to equal to from, the delivery above has already reached the sender; a second one would
    // show the message twice.
    if (self && to != from)
        deliverChat(from, Vocab::Action::ReceiveUser, msg);
    // A simulated student answers at once: "hello" brings "Got it: hello" back to the sender, and
    // the answer is stored as well.
    if (m_roster.isStudent(to)) {
        const Sdk::Msg reply = studentMessage(m_roster.student(to), from, QStringLiteral("Got it: %1").arg(msg.content()));
        m_store.addUserChat(reply);
        note(QStringLiteral("private chat %1 -> %2: %3").arg(to, from, reply.content()));
        deliverChat(from, Vocab::Action::ReceiveUser, reply);
    }
}

void DeviceSimulator::relayGroupChat(const QString &from, Sdk::Msg msg, bool self)
{
    msg.setSender(from);
    if (msg.senderName().isEmpty())
        msg.setSenderName(m_roster.member(from).userName());
    if (msg.createTime() == 0)
        msg.setCreateTime(now());
    // The device relays in its own classroom only, whatever room the
    // message names.
    msg.setReceiver(m_roster.roomId());
    m_store.addGroupChat(m_roster.roomId(), msg);
    note(QStringLiteral("room chat from %1: %2").arg(from, msg.content()));
    // The sender gets its own message back only when it asked for that.
    for (const QString &to : participantIds()) {
        if (to != from || self)
            deliverChat(to, Vocab::Action::ReceiveGroup, msg);
    }
    // One student answers each room message, in turn. Without students nextSpeaker() returns an
    // empty record, and speak() then does nothing.
    const Sdk::User student = m_roster.nextSpeaker();
    speak(student, QStringLiteral("%1 here, I heard '%2'").arg(student.userName(), msg.content()));
}

void DeviceSimulator::studentSays(const QString &text)
{
    speak(m_roster.nextSpeaker(), text);
}

void DeviceSimulator::studentSendsRpc(int type, const QJsonObject &data)
{
    const Sdk::User student = m_roster.nextSpeaker();
    // An empty id means that there are no students. The turn has already advanced, even when
    // nothing is sent because no class is running.
    if (student.userId().isEmpty() || !m_roster.inSession())
        return;
    Sdk::Rpc rpc(type, student.userId(), m_roster.roomId());
    rpc.setData(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    // self is false, which changes nothing here: a student is not among the participants, so all
    // of them receive the RPC.
    relayGroupRpc(student.userId(), rpc, false);
}

void DeviceSimulator::speak(const Sdk::User &student, const QString &text)
{
    if (student.userId().isEmpty() || !m_roster.inSession())
        return;
    // Stored and delivered here rather than through relayGroupChat(), which lets a student answer
    // each message: the answers would call for answers without end.
    const Sdk::Msg msg = studentMessage(student, m_roster.roomId(), text);
    m_store.addGroupChat(m_roster.roomId(), msg);
    note(QStringLiteral("room chat from %1: %2").arg(student.userId(), text));
    for (const QString &to : participantIds())
        deliverChat(to, Vocab::Action::ReceiveGroup, msg);
}

void DeviceSimulator::relayUserRpc(const QString &from, Sdk::Rpc rpc, bool self)
{
    rpc.setSender(from);
    // The id and the time must be set before storing, so that the stored RPC and the delivered one
    // are the same.
    rpc = stamped(rpc);
    m_store.addUserRpc(rpc);
    const QString to = rpc.receiver();
    note(QStringLiteral("rpc %1 -> %2, type %3: %4").arg(from, to).arg(rpc.type()).arg(rpc.data()));
    if (m_roster.isParticipant(to))
        deliverRpc(to, Vocab::Action::ReceiveUser, rpc);
    if (self && to != from)
        deliverRpc(from, Vocab::Action::ReceiveUser, rpc);
    if (m_roster.isStudent(to)) {
        // A student confirms with an RPC of the same type.
        Sdk::Rpc reply(rpc.type(), to, from, rpc.data());
        // The reply keeps the data of the request and adds to it, so the sender can match the two.
        reply.append(QStringLiteral("reply"), QStringLiteral("ok"));
        reply.append(QStringLiteral("from"), to);
        reply = stamped(reply);
        m_store.addUserRpc(reply);
        note(QStringLiteral("rpc %1 -> %2, type %3: %4").arg(to, from).arg(reply.type()).arg(reply.data()));
        deliverRpc(from, Vocab::Action::ReceiveUser, reply);
    }
}

void DeviceSimulator::relayGroupRpc(const QString &from, Sdk::Rpc rpc, bool self)
{
    rpc.setSender(from);
    // As with room chat, the RPC is bound to the device's own room, whatever receiver it names.
    // Unlike chat, it brings no answer from a student.
    rpc.setReceiver(m_roster.roomId());
    rpc = stamped(rpc);
    m_store.addGroupRpc(m_roster.roomId(), rpc);
    note(QStringLiteral("room rpc from %1, type %2: %3").arg(from).arg(rpc.type()).arg(rpc.data()));
    for (const QString &to : participantIds()) {
        if (to != from || self)
            deliverRpc(to, Vocab::Action::ReceiveGroup, rpc);
    }
}

void DeviceSimulator::answerChatHistory(const QString &to, const QString &action, const QJsonObject &data)
{
    const bool user = is(action, Vocab::Action::AskUserHistory);
    HistoryQuery query = historyQuery(data);
    // Private history is that of the participant who asks: the id from the topic replaces the one
    // in the request, so nobody reads another's by naming them.
    if (user)
        query.userId = to;
    const QList<Sdk::Msg> msgs = user ? m_store.userChats(query) : m_store.groupChats(query);
    QJsonArray list;
    for (const Sdk::Msg &msg : msgs)
        list.append(QString::fromUtf8(msg.toJson()));
    note(QStringLiteral("%1 chat history for %2: %3 messages").arg(user ? QStringLiteral("private") : QStringLiteral("room"), to).arg(msgs.size()));
    // "msg" holds a list of JSON texts, one for each message, and "msgid" repeats the request's
    // value. An empty history is still answered, with count 0, so the console does not wait in
    // vain.
    publish(userTopic(UserTopic::Signal, to), Vocab::Type::Chat,
            user ? Vocab::Action::AckUserHistory : Vocab::Action::AckGroupHistory,
            {{QStringLiteral("code"), 0},
             {QStringLiteral("error"), QString()},
             {QStringLiteral("msgid"), data.value(QLatin1String("msgid")).toString()},
             {QStringLiteral("uuid"), query.userId},
             {QStringLiteral("roomid"), query.roomId},
             {QStringLiteral("count"), msgs.size()},
             {QStringLiteral("msg"), list}});
}

void DeviceSimulator::answerRpcHistory(const QString &to, const QString &action, const QJsonObject &data)
{
    const bool user = is(action, Vocab::Action::AskUserHistory);
    HistoryQuery query = historyQuery(data);
    // As for chat, private history is limited to the asker's own.
    if (user)
        query.userId = to;
    const QList<Sdk::Rpc> rpcs = user ? m_store.userRpcs(query) : m_store.groupRpcs(query);
    QJsonArray list;
    for (const Sdk::Rpc &rpc : rpcs)
        list.append(QString::fromUtf8(rpc.toJson()));
    // The id of the oldest answer is the cursor for the next, older page.
    const QString cursor = rpcs.isEmpty() ? data.value(QLatin1String("msgid")).toString() : rpcs.first().id();
    note(QStringLiteral("%1 rpc history for %2: %3 rpcs").arg(user ? QStringLiteral("private") : QStringLiteral("room"), to).arg(rpcs.size()));
    // When nothing was found, the cursor is the one from the request, so asking again continues
    // from the same place.
    publish(userTopic(UserTopic::Signal, to), Vocab::Type::Rpc,
            user ? Vocab::Action::AckUserHistory : Vocab::Action::AckGroupHistory,
            {{QStringLiteral("code"), 0},
             {QStringLiteral("error"), QString()},
             {QStringLiteral("msgid"), cursor},
             {QStringLiteral("uuid"), query.userId},
             {QStringLiteral("roomid"), query.roomId},
             {QStringLiteral("count"), rpcs.size()},
             {QStringLiteral("rpc"), list}});
}

void DeviceSimulator::deleteRpcs(const QString &from, const QString &action, const QJsonObject &data)
{
    const bool user = is(action, Vocab::Action::DelUser);
    HistoryQuery query = historyQuery(data);
    // Set for room RPCs as well, so the query names the participant from the topic and not the
    // "uuid" of the request. No reply is published; the result is only noted.
    query.userId = from;
    const int deleted = user ? m_store.deleteUserRpcs(query) : m_store.deleteGroupRpcs(query);
    note(QStringLiteral("deleted %1 %2 rpcs of type %3 for %4")
             .arg(deleted)
             .arg(user ? QStringLiteral("private") : QStringLiteral("room"))
             .arg(query.type)
             .arg(from));
}

void DeviceSimulator::onUpdateRequest(const QJsonObject &data)
{
    const Sdk::User user = Sdk::User::fromJson(data.value(QLatin1String("user")).toString());
    // Replaces the record of a participant or a student but adds nobody, so an update cannot bring
    // a stranger into the class.
    if (!m_roster.update(user)) {
        note(QStringLiteral("update for %1, who is not in the class, ignored").arg(user.userId()));
        return;
    }
    note(QStringLiteral("updated the record of %1").arg(user.userId()));
    // Everyone is told, the participant who asked included, since this is also its confirmation.
    for (const QString &to : participantIds())
        tellRoster(to, Vocab::Action::AckUpdate, user);
}

void DeviceSimulator::onBoard(const QString &from, const QByteArray &payload)
{
    const BoardRecord board = BoardRecord::fromBytes(payload);
    PaintRecord paint;
    paint.leading = m_roster.roomId();
    paint.sender = from;
    paint.type = board.type;
    paint.data = board.data;
    paint.timestamp = now();
    // The record is the same for each receiver, so it is encoded once, before the loop.
    const QByteArray bytes = paint.toBytes();
    int receivers = 0;
    for (const QString &to : participantIds()) {
        // The sender gets its own stroke back only if the record asks for it and echoOwnStroke is
        // on; with either one missing it is skipped. The others always get it.
        if (to == from && (!board.self || !m_options.echoOwnStroke))
            continue;
        const QString topic = userTopic(UserTopic::BoardIn, to);
        if (topic.isNull())
            continue;
        publishRaw(topic, bytes);
        ++receivers;
    }
    note(QStringLiteral("board data from %1, type %2, %3 bytes, to %4 participants")
             .arg(from)
             .arg(board.type)
             .arg(board.data.size())
             .arg(receivers));
}

void DeviceSimulator::onCommand(const QString &from, const MqttProtocol &envelope)
{
    note(QStringLiteral("command from %1: %2/%3 %4")
             .arg(from, envelope.type(), envelope.action(), utf8UpToZero(envelope.data())));
    // The data is passed on as received, without parsing, so listeners see what the console sent
    // even when it is not valid JSON.
    Q_EMIT commandReceived(from, envelope.type(), envelope.action(), envelope.data());
}

void DeviceSimulator::sendCommand(const QString &type, const QString &action, const QJsonObject &data)
{
    QJsonObject members = data;
    // A room id given by the caller wins, which allows commands that name another room. Without
    // participants the loop below sends nothing, and the note says 0.
    if (!members.contains(QLatin1String("roomid")))
        members.insert(QStringLiteral("roomid"), m_roster.roomId());
    const QList<QString> participants = participantIds();
    note(QStringLiteral("command %1/%2 %3 to %4 participants").arg(type, action, compact(members)).arg(participants.size()));
    for (const QString &to : participants)
        publish(userTopic(UserTopic::Command, to), type, action, members);
}

// ---------------------------------------------------------------------------
// Students

Sdk::User DeviceSimulator::studentArrives(const QString &name)
{
    const Sdk::User student = m_roster.seatStudent(name);
    note(QStringLiteral("%1 (%2) arrived").arg(student.userId(), student.userName()));
    // Without a class there is nobody to tell; those who join later find the student in the list
    // from tellList().
    if (m_roster.inSession()) {
        for (const QString &to : participantIds()) {
            tellRoster(to, Vocab::Action::Join, student);
            tellNumber(to);
        }
    }
    return student;
}

bool DeviceSimulator::studentLeaves(const QString &userId)
{
    // The record has to be fetched before the removal, as the Quit messages carry it. For an
    // unknown id it is a default record that goes unused.
    const Sdk::User student = m_roster.student(userId);
    if (!m_roster.removeStudent(userId))
        return false;
    note(QStringLiteral("%1 (%2) left").arg(userId, student.userName()));
    if (m_roster.inSession()) {
        for (const QString &to : participantIds()) {
            tellRoster(to, Vocab::Action::Quit, student);
            tellNumber(to);
        }
    }
    return true;
}

void DeviceSimulator::chatter()
{
    const QStringList &lines = chatterLines();
    // The five lines go round: the sixth call has index 5, and 5 % 5 starts again at the first.
    studentSays(lines.at(m_chatterLine++ % lines.size()));
}

Sdk::Msg DeviceSimulator::studentMessage(const Sdk::User &student, const QString &receiver, const QString &text) const
{
    Sdk::Msg msg(student.userId(), receiver, 0, text);
    msg.setSenderName(student.userName());
    msg.setCreateTime(now());
    return msg;
}

Sdk::Rpc DeviceSimulator::stamped(Sdk::Rpc rpc)
{
    // An id given by the sender is kept, so the sender can recognise its RPC; otherwise the device
    // numbers its own, from "arm-rpc-1". The time is always the device's, unlike the create time
    // of a chat message.
    if (rpc.id().isEmpty())
        rpc.setId(QStringLiteral("arm-rpc-%1").arg(++m_rpcIds));
    rpc.setTimeStamp(quint64(now()));
    return rpc;
}

// ---------------------------------------------------------------------------
// Publishing

void DeviceSimulator::deliverChat(const QString &to, const QString &action, const Sdk::Msg &msg)
{
    // The record travels as JSON text inside a string, the form in which onChat() reads it too.
    publish(userTopic(UserTopic::Signal, to), Vocab::Type::Chat, action,
            {{QStringLiteral("roomid"), m_roster.roomId()}, {QStringLiteral("msg"), QString::fromUtf8(msg.toJson())}});
}

void DeviceSimulator::deliverRpc(const QString &to, const QString &action, const Sdk::Rpc &rpc)
{
    publish(userTopic(UserTopic::Signal, to), Vocab::Type::Rpc, action,
            {{QStringLiteral("roomid"), m_roster.roomId()}, {QStringLiteral("rpc"), QString::fromUtf8(rpc.toJson())}});
}

void DeviceSimulator::tellRoster(const QString &to, const QString &action, const Sdk::User &user)
{
    publish(userTopic(UserTopic::Status, to), Vocab::Type::User, action,
            {{QStringLiteral("roomid"), m_roster.roomId()}, {QStringLiteral("user"), user.toJson()}});
}

void DeviceSimulator::tellEveryoneElse(const QString &except, const QString &action, const Sdk::User &user)
{
    for (const QString &to : participantIds()) {
        if (to == except)
            continue;
        // The roster change goes before the number, so a console can apply the change before it
        // compares counts.
        tellRoster(to, action, user);
        tellNumber(to);
    }
}

void DeviceSimulator::tellList(const QString &to)
{
    QJsonArray users;
    for (const Sdk::User &user : m_roster.everyone()) {
        // The receiver is left out of its own list; admit() has told it about itself with a Join.
        if (user.userId() != to)
            users.append(user.toJson());
    }
    publish(userTopic(UserTopic::Status, to), Vocab::Type::User, Vocab::Action::List,
            {{QStringLiteral("roomid"), m_roster.roomId()}, {QStringLiteral("user"), users}});
}

void DeviceSimulator::tellNumber(const QString &to)
{
    using Count = DeviceSimulatorOptions::Count;
    if (m_options.count == Count::None)
        return;
    // With 2 participants and 3 students this sends 3 when only students are counted, and
    // otherwise 5.
    const int count = m_options.count == Count::Students ? m_roster.size() - m_roster.participants().size()
                                                         : m_roster.size();
    publish(userTopic(UserTopic::Status, to), Vocab::Type::User, Vocab::Action::Number,
            {{QStringLiteral("roomid"), m_roster.roomId()}, {QStringLiteral("count"), count}});
}

QList<QString> DeviceSimulator::participantIds() const
{
    QList<QString> ids;
    for (const Sdk::User &user : m_roster.participants())
        ids.append(user.userId());
    return ids;
}

QString DeviceSimulator::userTopic(UserTopic kind, const QString &userId) const
{
    return LumoMqtt::Topics::checkedUserTopic(kind, userId);
}

void DeviceSimulator::publish(const QString &topic, const QString &type, const QString &action,
                              const QJsonObject &data)
{
    // userTopic() gives a null topic for an id that cannot be part of one, so callers can pass its
    // result on without a check.
    if (topic.isNull())
        return;
    const LumoMqtt::Sender device(m_options.deviceId, 0, QStringLiteral("Classroom device"), QString());
    MqttProtocol envelope(type, action, device.toJson(), QJsonDocument(data).toJson(QJsonDocument::Compact));
    // This mark is what onMessage() and onParticipantTopic() look for to pass over the device's
    // own messages.
    envelope.setSource(Vocab::Source::Arm);
    envelope.setPlatform(Vocab::Platform::Linux);
    publishRaw(topic, envelope.toString());
}

void DeviceSimulator::publishRaw(const QString &topic, const QByteArray &payload)
{
    // A non-empty outbox counts as away even when connected, so that a new message does not
    // overtake those still waiting.
    const bool away = m_client->state() != MqttClient::Connected || !m_outbox.empty();
    // Before the device has been ready once, or without reconnection, nothing is kept: the message
    // goes on to the client, and a failure is noted below.
    if (away && m_options.reconnect && m_announced && m_options.district.outbox > 0) {
        // When the outbox is full the new message is dropped and the older ones stay.
        if (int(m_outbox.size()) < m_options.district.outbox)
            m_outbox.push_back({ topic.toUtf8(), payload, m_options.qos, false });
        else
            note(QStringLiteral("outbox full, not sent on %1").arg(topic));
        return;
    }
    // As a broker counts the packet: header, topic, message id, payload.
    const qint64 packetBytes = 5 + 2 + topic.toUtf8().size() + 2 + payload.size();
    // The sum allows five bytes for the header, two for the topic length and two for the message
    // id. A 40-byte topic with 1000 bytes of payload counts 5 + 2 + 40 + 2 + 1000 = 1049. Larger
    // packets are dropped here with a note instead of being handed to the client.
    if (packetBytes > m_client->settings().limits.maxOutgoingPacketBytes()) {
        note(QStringLiteral("too large for the packet limit, not sent on %1").arg(topic));
        return;
    }
    if (m_client->publish(topic, payload, m_options.qos, false) < 0)
        note(QStringLiteral("could not publish on %1").arg(topic));
}

void DeviceSimulator::note(const QString &line)
{
    Q_EMIT activity(line);
}
