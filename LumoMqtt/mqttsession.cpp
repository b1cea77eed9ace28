/*
 * Runs the one broker session of the process. MqttSession is the public side; MqttSessionPrivate
 * keeps the state and reacts to the signals of the MqttClient that does the transport.
 * connectMqtt() attaches the handlers, hands over the settings and starts an attempt. When a
 * connection ends, the handlers first decide whether it was a break, and only a break leads to
 * connectBreak and, if enabled, to timed reconnection. With an outbox configured, sends are then
 * held until releaseOutbox() or discardOutbox() is called.
 */
#include "mqttsession.h"
#include "mqttsession_p.h"

#include "mqttlog.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimer>

#include <mosquitto.h>

using LumoMqtt::MqttSessionPrivate;

const int MqttSession::QOS_LOW = 0;
const int MqttSession::QOS_MID = 1;
const int MqttSession::QOS_HIGH = 2;
// pushMessage() and sendOrKeep() return these or 0. They differ from the -1 with which
// MqttClient::publish reports a failure.
const int MqttSession::OUTGOING_FULL = -2;
const int MqttSession::MESSAGE_TOO_LARGE = -3;
const int MqttSession::QOS_NOT_SUPPORTED = -4;

namespace LumoMqtt {

namespace {

// The size of the PUBLISH packet as a broker counts it: fixed header with
// its variable-length remaining length, topic with its length, the message
// id above QoS 0, and the payload.
qint64 publishPacketBytes(int topicBytes, int payloadBytes, int qos)
{
    const qint64 remaining = 2 + qint64(topicBytes) + (qos > 0 ? 2 : 0) + payloadBytes;
    // Each length byte carries seven bits. A 10-byte topic with a 200-byte payload at QoS 1 has 2
    // + 10 + 2 + 200 = 214 bytes remaining; 214 >> 7 is 1, so the length takes two bytes and the
    // packet 1 + 2 + 214 = 217.
    int lengthBytes = 1;
    for (qint64 rest = remaining >> 7; rest > 0; rest >>= 7)
        ++lengthBytes;
    return 1 + lengthBytes + remaining;
}

} // namespace

MqttSessionPrivate::MqttSessionPrivate(MqttSession *q)
    : q_ptr(q)
    , client(new MqttClient(this))
    , retryTimer(new QTimer(this))
    , attemptTimer(new QTimer(this))
{
    // Single shot, because every failed attempt schedules the next one itself, with a delay of its
    // own.
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &MqttSessionPrivate::reconnect);
    attemptTimer->setSingleShot(true);
    connect(attemptTimer, &QTimer::timeout, this, &MqttSessionPrivate::onAttemptTimeout);
}

MqttSessionPrivate::~MqttSessionPrivate()
{
    // This runs when the library is unloaded: the handlers, which log and
    // emit on the session, must not run while the session is taken apart.
    if (!client)
        return;
    QObject::disconnect(client, nullptr, this, nullptr);
    if (client->state() != MqttClient::Disconnected)
        client->disconnectFromHost();
    delete client;
}

MqttSettings &MqttSessionPrivate::settings()
{
    static MqttSettings value;
    return value;
}

void MqttSessionPrivate::attachClientHandlers()
{
    connect(client, &MqttClient::aboutToDisconnect, this, [this] { onConnectionEnding(); });
    connect(client, &MqttClient::errorChanged, this, [this](MqttClient::ClientError error) { onErrorChange(error); });
    connect(client, &MqttClient::stateChanged, this, [this](MqttClient::ClientState state) { onStateChange(state); });
    connect(client, &MqttClient::disconnected, this, [this] { onDisconnected(); });
    connect(client, &MqttClient::messageReceived, this,
            [this](const QByteArray &message, const QString &topic, bool retained) {
                onMessage(message, topic, retained);
            });
    connect(client, &MqttClient::publishRefused, this, [this](int messageId, const QString &packet, int reason) {
        onPublishRefused(messageId, packet, reason);
    });
    connect(client, &MqttClient::pingResponseReceived, this, [this] {
        lastPingResponseMs = QDateTime::currentMSecsSinceEpoch();
        Q_EMIT q_ptr->pingResponse();
    });
}

