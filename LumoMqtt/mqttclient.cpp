#include "mqttclient.h"

#include "mqttlog.h"
#include "secretwipe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace LumoMqtt {

namespace {

void initialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// libmosquitto checks the broker's certificate against the name it is asked
// to connect to. With that check on it is given the host name rather than one
// of the addresses found for it, and resolves the name again itself, on this
// thread; the lookup made beforehand off the event loop has shown that the
// name resolves, so a name that does not is still refused without blocking.
bool connectsByName(const MqttSecurity &security)
{
    return security.useTls() && security.verifyHostName();
}

// Enough for a failed handshake's reasons; a connection adds no more.
const int MaxConnectionErrors = 8;

// The work of one read wake-up, so that timers (keep-alive pings among them)
// run between two large messages, or between runs of small ones, and the
// event loop stalls about as long as one message takes: packets, payload
// bytes handled, time.
const int MaxPacketsPerWake = 64;
const qint64 WakeBudgetBytes = 1024 * 1024;
const qint64 WakeBudgetNs = 20 * 1000 * 1000;

// Unsubscribing a filter that nothing subscribed changes nothing at the
// broker, which still answers: the smallest packet besides a ping that
// libmosquitto lets a client send.
const char KeepAliveFilter[] = "lumo/keepalive";

// Where OpenSSL finds the system's certificate authorities on Debian.
// libmosquitto accepts a client certificate only together with a CA file or
// directory; the system's store itself is loaded wherever it is
// (MOSQ_OPT_TLS_USE_OS_CERTS).
const char SystemCaDirectory[] = "/etc/ssl/certs";

// An encrypted key is not supported. Without this callback OpenSSL would
// ask for its passphrase on the terminal, stalling the event loop.
int refuseKeyPassphrase(char *, int, int, void *)
{
    return 0;
}

QByteArray fileNameOrEmpty(const QString &path)
{
    return path.isEmpty() ? QByteArray() : QFile::encodeName(path);
}

const char *orNull(const QByteArray &text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

bool isNumericAddress(const QString &host)
{
    const QByteArray text = host.toLatin1();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 || inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

// Why a TCP connection that the event loop woke us for is not (or no longer)
// made, or 0. A socket still connecting wakes neither watch, so "not
// connected" at a wake-up means that the connection failed.
int connectionFailure(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0)
        return error;
    sockaddr_storage peer {};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 && errno == ENOTCONN)
        return ENOTCONN;
    return 0;
}

// The addresses found for a host name, in the resolver's order of preference.
QStringList addressesOf(const QHostInfo &info)
{
    QStringList addresses;
    if (info.error() != QHostInfo::NoError)
        return addresses;
    for (const QHostAddress &address : info.addresses()) {
        const QString text = address.toString();
        if (!addresses.contains(text))
            addresses.append(text);
    }
    return addresses;
}

} // namespace

MqttClient::MqttClient(QObject *parent)
    : QObject(parent)
    , m_addressTimer(new QTimer(this))
    , m_housekeeping(new QTimer(this))
{
    initialiseLibraryOnce();
    // libmosquitto decides itself when a keep-alive ping is due; this only
    // gives it regular chances to do so.
    m_housekeeping->setInterval(1000);
    connect(m_housekeeping, &QTimer::timeout, this, &MqttClient::onHousekeeping);
    m_addressTimer->setSingleShot(true);
    connect(m_addressTimer, &QTimer::timeout, this, &MqttClient::onAddressTimeout);
}

MqttClient::~MqttClient()
{
    dropSocketWatch();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

const MqttClientSettings &MqttClient::settings() const
{
    return m_settings;
}

void MqttClient::setSettings(const MqttClientSettings &settings)
{
    m_settings = settings;
}

QString MqttClient::hostname() const
{
    return m_settings.hostName;
}

MqttClient::ClientState MqttClient::state() const
{
    return m_state;
}

MqttClient::ClientError MqttClient::error() const
{
    return m_error;
}

QString MqttClient::stateName(ClientState state)
{
    switch (state) {
    case Disconnected:
        return QStringLiteral("Disconnected");
    case Connecting:
        return QStringLiteral("Connecting");
    case Connected:
        return QStringLiteral("Connected");
    }
    return QStringLiteral("UnknownState(%1)").arg(int(state));
}

QString MqttClient::errorName(ClientError error)
{
    switch (error) {
    case NoError:
        return QStringLiteral("NoError");
    case InvalidProtocolVersion:
        return QStringLiteral("InvalidProtocolVersion");
    case IdRejected:
        return QStringLiteral("IdRejected");
    case ServerUnavailable:
        return QStringLiteral("ServerUnavailable");
    case BadUsernameOrPassword:
        return QStringLiteral("BadUsernameOrPassword");
    case NotAuthorized:
        return QStringLiteral("NotAuthorized");
    case TransportInvalid:
        return QStringLiteral("TransportInvalid");
    case ProtocolViolation:
        return QStringLiteral("ProtocolViolation");
    case UnknownError:
        return QStringLiteral("UnknownError");
    case Mqtt5SpecificError:
        return QStringLiteral("Mqtt5SpecificError");
    }
    return QStringLiteral("UnknownError(%1)").arg(int(error));
}

void MqttClient::connectToHost()
{
    if (m_state != Disconnected)
        return;
    // The state is Connecting from here on, so that a disconnect before the
    // attempt has begun cancels it; listeners hear of it once it begins.
    m_state = Connecting;
    m_attemptAnnounced = false;
    const quint64 attempt = ++m_attempt;
    QMetaObject::invokeMethod(this, [this, attempt] { startAttempt(attempt); }, Qt::QueuedConnection);
}

void MqttClient::startAttempt(quint64 attempt)
{
    if (attempt != m_attempt || m_state != Connecting)
        return;
    m_attemptSettings = m_settings;
    m_attemptAnnounced = true;
    m_cause = MqttSession::NoConnectionError;
    m_causeDetail.clear();
    m_causeBroker.clear();
    setError(NoError);
    Q_EMIT stateChanged(Connecting);
    if (attempt != m_attempt)
        return; // a listener ended the attempt

    m_broker = BrokerAddress{m_attemptSettings.hostName, m_attemptSettings.port};
    m_brokers.assign(m_attemptSettings.fallbacks.cbegin(), m_attemptSettings.fallbacks.cend());
    resolveBroker(attempt);
}

void MqttClient::resolveBroker(quint64 attempt)
{
    const QString host = m_broker.host;
    if (isNumericAddress(host)) {
        onResolved(attempt, QStringList(host));
        return;
    }
    // A lookup may take seconds; Qt runs it on its resolver threads and
    // delivers the result on this thread. The overload with a slot name, not
    // a functor: Qt 5 leaks the functor of a lookup that is aborted or whose
    // receiver goes first.
    m_lookupId = QHostInfo::lookupHost(host, this, SLOT(onHostFound(QHostInfo)));
}

void MqttClient::onHostFound(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId)
        return; // the lookup of an attempt that has ended
    m_lookupId = -1;
    onResolved(m_attempt, addressesOf(info));
}

