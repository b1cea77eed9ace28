/*
 * Gives the application one object for starting the SDK and for its settings. The transport's
 * settings are written straight into the structure it shares, so their getters read what the
 * transport holds; the broker IP, the useArm switch, interruption reports, the detect timeout and
 * the recovery rounds are members of the object itself. A bad port, broker list, QoS or protocol
 * version is refused with a warning and the old value stays, while negative times are clamped. An
 * engine has to be chosen before initSdk(), which does its work once per process.
 */
#include "sdksession.h"

#include "engineaccess.h"
#include "lumolog.h"
#include "mqttsession_p.h"
#include "mqttvocabulary.h"
#include "rtcsipdispatcher.h"

#include <rtc/rtcmediasdk.h>

namespace {
// Shared by the whole process and not reset in this code, so the choice of engine is closed after
// the first initSdk().
bool sdkInitialised = false;

// Where the settings of the MQTT transport live; the setters below hand
// their values down to it.
LumoMqtt::MqttSettings &transport()
{
    return LumoMqtt::MqttSessionPrivate::settings();
}
} // namespace

SdkSession::SdkSession(QObject *parent)
    : QObject(parent)
{
}

SdkSession::~SdkSession() = default;

SdkSession *SdkSession::getInstance()
{
    static SdkSession instance;
    return &instance;
}

int SdkSession::initSdk(const QString &engineText, int engineNumber)
{
    // A repeated call returns 0 without touching the engine, even if the first one failed, so the
    // first result is the one to keep.
    if (sdkInitialised)
        return 0;
    // Set before the engine runs: a failed initialisation still counts.
    sdkInitialised = true;

    rtc::RtcMediaSdk *engine = LumoSdk::engine();
    int result = engine->initSdk(QString(LumoMqtt::ProductName).toStdString(), "windows", 6,
                                 engineText.toStdString(), engineNumber, false, false);
    // The dispatcher is registered whatever initSdk() returned; UserSession gets its engine events
    // through it.
    engine->setCallback(LumoSdk::RtcSipDispatcher::getInstance());
    qCDebug(LumoSdk::lcLumo) << "vvvvvvvvvvvvvvvvvv" << LumoSdk::engineVersion();
    // The engine asked for could not be made: the loopback engine stands in.
    if (result == 0 && !LumoSdk::engineChoiceHeld())
        result = -1;
    return result;
}

bool SdkSession::setEngine(const QString &engine)
{
    // && stops before chooseEngine() once the SDK is initialised, so a late call changes nothing
    // and returns false.
    return !sdkInitialised && LumoSdk::chooseEngine(engine);
}

bool SdkSession::isInitSdk()
{
    return sdkInitialised;
}

QString SdkSession::mqttIp() const
{
    return m_mqttIp;
}

void SdkSession::setMqttIp(const QString &ip)
{
    m_mqttIp = ip;
}

bool SdkSession::useArm() const
{
    return m_useArm;
}

void SdkSession::setUseArm(bool useArm)
{
    m_useArm = useArm;
}

int SdkSession::mqttPort() const
{
    // Reads brokerPort() and not the raw field, where 0 stands for the default.
    return transport().brokerPort();
}

void SdkSession::setMqttPort(int port)
{
    if (port < 0 || port > 65535) {
        qCWarning(LumoSdk::lcLumo) << "SdkSession::setMqttPort: refused" << port
                                   << "(neither a TCP port, 1 to 65535, nor 0 for the default); the port stays"
                                   << mqttPort();
        return;
    }
    transport().port = port;
}

QStringList SdkSession::mqttBrokers() const
{
    return transport().brokers;
}