void MqttSessionPrivate::applySettings(const QString &host, int port, const QString &clientId,
                                       const QString &willTopic, const QString &willMessage)
{
    const MqttSettings &session = settings();
    // A copy of the client's current settings, so whatever is not set below keeps its earlier
    // value.
    MqttClientSettings connection = client->settings();
    connection.hostName = host;
    connection.port = port;
    applyFailover(connection);
    // An id set stands alone: brokers that refuse empty ids need one, clean
    // sessions or not. Only a persistent session needs one made up.
    connection.clientId = clientId;
    // Without a persistent session the fallback may be empty too, and the id is then left empty.
    if (connection.clientId.isEmpty())
        connection.clientId = session.persistentSession ? session.persistentClientId() : session.clientId;
    connection.cleanSession = !session.persistentSession;
    // Without an outbox there is nowhere to keep unacknowledged messages, so the client is not
    // asked to collect them.
    connection.keepUnacknowledged = session.outboxMessages > 0;
    connection.protocolVersion = session.protocolVersion;
    // Also the time reconnect() gives an unanswered attempt when no connect timeout is set: 6 *
    // 1000 = 6000 ms.
    connection.keepAliveSeconds = 6;
    connection.willQos = session.qos;
    // The broker stores a retained will, so a client that subscribes after the loss still receives
    // it.
    connection.willRetain = true;
    connection.willTopic = willTopic;
    connection.willMessage = willMessage.toUtf8();
    connection.security = session.security;
    connection.limits = session.limits;
    client->setSettings(connection);
}

// Read again for every reconnection, so that a broker list set during an
// outage is tried at the next attempt.
void MqttSessionPrivate::applyFailover(MqttClientSettings &connection)
{
    connection.fallbacks = settings().fallbackBrokers();
    connection.connectTimeoutMs = settings().connectTimeoutMs;
}

// Says how the connection is secured, never with what password.
void MqttSessionPrivate::logSecurity() const
{
    const MqttSecurity &security = client->settings().security;
    if (!security.useTls()) {
        if (!security.userName().isEmpty())
            qCDebug(lcLumoMqtt) << "mqtt security" << "user" << security.userName() << "tls" << false;
        return;
    }
    qCDebug(lcLumoMqtt) << "mqtt security" << "user" << security.userName() << "tls" << true << "ca"
                    << (security.caFile().isEmpty() ? QStringLiteral("(system)") : security.caFile())
                    << "certificate" << security.certificateFile() << "verify host" << security.verifyHostName();
}

void MqttSessionPrivate::onErrorChange(int error)
{
    Q_EMIT q_ptr->errorChanged(error);
}

void MqttSessionPrivate::onStateChange(int state)
{
    qCDebug(lcLumoMqtt) << "updateStateChange" << MqttClient::stateName(client->state());
    // Any other state means that the attempt has been answered or is over, so the timer must not
    // abort what follows.
    if (state != MqttClient::Connecting)
        attemptTimer->stop();
    if (state == MqttClient::Connected) {
        // Clearing warnedCauses lets the same cause be warned about again at a later loss. holding
        // stays set on purpose of order: sends keep queueing behind the kept ones until
        // releaseOutbox() runs.
        connectionError = MqttSession::NoConnectionError;
        errorString.clear();
        warnedCauses.clear();
        if (reconnecting)
            qCDebug(lcLumoMqtt) << "mqtt reconnected after" << reconnectPolicy.attempts() << "attempts";
        // Cleared before stateChanged goes out, so that its listeners already see the reconnection
        // as finished. The log above needs the attempt count, so the policy is reset after it.
        reconnecting = false;
        breakReported = false;
        reconnectPolicy.reset();
    }
    Q_EMIT q_ptr->stateChanged(state);
}

// Everything on the device topics is published live; a retained copy was
// left on the broker by someone, at some time, and is not the peer's word.
void MqttSessionPrivate::onMessage(const QByteArray &message, const QString &topic, bool retained)
{
    if (retained && Topics::isDeviceTopic(topic)) {
        qCDebug(lcLumoMqtt) << "mqtt retained message ignored" << topic << message.size();
        return;
    }
    if (isRepeatedEnvelope(message, topic)) {
        qCDebug(lcLumoMqtt) << "mqtt repeated envelope ignored" << topic << message.size();
        return;
    }
    deliver(message, topic);
}