void MqttClient::onResolved(quint64 attempt, const QStringList &addresses)
{
    if (attempt != m_attempt || m_state != Connecting)
        return;
    if (addresses.isEmpty()) {
        qCDebug(lcLumoMqtt) << "mqtt host not found" << m_broker.host;
        noteCause(MqttSession::HostNotFound);
    }
    m_addresses = addresses;
    if (!addresses.isEmpty() && connectsByName(m_attemptSettings.security))
        m_addresses = QStringList(m_broker.host);
    tryNextAddress();
}

// The addresses of one host name in turn, then the next broker's.
void MqttClient::tryNextAddress()
{
    ClientError failure = TransportInvalid;
    while (!m_addresses.isEmpty()) {
        if (openConnection(m_addresses.takeFirst(), &failure))
            return;
        if (failure != TransportInvalid) {
            closeConnection(failure); // the settings are at fault, not the address
            return;
        }
    }
    if (m_brokers.empty()) {
        closeConnection(failure);
        return;
    }
    m_broker = m_brokers.front();
    m_brokers.pop_front();
    qCDebug(lcLumoMqtt) << "mqtt trying the next broker" << m_broker.host << m_broker.port;
    resolveBroker(m_attempt);
}

bool MqttClient::hasAnotherAddress() const
{
    return !m_addresses.isEmpty() || !m_brokers.empty();
}

// An address that failed before CONNACK gives its turn to the next one.
void MqttClient::abandonAddress(ClientError error)
{
    m_addressTimer->stop();
    if (m_state != Connecting || !hasAnotherAddress()) {
        closeConnection(error);
        return;
    }
    dropSocketWatch();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    clearEvents();
    tryNextAddress();
}

// A node that lets the TCP connection in and never answers (stopped, or
// overloaded) would otherwise hold the attempt until the caller gives up.
void MqttClient::onAddressTimeout()
{
    if (m_state != Connecting || !m_mosq)
        return;
    qCDebug(lcLumoMqtt) << "mqtt address unanswered" << m_address << m_broker.port << "within"
                        << m_attemptSettings.connectTimeoutMs << "ms";
    noteCause(MqttSession::BrokerNotAnswering,
              QStringLiteral("no answer within %1 ms").arg(m_attemptSettings.connectTimeoutMs));
    abandonAddress(TransportInvalid);
}