void SdkSession::setMqttBrokers(const QStringList &brokers)
{
    // The list is stored only after the loop has passed each entry, so one bad entry keeps the old
    // list whole. An empty list passes and is stored.
    for (const QString &entry : brokers) {
        if (!LumoMqtt::BrokerAddress::fromText(entry)) {
            qCWarning(LumoSdk::lcLumo) << "SdkSession::setMqttBrokers: refused" << brokers << "as" << entry
                                       << "is not \"host:port\"; the list stays" << transport().brokers;
            return;
        }
    }
    transport().brokers = brokers;
}

int SdkSession::mqttConnectTimeout() const
{
    return transport().connectTimeoutMs;
}

void SdkSession::setMqttConnectTimeout(int ms)
{
    // A negative time is stored as 0: -5 gives 0.
    transport().connectTimeoutMs = qMax(0, ms);
}

MqttSecurity SdkSession::mqttSecurity() const
{
    return transport().security;
}

void SdkSession::setMqttSecurity(const MqttSecurity &security)
{
    transport().security = security;
}

MqttLimits SdkSession::mqttLimits() const
{
    return transport().limits;
}

void SdkSession::setMqttLimits(const MqttLimits &limits)
{
    transport().limits = limits;
}

int SdkSession::mqttQos() const
{
    return transport().qos;
}

void SdkSession::setMqttQos(int qos)
{
    if (qos < 0 || qos > 2) {
        qCWarning(LumoSdk::lcLumo) << "mqtt qos refused" << qos << "kept" << transport().qos;
        return;
    }
    transport().qos = qos;
}

bool SdkSession::mqttAutoReconnect() const
{
    return transport().autoReconnect;
}

void SdkSession::setMqttAutoReconnect(bool on)
{
    transport().autoReconnect = on;
}

bool SdkSession::mqttReportInterruptions() const
{
    return m_reportInterruptions;
}

void SdkSession::setMqttReportInterruptions(bool on)
{
    m_reportInterruptions = on;
}

void SdkSession::setMqttReconnectDelays(int initialMs, int maximumMs)
{
    transport().setReconnectDelays(initialMs, maximumMs);
}

int SdkSession::mqttReconnectInitialDelay() const
{
    return transport().reconnectInitialDelayMs;
}

int SdkSession::mqttReconnectMaximumDelay() const
{
    return transport().reconnectMaximumDelayMs;
}

int SdkSession::mqttDetectTimeout() const
{
    return m_detectTimeoutMs;
}

void SdkSession::setMqttDetectTimeout(int ms)
{
    m_detectTimeoutMs = qMax(0, ms);
}

int SdkSession::mqttRecoveryRounds() const
{
    return m_recoveryRounds;
}

void SdkSession::setMqttRecoveryRounds(int rounds)
{
    // At least one round is kept: 0 and -3 both give 1.
    m_recoveryRounds = qMax(1, rounds);
}

bool SdkSession::mqttPersistentSession() const
{
    return transport().persistentSession;
}

void SdkSession::setMqttPersistentSession(bool on)
{
    transport().persistentSession = on;
}

int SdkSession::mqttOutbox() const
{
    return transport().outboxMessages;
}

void SdkSession::setMqttOutbox(int maxMessages)
{
    transport().outboxMessages = qMax(0, maxMessages);
}

QString SdkSession::mqttClientId() const
{
    // Asks persistentClientId() and not the clientId field that the setter fills.
    return transport().persistentClientId();
}

void SdkSession::setMqttClientId(const QString &clientId)
{
    transport().clientId = clientId;
}

int SdkSession::mqttProtocolVersion() const
{
    return transport().protocolVersion;
}

void SdkSession::setMqttProtocolVersion(int version)
{
    // The value is the protocol level and not a release number: 3 is refused, although MQTT 3.1.1
    // is supported as 4.
    if (version != 4 && version != 5) {
        qCWarning(LumoSdk::lcLumo) << "SdkSession::setMqttProtocolVersion: refused" << version
                                   << "(4: MQTT 3.1.1, 5: MQTT 5); kept" << transport().protocolVersion;
        return;
    }
    transport().protocolVersion = version;
}