// Only a persistent session subscribes "at least once", where the broker
// repeats. Board records carry no envelope and may well repeat.
bool MqttSessionPrivate::isRepeatedEnvelope(const QByteArray &message, const QString &topic)
{
    // A message that fails any of these tests is delivered without being looked up among the
    // recent envelopes.
    if (!settings().persistentSession || !message.startsWith('{') || !Topics::isDeviceTopic(topic)
        || topic.startsWith(TopicPrefix::Board))
        return false;
    return recentEnvelopes.isRepeat(topic, message);
}

void MqttSessionPrivate::deliver(const QByteArray &message, const QString &topic)
{
    ReceivedMessage received(topic, message);
    // received lives in this stack frame, so delivery must be put back before returning. A nested
    // delivery restores the outer message, and the outermost one restores null.
    ReceivedMessage *outer = delivery;
    delivery = &received;
    Q_EMIT q_ptr->receiveMsg(received.topic(), received.payload());
    delivery = outer;
}

ReceivedMessage &MqttSessionPrivate::delivered(const QString &topic, const QByteArray &message)
{
    MqttSessionPrivate *d = MqttSession::getInstance()->d_func();
    // The reference returned is short-lived: this one ends with the delivery, and the stray one is
    // replaced as soon as a different message is asked for.
    if (d->delivery && d->delivery->isSame(topic, message))
        return *d->delivery;
    if (!d->stray || !d->stray->isSame(topic, message))
        d->stray.emplace(topic, message);
    return *d->stray;
}

// isReconnecting() is settled here, before the state's listeners hear of
// the end, so that they can tell a loss that will be repaired from one that
// will not.
void MqttSessionPrivate::onConnectionEnding()
{
    // connected is set when an attempt starts, not when the broker accepts it, so a failed first
    // attempt counts as a break as well. After disconnectMqtt() it is already false and the end
    // counts as requested.
    ending = connected && !disconnectRequested ? Ending::Break : Ending::Requested;
    connected = false;
    // Reads ending, so it has to come after the decision above.
    noteFailure();
    if (ending == Ending::Break && settings().autoReconnect) {
        reconnecting = true;
        // Once on, holding survives further failed attempts, even if the outbox setting is changed
        // to 0 meanwhile. It must be set before keepUnacknowledged(), which keeps nothing without
        // it.
        holding = holding || settings().outboxMessages > 0;
    }
    keepUnacknowledged();
}

// What the lost connection took and the broker never acknowledged goes out
// again first, after the room is back: the sends just before a loss is
// noticed would be lost otherwise. A repeat of one that did arrive is
// dropped by the receiving side.
void MqttSessionPrivate::keepUnacknowledged()
{
    // Fetched before the check, so that without holding they are dropped here.
    std::deque<MqttClient::Unacknowledged> unacknowledged = client->takeUnacknowledged();
    if (!holding || unacknowledged.empty())
        return;
    qCDebug(lcLumoMqtt) << "mqtt outbox keeps" << unacknowledged.size() << "unacknowledged messages";
    // Walking backwards while pushing to the front keeps the order: with 1, 2, 3 unacknowledged
    // and 4 already waiting, the outbox becomes 1, 2, 3, 4. The outbox limit is not applied here,
    // so the outbox may grow beyond it; sendOrKeep() then refuses new sends.
    for (auto it = unacknowledged.rbegin(); it != unacknowledged.rend(); ++it)
        outbox.push_front({ QString::fromUtf8(it->topic), std::move(it->payload), it->qos });
}

// Settled with isReconnecting(), before the state's listeners hear of the end.
void MqttSessionPrivate::noteFailure()
{
    // A requested end clears the cause. A break for which the client names no cause is reported as
    // a lost connection.
    connectionError = ending == Ending::Break ? client->cause() : MqttSession::NoConnectionError;
    if (ending == Ending::Break && connectionError == MqttSession::NoConnectionError)
        connectionError = MqttSession::ConnectionLost;
    // The broker named by the client comes first, as it may be a fallback and not the configured
    // one.
    QString broker = client->causeBroker();
    if (broker.isEmpty())
        broker = connectedBroker();
    errorString = describe(connectionError, broker, client->causeDetail());
    warnOnce("mqtt broker connection failed:");
}

QString MqttSessionPrivate::connectedBroker() const
{
    return QStringLiteral("%1:%2").arg(client->settings().hostName).arg(client->settings().port);
}