bool MqttClient::openConnection(const QString &address, ClientError *failure)
{
    m_cause = MqttSession::NoConnectionError;
    const MqttClientSettings &s = m_attemptSettings;
    const QByteArray clientId = s.clientId.toUtf8();
    // An empty id asks the broker to assign one, which it grants to clean
    // sessions only.
    m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), s.cleanSession, this);
    if (!m_mosq) {
        noteCause(MqttSession::ClientIdRefused, QStringLiteral("not accepted by the MQTT library"));
        *failure = IdRejected;
        return false;
    }
    m_connectionErrors.clear();
    m_outgoing = 0;
    m_brokerMaxPacketBytes = 0;
    m_brokerMaxQos = 2;
    m_inflightLimit = s.limits.maxInflightMessages();
    m_gatingInflight = false;
    m_inflightIds.clear();
    m_held.clear();
    m_unacknowledged.clear();
    m_disconnectReason = 0;
    m_lossErrno = 0;
    m_sentQos2 = false;
    m_lastInPuback = false;
    m_heardBeforeConnAck = false;
    // Envelopes are small and answered one by one: without this each round
    // trip waits for the peer's delayed acknowledgement (~40 ms).
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, s.limits.maxInflightMessages());
    if (s.protocolVersion == MQTT_PROTOCOL_V5) {
        // Only the MQTT 5 callbacks carry the broker's properties and reason
        // codes; a refused QoS 2 publication reaches no other one.
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(m_mosq, &MqttClient::onConnectV5Callback);
        mosquitto_disconnect_v5_callback_set(m_mosq, &MqttClient::onDisconnectV5Callback);
        mosquitto_publish_v5_callback_set(m_mosq, &MqttClient::onPublishV5Callback);
    } else {
        mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnectCallback);
        mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnectCallback);
        mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublishCallback);
    }
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessageCallback);
    mosquitto_subscribe_callback_set(m_mosq, &MqttClient::onSubscribeCallback);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLogCallback);

    // libmosquitto refuses an empty will topic; without one the connection
    // simply carries no will, as MQTT intends.
    if (!s.willTopic.isEmpty()) {
        const QByteArray willTopic = s.willTopic.toUtf8();
        const int rc = mosquitto_will_set(m_mosq, willTopic.constData(), s.willMessage.size(),
                                          s.willMessage.constData(), s.willQos, s.willRetain);
        if (rc != MOSQ_ERR_SUCCESS) {
            qCDebug(lcLumoMqtt) << "mqtt will refused" << mosquitto_strerror(rc);
            noteCause(MqttSession::ProtocolViolation,
                      QStringLiteral("the will was refused: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
            *failure = ProtocolViolation;
            return false;
        }
    }
    if (!applyCredentials()) {
        noteCause(MqttSession::CredentialsRefused, QStringLiteral("not usable"));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        *failure = ProtocolViolation;
        return false;
    }
    if (!applyTls()) {
        noteTlsFailure(QStringLiteral("unusable TLS settings"));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        *failure = TransportInvalid;
        return false;
    }

    m_address = address;
    errno = 0;
    const int rc = mosquitto_connect_async(m_mosq, address.toLatin1().constData(), m_broker.port, s.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        const int socketError = errno;
        if (rc == MOSQ_ERR_ERRNO && (socketError == ECONNREFUSED || !s.security.useTls()))
            noteSocketFailure(socketError);
        else if (s.security.useTls())
            noteTlsFailure(QString::fromUtf8(mosquitto_strerror(rc)));
        else
            noteCause(MqttSession::NetworkError, QString::fromUtf8(mosquitto_strerror(rc)));
        if (s.security.useTls())
            logTlsConnectFailure(mosquitto_strerror(rc));
        else
            qCDebug(lcLumoMqtt) << "mqtt connect failed" << address << m_broker.port << mosquitto_strerror(rc);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        *failure = rc == MOSQ_ERR_INVAL ? ProtocolViolation : TransportInvalid;
        return false;
    }
    // With TLS, libmosquitto starts the handshake inside the call and takes
    // a refused TCP connection for "try again", which clears the socket's
    // error: what the call left in errno is the one trace of it.
    m_lossErrno = s.security.useTls() && errno == ECONNREFUSED ? ECONNREFUSED : 0;
    watchSocket();
    if (s.connectTimeoutMs > 0)
        m_addressTimer->start(s.connectTimeoutMs);
    return true;
}

// The password goes to libmosquitto, which keeps its own copy; the one made
// here for it is overwritten at once.
bool MqttClient::applyCredentials()
{
    const MqttSecurity &security = m_attemptSettings.security;
    if (security.userName().isEmpty())
        return true;
    const QByteArray userName = security.userName().toUtf8();
    QByteArray password = security.password().toUtf8();
    const int rc = mosquitto_username_pw_set(m_mosq, userName.constData(), orNull(password));
    wipeSecret(password);
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    qCDebug(lcLumoMqtt) << "mqtt credentials refused" << mosquitto_strerror(rc) << "user" << security.userName();
    return false;
}

bool MqttClient::applyTls()
{
    const MqttSecurity &security = m_attemptSettings.security;
    if (!security.useTls())
        return true;
    const QByteArray caFile = fileNameOrEmpty(security.caFile());
    const QByteArray certificateFile = fileNameOrEmpty(security.certificateFile());
    const QByteArray keyFile = fileNameOrEmpty(security.keyFile());
    int rc = MOSQ_ERR_SUCCESS;
    if (caFile.isEmpty())
        rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_set(m_mosq, orNull(caFile), caFile.isEmpty() ? SystemCaDirectory : nullptr,
                               orNull(certificateFile), orNull(keyFile), &refuseKeyPassphrase);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_tls_insecure_set(m_mosq, !security.verifyHostName());
    if (rc == MOSQ_ERR_SUCCESS)
        return true;
    qCDebug(lcLumoMqtt) << "mqtt tls settings refused" << mosquitto_strerror(rc) << "ca" << security.caFile()
                    << "certificate" << security.certificateFile() << "key" << security.keyFile() << m_connectionErrors;
    return false;
}

void MqttClient::watchSocket()
{
    const int fd = mosquitto_socket(m_mosq);
    m_readWatch = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readWatch, &QSocketNotifier::activated, this, &MqttClient::onReadable);
    m_writeWatch = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeWatch, &QSocketNotifier::activated, this, &MqttClient::onWritable);
    updateWriteWatch();
    m_housekeeping->start();
}

// Called as soon as libmosquitto has closed the descriptor, before anything
// else can touch it: a notifier left on a closed descriptor would watch
// whatever the number is reused for next.
void MqttClient::dropSocketWatch()
{
    for (QSocketNotifier *watch : { m_readWatch, m_writeWatch }) {
        if (!watch)
            continue;
        watch->setEnabled(false);
        watch->disconnect(this);
        watch->deleteLater(); // it may be the sender of the running slot
    }
    m_readWatch = nullptr;
    m_writeWatch = nullptr;
    m_housekeeping->stop();
}

