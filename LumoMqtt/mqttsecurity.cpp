/*
 * Holds what a broker connection needs to log in and to set up TLS, as a plain value with setters
 * that store without checking. The password gets special care: its buffer is handed to wipeSecret
 * before it is replaced and when the object is destroyed. The choice of TLS also decides which
 * port counts as the default.
 */
#include "mqttsecurity.h"

#include "secretwipe.h"

namespace {

const int PlainPort = 1883;
const int TlsPort = 8883;

} // namespace

MqttSecurity::MqttSecurity() = default;

MqttSecurity::MqttSecurity(const MqttSecurity &other) = default;

MqttSecurity &MqttSecurity::operator=(const MqttSecurity &other)
{
    // Without this check, assigning an object to itself would wipe the password and then copy the
    // wiped one back.
    if (this == &other)
        return *this;
    LumoMqtt::wipeSecret(m_password);
    // The fields are copied by hand because of the wipe above, so a new field must be added here
    // and in operator==.
    m_userName = other.m_userName;
    m_password = other.m_password;
    m_useTls = other.m_useTls;
    m_caFile = other.m_caFile;
    m_certificateFile = other.m_certificateFile;
    m_keyFile = other.m_keyFile;
    m_verifyHostName = other.m_verifyHostName;
    return *this;
}

MqttSecurity::~MqttSecurity()
{
    LumoMqtt::wipeSecret(m_password);
}

QString MqttSecurity::userName() const
{
    return m_userName;
}

void MqttSecurity::setUserName(const QString &userName)
{
    m_userName = userName;
}

QString MqttSecurity::password() const
{
    return m_password;
}

void MqttSecurity::setPassword(const QString &password)
{
    LumoMqtt::wipeSecret(m_password);
    // A buffer of its own, so that it can be overwritten when it goes,
    // whatever the caller does with its string.
    m_password = QString(password.constData(), password.size());
}

bool MqttSecurity::useTls() const
{
    return m_useTls;
}

void MqttSecurity::setUseTls(bool useTls)
{
    m_useTls = useTls;
}

QString MqttSecurity::caFile() const
{
    return m_caFile;
}

void MqttSecurity::setCaFile(const QString &caFile)
{
    m_caFile = caFile;
}

QString MqttSecurity::certificateFile() const
{
    return m_certificateFile;
}

QString MqttSecurity::keyFile() const
{
    return m_keyFile;
}

void MqttSecurity::setClientCertificate(const QString &certificateFile, const QString &keyFile)
{
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

bool MqttSecurity::verifyHostName() const
{
    return m_verifyHostName;
}

void MqttSecurity::setVerifyHostName(bool verify)
{
    m_verifyHostName = verify;
}

int MqttSecurity::defaultPort() const
{
    // With TLS on this gives 8883, otherwise 1883; a port chosen elsewhere is not considered.
    return m_useTls ? TlsPort : PlainPort;
}

bool MqttSecurity::operator==(const MqttSecurity &other) const
{
    // Equality covers all seven fields, the password included.
    return m_userName == other.m_userName && m_password == other.m_password && m_useTls == other.m_useTls
        && m_caFile == other.m_caFile && m_certificateFile == other.m_certificateFile
        && m_keyFile == other.m_keyFile && m_verifyHostName == other.m_verifyHostName;
}

bool MqttSecurity::operator!=(const MqttSecurity &other) const
{
    return !(*this == other);
}