void MqttSessionPrivate::warnOnce(const char *what)
{
    // A broker that stays down through ten attempts with the same cause gives one warning, not
    // ten. The set is emptied when a connection is accepted.
    if (connectionError == MqttSession::NoConnectionError || warnedCauses.contains(connectionError))
        return;
    warnedCauses.insert(connectionError);
    qCWarning(lcLumoMqtt).noquote() << what << errorString;
}

// The connection stays; the message is gone.
void MqttSessionPrivate::onPublishRefused(int messageId, const QString &packet, int reason)
{
    qCDebug(lcLumoMqtt) << "mqtt publication refused by the broker" << messageId << packet << reason;
    // The error is set although the connection is up. It stays until another refusal replaces it,
    // the connection ends, a new one is accepted or disconnectMqtt() clears it.
    connectionError = MqttSession::PublishRefused;
    errorString = describe(connectionError, connectedBroker(),
                           QStringLiteral("%1 reason %2: %3")
                               .arg(packet)
                               .arg(reason)
                               .arg(QString::fromUtf8(mosquitto_reason_string(reason))));
    warnOnce("mqtt publication refused:");
}

QString MqttSessionPrivate::describe(MqttSession::ConnectionError cause, const QString &broker, const QString &detail)
{
    // Carries its own leading space and parentheses, so the texts below attach it directly and
    // still read well without a detail.
    const QString because = detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail);
    // There is no default case, so compilers can warn when a new cause has no text. The return
    // after the switch covers values outside the enumeration.
    switch (cause) {
    case MqttSession::NoConnectionError:
        return QString();
    case MqttSession::ConnectionRefused:
        return QStringLiteral("connection refused: nothing listens at %1").arg(broker);
    case MqttSession::HostNotFound:
        return QStringLiteral("host not found: %1").arg(broker);
    case MqttSession::NetworkError:
        // The form of arg() with two strings replaces both in one pass, so a percent sign and
        // digit inside the broker or the detail is not taken for a placeholder.
        return QStringLiteral("network error connecting to %1%2").arg(broker, because);
    case MqttSession::BrokerNotAnswering:
        return QStringLiteral("no answer from %1: it accepts the connection but does not answer as a broker "
                              "(stopped or overloaded?)%2").arg(broker, because);
    case MqttSession::TlsCertificateNotTrusted:
        return QStringLiteral("TLS certificate of %1 not trusted%2").arg(broker, because);
    case MqttSession::TlsFailed:
        return QStringLiteral("TLS with %1 failed%2").arg(broker, because);
    case MqttSession::NotAnMqttBroker:
        return QStringLiteral("not an MQTT broker at %1%2; a WebSocket, HTTP or TLS port?").arg(broker, because);
    case MqttSession::QosNotSupported:
        // A detail selects the general text; without one the refusal is taken to be about QoS 2.
        if (!detail.isEmpty())
            return QStringLiteral("the broker at %1 does not support the QoS asked for%2; use a lower one "
                                  "(SdkSession::setMqttQos)").arg(broker, because);
        return QStringLiteral("the broker at %1 does not support QoS 2 (exactly once); use QoS 1 "
                              "(SdkSession::setMqttQos(1))").arg(broker);
    case MqttSession::ProtocolVersionRefused:
        // For this cause the detail is the refused version, and anything but "5" is described as
        // 3.1.1.
        if (detail == QLatin1String("5"))
            return QStringLiteral("the broker at %1 refused MQTT 5 (unacceptable protocol version); it speaks "
                                  "MQTT 3.1.1 only? (SdkSession::setMqttProtocolVersion(4))").arg(broker);
        return QStringLiteral("the broker at %1 refused MQTT 3.1.1 (unacceptable protocol version)").arg(broker);
    case MqttSession::ClientIdRefused:
        // For this cause the detail is the refused id, so an empty one means that the broker wants
        // an id to be set.
        if (detail.isEmpty())
            return QStringLiteral("the broker at %1 refuses empty client ids; set one "
                                  "(SdkSession::setMqttClientId)").arg(broker);
        return QStringLiteral("the broker at %1 refused the client id \"%2\"").arg(broker, detail);
    case MqttSession::BrokerUnavailable:
        return QStringLiteral("the broker at %1 is unavailable (it refuses connections for now)").arg(broker);
    case MqttSession::CredentialsRefused:
        return QStringLiteral("the broker at %1 refused the credentials%2").arg(broker, because);
    case MqttSession::CredentialsRequired:
        return QStringLiteral("the broker at %1 requires credentials and none were given%2").arg(broker, because);
    case MqttSession::ConnectionLost:
        return QStringLiteral("the connection to the broker at %1 was lost%2").arg(broker, because);
    case MqttSession::ProtocolViolation:
        return QStringLiteral("protocol violation: %1 does not speak MQTT as a broker should%2").arg(broker, because);
    case MqttSession::PublishRefused:
        return QStringLiteral("the broker at %1 refused a publication and dropped it%2").arg(broker, because);
    }
    return QString();
}