void MqttClient::closeConnection(ClientError error)
{
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    dropSocketWatch();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    clearEvents();
    m_addressTimer->stop();
    m_addresses.clear();
    m_brokers.clear();
    ++m_attempt;
    const bool heard = m_attemptAnnounced;
    m_attemptAnnounced = false;
    if (m_state == Disconnected)
        return;
    if (!heard) {
        // Cancelled before it began: nobody was told of the attempt.
        m_state = Disconnected;
        return;
    }
    Q_EMIT aboutToDisconnect();
    setError(error);
    setState(Disconnected);
    Q_EMIT disconnected();
}

void MqttClient::disconnectFromHost()
{
    if (m_state == Connected && m_mosq) {
        // Sends DISCONNECT at once (it is tiny; the socket has room unless the
        // broker stopped reading), so that the broker drops the will.
        mosquitto_disconnect(m_mosq);
    }
    // Finished here rather than when libmosquitto reports back, so that a
    // connect right after this call starts a new connection.
    m_cause = MqttSession::NoConnectionError;
    m_causeDetail.clear();
    closeConnection(NoError);
}

void MqttClient::abortConnection()
{
    if (m_state == Connecting)
        noteCause(MqttSession::BrokerNotAnswering);
    else if (m_state == Connected)
        noteCause(MqttSession::ConnectionLost, QStringLiteral("the broker stopped answering"));
    closeConnection(TransportInvalid);
}

int MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    if (m_state != Connected || !m_mosq)
        return -1;
    // libmosquitto queues without bound whatever the broker does not take.
    if (isOutgoingFull()) {
        qCDebug(lcLumoMqtt) << "mqtt outgoing limit reached" << topic << m_outgoing;
        return -1;
    }
    if (qos > 0 && isInflightFull()) {
        m_held.push_back({ topic.toUtf8(), payload, qos, retain });
        ++m_outgoing;
        return 0;
    }
    return sendPublish(topic.toUtf8(), payload, qos, retain);
}

