#include "sdksession.h"

#include "lumolog.h"
#include "mqttvocabulary.h"
#include "reconnectpolicy.h"
#include "rtcsipdispatcher.h"

#include <rtc/rtcmediasdk.h>

#include <QUuid>

namespace {
bool sdkInitialised = false;
}

SdkSession::SdkSession(QObject *parent)
    : QObject(parent)
    , m_reconnectInitialMs(LumoMqtt::ReconnectPolicy::DefaultInitialDelayMs)
    , m_reconnectMaximumMs(LumoMqtt::ReconnectPolicy::DefaultMaximumDelayMs)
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
    if (sdkInitialised)
        return 0;
    // Set before the engine runs: a failed initialisation still counts.
    sdkInitialised = true;

    rtc::RtcMediaSdk *engine = rtc::RtcMediaSdk::getInstance();
    const int result = engine->initSdk(QString(LumoMqtt::ProductName).toStdString(), "windows", 6,
                                       engineText.toStdString(), engineNumber, false, false);
    engine->setCallback(RtcSipDispatcher::getInstance());
    qCDebug(lcLumo) << "vvvvvvvvvvvvvvvvvv" << QString::fromStdString(rtc::RtcMediaSdk::getVersion());
    return result;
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
    return m_mqttPort != 0 ? m_mqttPort : m_mqttSecurity.defaultPort();
}

void SdkSession::setMqttPort(int port)
{
    m_mqttPort = port;
}

MqttSecurity SdkSession::mqttSecurity() const
{
    return m_mqttSecurity;
}

void SdkSession::setMqttSecurity(const MqttSecurity &security)
{
    m_mqttSecurity = security;
}

MqttLimits SdkSession::mqttLimits() const
{
    return m_mqttLimits;
}

void SdkSession::setMqttLimits(const MqttLimits &limits)
{
    m_mqttLimits = limits;
}

int SdkSession::mqttQos() const
{
    return m_mqttQos;
}

void SdkSession::setMqttQos(int qos)
{
    if (qos < 0 || qos > 2) {
        qCWarning(lcLumo) << "mqtt qos refused" << qos << "kept" << m_mqttQos;
        return;
    }
    m_mqttQos = qos;
}

bool SdkSession::mqttAutoReconnect() const
{
    return m_mqttAutoReconnect;
}

void SdkSession::setMqttAutoReconnect(bool on)
{
    m_mqttAutoReconnect = on;
}

void SdkSession::setMqttReconnectDelays(int initialMs, int maximumMs)
{
    LumoMqtt::ReconnectPolicy policy;
    policy.setDelays(initialMs, maximumMs);
    m_reconnectInitialMs = policy.initialDelayMs();
    m_reconnectMaximumMs = policy.maximumDelayMs();
}

int SdkSession::mqttReconnectInitialDelay() const
{
    return m_reconnectInitialMs;
}

int SdkSession::mqttReconnectMaximumDelay() const
{
    return m_reconnectMaximumMs;
}

int SdkSession::mqttDetectTimeout() const
{
    return m_detectTimeoutMs;
}

void SdkSession::setMqttDetectTimeout(int ms)
{
    m_detectTimeoutMs = qMax(0, ms);
}

bool SdkSession::mqttPersistentSession() const
{
    return m_persistentSession;
}

void SdkSession::setMqttPersistentSession(bool on)
{
    m_persistentSession = on;
}

QString SdkSession::mqttClientId() const
{
    if (!m_mqttClientId.isEmpty())
        return m_mqttClientId;
    // One per process, so that every reconnection finds the same session.
    static const QString generated =
        QStringLiteral("lumo-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return generated;
}

void SdkSession::setMqttClientId(const QString &clientId)
{
    m_mqttClientId = clientId;
}