void MqttSessionPrivate::onDisconnected()
{
    // Covers an end that arrives without having been announced by aboutToDisconnect.
    if (ending == Ending::Undecided)
        onConnectionEnding();
    // Copied and reset before connectBreak goes out: a listener may start another connection,
    // whose end has to be decided afresh.
    const bool isBreak = ending == Ending::Break;
    ending = Ending::Undecided;
    if (!isBreak)
        return;
    if (!breakReported) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qCDebug(lcLumoMqtt) << "beBrokerDisconnected" << MqttClient::errorName(client->error()) << lastPingResponseMs
                        << now;
        // With reconnection on, the failed attempts that follow stay silent; with it off this
        // remains false and each break is reported. It is set before the signal because a listener
        // that calls disconnectMqtt() resets it, and setting it afterwards would undo that.
        breakReported = reconnecting;
        Q_EMIT q_ptr->connectBreak();
    }
    // Tested after the signal, so a listener that called disconnectMqtt() has prevented the retry.
    if (reconnecting)
        scheduleReconnect();
}

MqttSessionPrivate *MqttSessionPrivate::instance()
{
    return MqttSession::getInstance()->d_func();
}

int MqttSessionPrivate::sendOrKeep(const QString &topic, const QByteArray &payload, int qos)
{
    if (!holding)
        return q_ptr->pushMessage(topic, payload, qos, false);
    // The count includes unacknowledged messages put back by keepUnacknowledged(). With a limit of
    // 50 and 50 waiting, the next send is refused.
    if (int(outbox.size()) >= settings().outboxMessages) {
        qCDebug(lcLumoMqtt) << "mqtt outbox full, send refused" << topic << outbox.size();
        return MqttSession::OUTGOING_FULL;
    }
    outbox.push_back({ topic, payload, qos });
    // Here 0 means that the message was accepted for later, not that it was sent.
    return 0;
}

// Sent in order, each once: what the connection, lost again meanwhile, does
// not take stays for the next recovery.
void MqttSessionPrivate::releaseOutbox()
{
    if (!holding)
        return;
    qCDebug(lcLumoMqtt) << "mqtt outbox released" << outbox.size() << "messages";
    while (!outbox.empty()) {
        const KeptMessage &kept = outbox.front();
        // Returning here leaves holding set, so new sends still line up behind the rest.
        if (client->state() != MqttClient::Connected)
            return;
        if (client->publish(kept.topic, kept.payload, kept.qos, false) == -1 && client->state() == MqttClient::Connected)
            qCDebug(lcLumoMqtt) << "mqtt kept message not sent" << kept.topic;
        outbox.pop_front();
    }
    // Cleared only once the outbox is empty. A send made while the loop runs therefore joins the
    // end of the queue and does not overtake older messages.
    holding = false;
}

void MqttSessionPrivate::discardOutbox(const char *why)
{
    if (!outbox.empty())
        qCDebug(lcLumoMqtt) << "mqtt outbox discarded" << outbox.size() << "messages:" << why;
    outbox.clear();
    // From here on sendOrKeep() passes messages straight to pushMessage() again.
    holding = false;
}

void MqttSessionPrivate::scheduleReconnect()
{
    // The delays are read only at the start of a series, so values changed in the middle of one do
    // not affect it.
    if (reconnectPolicy.attempts() == 0)
        reconnectPolicy.setDelays(settings().reconnectInitialDelayMs, settings().reconnectMaximumDelayMs);
    const int delay = reconnectPolicy.nextDelayMs();
    qCDebug(lcLumoMqtt) << "mqtt reconnect in" << delay << "ms, attempt" << reconnectPolicy.attempts();
    retryTimer->start(delay);
}