int MqttClient::sendPublish(const QByteArray &topic, const QByteArray &payload, int qos, bool retain)
{
    int id = 0;
    // Counted first: a QoS 0 message may be written, and completed, inside
    // the call.
    ++m_outgoing;
    const int rc = mosquitto_publish(m_mosq, &id, topic.constData(), payload.size(), payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        --m_outgoing;
    } else if (qos > 0) {
        m_sentQos2 = m_sentQos2 || qos == 2;
        if (m_gatingInflight)
            m_inflightIds.insert(id);
        if (m_attemptSettings.keepUnacknowledged)
            m_unacknowledged.push_back({ id, { topic, payload, qos, retain } });
    }
    afterLibraryCall(rc, Delivery::Later);
    return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

std::deque<MqttClient::Unacknowledged> MqttClient::takeUnacknowledged()
{
    std::deque<Unacknowledged> taken;
    for (auto &entry : m_unacknowledged)
        taken.push_back(std::move(entry.second));
    for (auto &held : m_held)
        taken.push_back(std::move(held));
    m_unacknowledged.clear();
    m_held.clear();
    return taken;
}

// Acknowledgements come mostly in sending order.
void MqttClient::forgetAcknowledged(int messageId)
{
    const auto found = std::find_if(m_unacknowledged.begin(), m_unacknowledged.end(),
                                    [messageId](const auto &entry) { return entry.first == messageId; });
    if (found != m_unacknowledged.end())
        m_unacknowledged.erase(found);
}

// Held publications keep their order behind one another.
bool MqttClient::isInflightFull() const
{
    return m_gatingInflight && (!m_held.empty() || m_inflightIds.size() >= m_inflightLimit);
}

void MqttClient::releaseHeld()
{
    while (!m_held.empty() && m_mosq && m_state == Connected && m_inflightIds.size() < m_inflightLimit) {
        const HeldPublish held = std::move(m_held.front());
        m_held.pop_front();
        --m_outgoing;
        if (sendPublish(held.topic, held.payload, held.qos, held.retain) == -1)
            qCDebug(lcLumoMqtt) << "mqtt held publication not sent" << held.topic;
    }
}

qint64 MqttClient::backlogBytes() const
{
    return m_heldBytes;
}

int MqttClient::outgoingWaiting() const
{
    return m_outgoing;
}

bool MqttClient::isOutgoingFull() const
{
    return m_outgoing >= m_attemptSettings.limits.maxOutgoingMessages();
}

int MqttClient::subscribe(const QString &topicFilter, int qos)
{
    if (m_state != Connected || !m_mosq)
        return -1;
    int id = 0;
    const int rc = mosquitto_subscribe(m_mosq, &id, topicFilter.toUtf8().constData(), qos);
    afterLibraryCall(rc, Delivery::Later);
    return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

int MqttClient::unsubscribe(const QString &topicFilter)
{
    if (m_state != Connected || !m_mosq)
        return -1;
    int id = 0;
    const int rc = mosquitto_unsubscribe(m_mosq, &id, topicFilter.toUtf8().constData());
    afterLibraryCall(rc, Delivery::Later);
    return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

// libmosquitto reads one packet per call. Packets already waiting in the
// socket are read on in the same activation rather than one event-loop round
// each, up to the budget of one wake-up.
void MqttClient::onReadable()
{
    if (isSettingUpTls()) {
        stepTlsSetup(TlsWake::Read);
        return;
    }
    if (m_state == Connecting && m_mosq) {
        int waiting = 0;
        if (::ioctl(mosquitto_socket(m_mosq), FIONREAD, &waiting) == 0 && waiting > 0)
            m_heardBeforeConnAck = true;
    }
    QElapsedTimer started;
    started.start();
    m_wakeBytes = 0;
    for (int round = 0; round < MaxPacketsPerWake && m_mosq; ++round) {
        afterLibraryCall(mosquitto_loop_read(m_mosq, 1), Delivery::Now);
        if (isBacklogFull()) {
            pauseReading();
            return;
        }
        if (wakeUpSpent(started.nsecsElapsed())) {
            m_lastBusyWake.start();
            yieldReading();
            return;
        }
        int waiting = 0;
        if (!m_readWatch || ::ioctl(mosquitto_socket(m_mosq), FIONREAD, &waiting) != 0 || waiting <= 0)
            return;
    }
}

bool MqttClient::wakeUpSpent(qint64 elapsedNs) const
{
    return m_wakeBytes >= WakeBudgetBytes || elapsedNs >= WakeBudgetNs;
}

// Messages wait for delivery while a handler of an earlier one runs the
// event loop (a modal dialog): reading on would hold whatever the broker
// sends.
bool MqttClient::isBacklogFull() const
{
    return m_heldBytes > 0 && m_heldBytes >= m_attemptSettings.limits.maxBacklogBytes();
}

// What the broker sends meanwhile stays with the broker and the socket. If
// the handler does not return within the keep-alive, the broker's answer to
// the ping stays unread too and the connection is lost, as any other loss.
void MqttClient::pauseReading()
{
    if (m_readingPaused)
        return;
    m_readingPaused = true;
    updateReadWatch();
    qCDebug(lcLumoMqtt) << "mqtt delivery backlog full, reading paused" << m_heldBytes << "bytes in"
                        << m_events.size() << "messages";
}

void MqttClient::resumeReading()
{
    if (!m_readingPaused || isBacklogFull())
        return;
    m_readingPaused = false;
    updateReadWatch();
    qCDebug(lcLumoMqtt) << "mqtt delivery backlog below its limit, reading again";
}

// Data still waiting would wake the read watch again before the timers that
// became due during this wake-up had their turn: the watch sits out one
// round of the event loop.
void MqttClient::yieldReading()
{
    m_readYielding = true;
    updateReadWatch();
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_readYielding = false;
            updateReadWatch();
        },
        Qt::QueuedConnection);
}

void MqttClient::updateReadWatch()
{
    if (m_readWatch)
        m_readWatch->setEnabled(!m_readingPaused && !m_readYielding);
}

void MqttClient::pushEvent(Event event)
{
    if (event.kind == Event::Message) {
        m_heldBytes += event.payload.size();
        m_wakeBytes += event.payload.size();
    }
    m_events.push_back(std::move(event));
}

void MqttClient::clearEvents()
{
    m_events.clear();
    m_heldBytes = 0;
    m_readingPaused = false;
    m_readYielding = false;
    m_lastBusyWake.invalidate();
    m_lastTouch.invalidate();
}

void MqttClient::onWritable()
{
    if (isSettingUpTls())
        stepTlsSetup(TlsWake::Write);
    else if (m_mosq)
        afterLibraryCall(mosquitto_loop_write(m_mosq, 1), Delivery::Now);
}

bool MqttClient::isSettingUpTls() const
{
    return m_mosq && m_state == Connecting && m_attemptSettings.security.useTls();
}

// Until CONNACK, a TLS connection moves differently. libmosquitto runs the
// handshake in its read step only; its write step sends nothing before the
// handshake is over, and it may go on wanting to write all the while (for
// example after the handshake had to wait for the TCP connection). So every
// wake-up takes the read step, then the write step for what the handshake
// let through (CONNECT once it is over). A write wake-up disarms the write
// watch until the next read or housekeeping round: it is needed for the TCP
// connection to come up, not to spin while the broker answers.
// libmosquitto also takes a failed TCP connection for "try again" at this
// stage, so that is checked here first.
void MqttClient::stepTlsSetup(TlsWake wake)
{
    const int failure = connectionFailure(mosquitto_socket(m_mosq));
    if (failure != 0) {
        m_connectionErrors.append(QString::fromLocal8Bit(std::strerror(failure)));
        noteSocketFailure(failure == ENOTCONN && m_lossErrno != 0 ? m_lossErrno : failure);
        dropSocketWatch();
        pushEvent({ Event::Lost, MOSQ_ERR_CONN_LOST, {}, {} });
        deliverEvents();
        return;
    }
    afterLibraryCall(mosquitto_loop_read(m_mosq, 1), Delivery::Now);
    if (m_mosq && m_readWatch)
        afterLibraryCall(mosquitto_loop_write(m_mosq, 1), Delivery::Now);
    if (wake == TlsWake::Write && isSettingUpTls() && m_writeWatch)
        m_writeWatch->setEnabled(false);
}

void MqttClient::onHousekeeping()
{
    if (!m_mosq)
        return;
    touchBusyBroker();
    afterLibraryCall(mosquitto_loop_misc(m_mosq), Delivery::Now);
}

// A broker that sends more than one wake-up takes queues its answer to a
// keep-alive ping behind all of it, and libmosquitto gives up a connection
// whose ping is not answered within the keep-alive, however much else
// arrives meanwhile. While such a backlog is being read, a packet every half
// keep-alive keeps both ends' keep-alive from expiring without a ping.
void MqttClient::touchBusyBroker()
{
    const qint64 keepAliveMs = qint64(m_attemptSettings.keepAliveSeconds) * 1000;
    if (m_state != Connected || keepAliveMs <= 0 || !m_lastBusyWake.isValid() || m_lastBusyWake.hasExpired(keepAliveMs))
        return;
    if (m_lastTouch.isValid() && !m_lastTouch.hasExpired(keepAliveMs / 2))
        return;
    m_lastTouch.start();
    afterLibraryCall(mosquitto_unsubscribe(m_mosq, nullptr, KeepAliveFilter), Delivery::Now);
}

void MqttClient::afterLibraryCall(int rc, Delivery delivery)
{
    if (rc == MOSQ_ERR_ERRNO && m_lossErrno == 0)
        m_lossErrno = errno;
    // libmosquitto closes the descriptor on any fatal error; most paths also
    // call the disconnect callback, but the closed socket is what counts.
    if (m_mosq && mosquitto_socket(m_mosq) < 0 && m_readWatch) {
        dropSocketWatch();
        pushEvent({ Event::Lost, rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST, {}, {} });
    }
    if (!m_events.empty()) {
        if (delivery == Delivery::Now) {
            deliverEvents();
        } else if (!m_deliveryScheduled) {
            m_deliveryScheduled = true;
            QMetaObject::invokeMethod(this, &MqttClient::deliverEvents, Qt::QueuedConnection);
        }
    }
    updateWriteWatch();
}

void MqttClient::deliverEvents()
{
    m_deliveryScheduled = false;
    if (m_delivering) {
        deliverLossInside();
        return;
    }
    m_delivering = true;
    while (!m_events.empty()) {
        const Event event = std::move(m_events.front());
        m_events.pop_front();
        if (event.kind == Event::Message)
            m_heldBytes -= event.payload.size();
        deliver(event);
    }
    m_delivering = false;
    resumeReading();
}

// A connection lost while a handler runs the event loop is reported at once,
// not after the handler: what still waits for delivery came over a connection
// that is gone, and is dropped.
void MqttClient::deliverLossInside()
{
    const auto lost = std::find_if(m_events.begin(), m_events.end(),
                                   [](const Event &event) { return event.kind == Event::Lost; });
    if (lost == m_events.end())
        return;
    const Event loss = *lost;
    qCDebug(lcLumoMqtt) << "mqtt connection lost with" << m_heldBytes << "bytes undelivered";
    clearEvents();
    deliver(loss);
}

void MqttClient::deliver(const Event &event)
{
    switch (event.kind) {
    case Event::ConnAck:
        if (m_state != Connecting)
            return;
        if (event.code != 0) {
            const ClientError refusal = errorForConnAck(event.code);
            const QString userName = m_attemptSettings.security.userName();
            qCDebug(lcLumoMqtt) << "mqtt connection refused" << errorName(refusal) << "user"
                            << (userName.isEmpty() ? QStringLiteral("(anonymous)") : userName);
            noteRefusal(event.code);
            closeConnection(refusal);
            return;
        }
        m_addressTimer->stop();
        m_addresses.clear();
        m_brokers.clear();
        qCDebug(lcLumoMqtt) << "mqtt connected to" << m_address << m_broker.port;
        setState(Connected);
        Q_EMIT connected();
        return;
    case Event::Message:
        Q_EMIT messageReceived(event.payload, event.topic, event.code != 0);
        return;
    case Event::Lost:
        if (m_state == Connecting && m_attemptSettings.security.useTls())
            logTlsConnectFailure(mosquitto_strerror(event.code));
        if (m_cause == MqttSession::NoConnectionError || m_state == Connected)
            noteLoss(event.code);
        abandonAddress(errorForLoss(event.code));
        return;
    case Event::PingResponse:
        Q_EMIT pingResponseReceived();
        return;
    case Event::SubAck:
        Q_EMIT subscribed(event.code);
        return;
    case Event::PubComplete:
        m_inflightIds.remove(event.code);
        if (event.reason != 0)
            Q_EMIT publishRefused(event.code, event.topic, event.reason);
        Q_EMIT published(event.code);
        releaseHeld();
        return;
    }
}

// One line for a TLS connection that ended before CONNACK, wherever that
// showed: the handshake runs in libmosquitto's connect call, in its read and
// write steps, or fails after it has ended on this side (a broker that
// refuses the client's certificate). OpenSSL's reasons are in the errors.
void MqttClient::logTlsConnectFailure(const char *reason) const
{
    qCDebug(lcLumoMqtt) << "mqtt tls connect failed" << m_broker.host << m_broker.port << reason
                    << m_connectionErrors;
}

void MqttClient::noteCause(Cause cause, const QString &detail)
{
    m_cause = cause;
    m_causeDetail = detail;
    const bool ipv6 = m_broker.host.contains(QLatin1Char(':'));
    m_causeBroker = QStringLiteral("%1%2%3:%4")
                        .arg(ipv6 ? QStringLiteral("[") : QString(), m_broker.host,
                             ipv6 ? QStringLiteral("]") : QString())
                        .arg(m_broker.port);
}

void MqttClient::noteSocketFailure(int error)
{
    if (error == ECONNREFUSED)
        noteCause(MqttSession::ConnectionRefused);
    else
        noteCause(MqttSession::NetworkError, QString::fromLocal8Bit(std::strerror(error)));
}

// OpenSSL's reasons are among libmosquitto's error lines of the connection.
void MqttClient::noteTlsFailure(const QString &fallback)
{
    for (const QString &line : qAsConst(m_connectionErrors)) {
        if (line.contains(QLatin1String("certificate verify failed"))
            || line.contains(QLatin1String("host name verification failed"))) {
            noteCause(MqttSession::TlsCertificateNotTrusted, line);
            return;
        }
    }
    noteCause(MqttSession::TlsFailed, m_connectionErrors.isEmpty() ? fallback : m_connectionErrors.first());
}

// A connection ended by the transport, before or after CONNACK.
void MqttClient::noteLoss(int rc)
{
    if (m_disconnectReason != 0) {
        noteCause(MqttSession::ConnectionLost, QStringLiteral("the broker sent DISCONNECT, reason %1: %2")
                                                   .arg(m_disconnectReason)
                                                   .arg(QString::fromUtf8(mosquitto_reason_string(m_disconnectReason))));
        return;
    }
    const bool malformed = rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_MALFORMED_PACKET || rc == MOSQ_ERR_MALFORMED_UTF8;
    // libmosquitto reports a connection closed in the middle of a packet as
    // a socket error without one.
    const bool socketError = rc == MOSQ_ERR_ERRNO && m_lossErrno != 0;
    const QString reason = socketError ? QString::fromLocal8Bit(std::strerror(m_lossErrno))
                                       : QString::fromUtf8(mosquitto_strerror(rc == MOSQ_ERR_ERRNO ? MOSQ_ERR_CONN_LOST : rc));
    if (m_state == Connecting) {
        if (socketError && m_lossErrno == ECONNREFUSED)
            noteCause(MqttSession::ConnectionRefused);
        else if (m_attemptSettings.security.useTls())
            noteTlsFailure(reason);
        else if (socketError)
            noteCause(MqttSession::NetworkError, reason);
        else if (malformed || m_heardBeforeConnAck)
            noteCause(MqttSession::NotAnMqttBroker, QStringLiteral("its answer is not MQTT"));
        else if (m_attemptSettings.protocolVersion == MQTT_PROTOCOL_V5)
            noteCause(MqttSession::NotAnMqttBroker,
                      QStringLiteral("it closed the connection without answering MQTT 5; a broker of MQTT 3.1.1 "
                                     "only? (SdkSession::setMqttProtocolVersion(4))"));
        else
            noteCause(MqttSession::NotAnMqttBroker, QStringLiteral("it closed the connection without answering"));
        return;
    }
    // A broker without exactly-once delivery (RabbitMQ's) answers a QoS 2
    // publish with PUBACK, which libmosquitto takes for a protocol error.
    if (rc == MOSQ_ERR_PROTOCOL && m_sentQos2 && m_lastInPuback)
        noteCause(MqttSession::QosNotSupported);
    else if (malformed)
        noteCause(MqttSession::ProtocolViolation, reason);
    else
        noteCause(MqttSession::ConnectionLost, reason);
}

// MQTT 3.1.1 refuses with codes 1 to 5, MQTT 5 with reason codes from 128
// on; libmosquitto reports a 3.1.1 broker's refusal of MQTT 5 as reason 132.
void MqttClient::noteRefusal(int code)
{
    const bool anonymous = m_attemptSettings.security.userName().isEmpty();
    const QString reason = code >= 128 ? QStringLiteral("CONNACK reason %1: %2")
                                             .arg(code)
                                             .arg(QString::fromUtf8(mosquitto_reason_string(code)))
                                       : QString();
    switch (code) {
    case 1:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        noteCause(MqttSession::ProtocolVersionRefused,
                  m_attemptSettings.protocolVersion == MQTT_PROTOCOL_V5 ? QStringLiteral("5") : QStringLiteral("3.1.1"));
        return;
    case 2:
    case MQTT_RC_CLIENTID_NOT_VALID:
        noteCause(MqttSession::ClientIdRefused, m_attemptSettings.clientId);
        return;
    case 3:
        noteCause(MqttSession::BrokerUnavailable);
        return;
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
    case MQTT_RC_BANNED:
    case MQTT_RC_QUOTA_EXCEEDED:
    case MQTT_RC_CONNECTION_RATE_EXCEEDED:
        noteCause(MqttSession::BrokerUnavailable, reason);
        return;
    case 4:
    case 5:
        noteCause(anonymous ? MqttSession::CredentialsRequired : MqttSession::CredentialsRefused,
                  code == 4 ? QStringLiteral("bad user name or password") : QStringLiteral("not authorised"));
        return;
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
        noteCause(anonymous ? MqttSession::CredentialsRequired : MqttSession::CredentialsRefused, reason);
        return;
    case MQTT_RC_QOS_NOT_SUPPORTED:
        noteCause(MqttSession::QosNotSupported, reason);
        return;
    default:
        noteCause(MqttSession::ProtocolViolation, code >= 128 ? reason : QStringLiteral("CONNACK code %1").arg(code));
    }
}

// Absent properties leave the limits of MQTT itself.
void MqttClient::noteBrokerLimits(const mosquitto_property *properties)
{
    uint32_t maxPacket = 0;
    mosquitto_property_read_int32(properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, &maxPacket, false);
    m_brokerMaxPacketBytes = maxPacket;
    uint8_t maxQos = 2;
    mosquitto_property_read_byte(properties, MQTT_PROP_MAXIMUM_QOS, &maxQos, false);
    m_brokerMaxQos = maxQos;
    uint16_t receiveMaximum = 0;
    const int setting = m_attemptSettings.limits.maxInflightMessages();
    if (!mosquitto_property_read_int16(properties, MQTT_PROP_RECEIVE_MAXIMUM, &receiveMaximum, false))
        return;
    m_inflightLimit = qMin(setting, int(receiveMaximum));
    m_gatingInflight = receiveMaximum > setting;
    qCDebug(lcLumoMqtt) << "mqtt broker limits: packet" << m_brokerMaxPacketBytes << "receive maximum" << receiveMaximum
                        << "qos" << m_brokerMaxQos << "in flight" << m_inflightLimit;
}

void MqttClient::updateWriteWatch()
{
    if (m_writeWatch && m_mosq)
        m_writeWatch->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttClient::setState(ClientState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void MqttClient::setError(ClientError error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged(error);
}

MqttClient::ClientError MqttClient::errorForConnAck(int code)
{
    // CONNACK refusals 1..5 are numbered as the errors they become.
    if (code >= InvalidProtocolVersion && code <= NotAuthorized)
        return ClientError(code);
    switch (code) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        return InvalidProtocolVersion;
    case MQTT_RC_CLIENTID_NOT_VALID:
        return IdRejected;
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
        return ServerUnavailable;
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        return BadUsernameOrPassword;
    case MQTT_RC_NOT_AUTHORIZED:
        return NotAuthorized;
    default:
        return code >= 128 ? Mqtt5SpecificError : ProtocolViolation;
    }
}

MqttClient::ClientError MqttClient::errorForLoss(int rc)
{
    switch (rc) {
    case MOSQ_ERR_SUCCESS:
        return NoError;
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
        return ProtocolViolation;
    default:
        return TransportInvalid;
    }
}

// The callbacks below run inside libmosquitto calls; they only record what
// happened.

void MqttClient::onConnectCallback(mosquitto *, void *self, int code)
{
    static_cast<MqttClient *>(self)->pushEvent({ Event::ConnAck, code, {}, {} });
}

void MqttClient::onDisconnectCallback(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc == MOSQ_ERR_ERRNO && client->m_lossErrno == 0)
        client->m_lossErrno = errno;
    client->dropSocketWatch();
    client->pushEvent({ Event::Lost, rc, {}, {} });
}

void MqttClient::onMessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    const int limit = client->m_attemptSettings.limits.maxPayloadBytes();
    if (message->payloadlen > limit) {
        qCDebug(lcLumoMqtt) << "mqtt payload over limit dropped" << message->topic << message->payloadlen << limit;
        return;
    }
    client->pushEvent({ Event::Message, message->retain ? 1 : 0,
                        QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                        QString::fromUtf8(message->topic) });
}