void MqttSessionPrivate::reconnect()
{
    // The timer may fire after the application has ended the session or begun a connection of its
    // own; neither may be disturbed.
    if (!reconnecting || connected || client->state() != MqttClient::Disconnected)
        return;
    // Marks the attempt as under way, so that its failure is again judged a break and leads to the
    // next attempt.
    connected = true;
    disconnectRequested = false;
    // Apart from the brokers, the timeout and the outbox choice, everything is reused from the
    // last connectMqtt(). Changed credentials, for example, do not take effect during
    // reconnection.
    MqttClientSettings connection = client->settings();
    applyFailover(connection);
    connection.keepUnacknowledged = settings().outboxMessages > 0;
    client->setSettings(connection);
    client->connectToHost();
    // A stopped broker still lets the TCP connection in and then never
    // answers; the keep-alive is what a connection is given to show life.
    // A timeout per address bounds the attempt instead, so that the brokers
    // after a silent one get their turn.
    if (client->settings().connectTimeoutMs == 0)
        attemptTimer->start(client->settings().keepAliveSeconds * 1000);
    qCDebug(lcLumoMqtt) << "mqtt reconnecting" << client->hostname();
}

void MqttSessionPrivate::onAttemptTimeout()
{
    if (client->state() != MqttClient::Connecting)
        return;
    qCDebug(lcLumoMqtt) << "mqtt reconnection attempt unanswered";
    // When the client reports the end of the aborted attempt, onDisconnected() schedules the next
    // one.
    client->abortConnection();
}

void MqttSessionPrivate::stopReconnecting()
{
    // Ends only the retrying. A connection or attempt that the client has open is left to the
    // caller.
    retryTimer->stop();
    attemptTimer->stop();
    reconnecting = false;
    breakReported = false;
    reconnectPolicy.reset();
}

// A persistent session keeps what the broker queued for it only for
// subscriptions above "at most once".
int MqttSessionPrivate::subscriptionQos() const
{
    return settings().persistentSession ? MqttSession::QOS_MID : MqttSession::QOS_LOW;
}

void MqttSessionPrivate::onMessageReceive(QByteArray message, QString topic)
{
    // Goes straight to delivery, without the checks for retained and repeated messages in
    // onMessage().
    deliver(message, topic);
}

} // namespace LumoMqtt

using LumoMqtt::MqttClient;
using LumoMqtt::lcLumoMqtt;

MqttSession::MqttSession(QObject *parent)
    : QObject(parent)
    , d_ptr(std::make_unique<MqttSessionPrivate>(this))
{
}

MqttSession::~MqttSession() = default;

MqttSession *MqttSession::getInstance()
{
    // Created by the first call, and with it the client and the timers. As QObjects they belong to
    // the thread that made that call, and the timers need its event loop.
    static MqttSession instance;
    return &instance;
}

void MqttSession::connectMqtt(const QString &host, int port, const QString &clientId, const QString &willTopic,
                              const QString &willMessage)
{
    Q_D(MqttSession);
    // connected is already true while an attempt is under way, so a second call then returns as
    // well and its host and port are ignored.
    if (d->connected) {
        qCDebug(lcLumoMqtt) << "mqtt already connected" << d->client->hostname();
        return;
    }
    // Handlers are attached afresh on every call; dropping the old ones
    // first keeps each client event to one emission.
    QObject::disconnect(d->client, nullptr, nullptr, nullptr);
    qCDebug(lcLumoMqtt) << "connectMqtt" << host << port << clientId << willTopic << willMessage;
    // Queued connections can carry a ClientState argument only if the type is registered.
    qRegisterMetaType<MqttClient::ClientState>("ClientState");
    d->attachClientHandlers();
    d->applySettings(host, port, clientId, willTopic, willMessage);
    d->logSecurity();
    // The client may still be closing its previous connection. The new settings are stored, but no
    // attempt starts and connected stays false.
    if (d->client->state() != MqttClient::Disconnected)
        return;
    d->retryTimer->stop(); // this attempt replaces a scheduled one
    d->connected = true;
    d->disconnectRequested = false;
    d->client->connectToHost();
    qCDebug(lcLumoMqtt) << "start connect mqtt";
}

void MqttSession::disconnectMqtt()
{
    Q_D(MqttSession);
    // These flags are settled before the client is told to disconnect, so that the handlers take
    // the end for a requested one and neither report a break nor retry.
    d->connected = false;
    d->disconnectRequested = true;
    d->connectionError = NoConnectionError;
    d->errorString.clear();
    d->discardOutbox("the connection was ended");
    d->recentEnvelopes.clear();
    d->stopReconnecting();
    // Between two attempts the client is already disconnected, and stopping the timer above is all
    // it takes.
    if (d->client->state() != MqttClient::Disconnected)
        d->client->disconnectFromHost();
}

bool MqttSession::isConnected()
{
    Q_D(MqttSession);
    // True from the start of an attempt, before the broker has accepted it. Listeners who need an
    // accepted connection should follow stateChanged.
    return d->connected;
}

bool MqttSession::isReconnecting() const
{
    Q_D(const MqttSession);
    return d->reconnecting;
}

MqttSession::ConnectionError MqttSession::connectionError() const
{
    Q_D(const MqttSession);
    return d->connectionError;
}

QString MqttSession::errorString() const
{
    Q_D(const MqttSession);
    return d->errorString;
}

void MqttSession::abandonConnection()
{
    Q_D(MqttSession);
    if (d->client->state() == MqttClient::Disconnected)
        return;
    qCDebug(lcLumoMqtt) << "mqtt connection abandoned" << d->client->hostname();
    // Neither connected nor disconnectRequested is touched, so unlike disconnectMqtt() this end
    // counts as a break and is retried if reconnection is on.
    d->client->abortConnection();
}

int MqttSession::pushMessage(const QString &topic, const QByteArray &message, int qos, bool retain)
{
    Q_D(MqttSession);
    if (topic.isEmpty()) {
        qCDebug(lcLumoMqtt) << "refused publish on an empty topic";
        return 0;
    }
    // The smaller of the two limits applies: 1000 here and 500 from the broker give 500. A broker
    // value of 0 or less leaves the session's own limit.
    qint64 limit = MqttSessionPrivate::settings().limits.maxOutgoingPacketBytes();
    if (d->client->brokerMaxPacketBytes() > 0)
        limit = qMin(limit, d->client->brokerMaxPacketBytes());
    // The topic is measured in UTF-8 bytes, which can exceed its number of characters. A packet
    // exactly as large as the limit still passes.
    const qint64 packetBytes = LumoMqtt::publishPacketBytes(topic.toUtf8().size(), message.size(), qos);
    if (packetBytes > limit) {
        qCWarning(lcLumoMqtt) << "mqtt publish refused:" << packetBytes << "bytes over the packet limit" << limit
                              << "on" << topic;
        return MESSAGE_TOO_LARGE;
    }
    if (qos > d->client->brokerMaxQos()) {
        qCWarning(lcLumoMqtt).nospace() << "mqtt publish refused: QoS " << qos << " is above the broker's maximum, QoS "
                                        << d->client->brokerMaxQos() << ", on " << topic
                                        << "; use SdkSession::setMqttQos(" << d->client->brokerMaxQos() << ")";
        return QOS_NOT_SUPPORTED;
    }
    if (d->client->publish(topic, message, qos, retain) != -1)
        return 0;
    if (d->client->isOutgoingFull())
        return OUTGOING_FULL; // logged by the client
    qCDebug(lcLumoMqtt) << "publish error:" << MqttClient::errorName(d->client->error());
    // Other failures are only logged and return 0, as an empty topic does, so 0 does not prove
    // that the message went out.
    return 0;
}

void MqttSession::subscribeTopic(const QString &topic)
{
    Q_D(MqttSession);
    if (topic.isEmpty()) {
        qCDebug(lcLumoMqtt) << "refused subscription to an empty topic";
        return;
    }
    // The QoS comes from the kind of session, 1 if persistent and 0 otherwise, not from the QoS
    // set for publishing. A failed subscription is only logged; nothing here repeats it later.
    if (d->client->subscribe(topic, d->subscriptionQos()) == -1)
        qCDebug(lcLumoMqtt) << "Could not subscribe. Is there a valid connection?";
}

void MqttSession::unsubscribeTopic(const QString &topic)
{
    Q_D(MqttSession);
    d->client->unsubscribe(topic);
}