void MqttClient::onSubscribeCallback(mosquitto *, void *self, int mid, int, const int *)
{
    static_cast<MqttClient *>(self)->pushEvent({ Event::SubAck, mid, {}, {} });
}

void MqttClient::onPublishCallback(mosquitto *, void *self, int mid)
{
    auto *client = static_cast<MqttClient *>(self);
    client->m_outgoing = qMax(0, client->m_outgoing - 1);
    client->forgetAcknowledged(mid);
    client->pushEvent({ Event::PubComplete, mid, {}, {} });
}

void MqttClient::onConnectV5Callback(mosquitto *, void *self, int code, int, const mosquitto_property *properties)
{
    auto *client = static_cast<MqttClient *>(self);
    if (code == 0)
        client->noteBrokerLimits(properties);
    client->pushEvent({ Event::ConnAck, code, {}, {} });
}

// A broker's DISCONNECT arrives here with its reason code (from 128 on),
// the connection's other ends with libmosquitto's error.
void MqttClient::onDisconnectV5Callback(mosquitto *mosq, void *self, int rc, const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc >= 128) {
        client->m_disconnectReason = rc;
        rc = MOSQ_ERR_CONN_LOST;
    }
    onDisconnectCallback(mosq, self, rc);
}

// The packet's name goes with the event as its topic.
void MqttClient::onPublishV5Callback(mosquitto *, void *self, int mid, int reason, const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    client->m_outgoing = qMax(0, client->m_outgoing - 1);
    client->forgetAcknowledged(mid);
    const bool refused = reason >= 128;
    client->pushEvent({ Event::PubComplete, mid, {},
                        refused ? QString::fromLatin1(client->m_lastInPuback ? "PUBACK" : "PUBREC") : QString(),
                        refused ? reason : 0 });
}

// libmosquitto has no callback for PINGRESP. It does log every packet it
// receives, "Client <id> received PINGRESP" among them, so that log line is
// the one place where the broker's answer to a keep-alive ping is visible.
// Only its end is matched: other lines quote a received topic or the client
// id, which may hold the same words.
// Its error lines (OpenSSL's reasons for a failed handshake among them) are
// kept for the log line that reports a failure.
void MqttClient::onLogCallback(mosquitto *, void *self, int level, const char *text)
{
    auto *client = static_cast<MqttClient *>(self);
    const QLatin1String line(text);
    if (level == MOSQ_LOG_DEBUG && line.contains(QLatin1String(" received ")))
        client->m_lastInPuback = line.contains(QLatin1String(" received PUBACK"));
    if (level == MOSQ_LOG_DEBUG && line.endsWith(QLatin1String(" received PINGRESP")))
        client->pushEvent({ Event::PingResponse, 0, {}, {} });
    else if (level == MOSQ_LOG_ERR && client->m_connectionErrors.size() < MaxConnectionErrors)
        client->m_connectionErrors.append(QString::fromUtf8(text));
}

} // namespace LumoMqtt

