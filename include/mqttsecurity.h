#ifndef MQTTSECURITY_H
#define MQTTSECURITY_H

#include "lumosdk_global.h"

#include <QString>

// How the SDK logs in to the MQTT broker of the device path and whether it
// reaches it over TLS. The default is what classroom devices speak: plain
// MQTT over TCP without credentials. Set it with SdkSession::setMqttSecurity;
// it takes effect at the next broker connection.
//
// The object holds a password, so it has no QDebug operator and nothing in
// the SDK logs or signals the password. A password that is replaced, or whose
// last copy goes away, is overwritten in memory where no other string still
// shares it.
class LUMOSDK_EXPORT MqttSecurity
{
public:
    MqttSecurity();
    MqttSecurity(const MqttSecurity &other);
    MqttSecurity &operator=(const MqttSecurity &other);
    ~MqttSecurity();

    // Broker login. An empty user name connects anonymously; the password
    // is sent only with a user name, and only when it is not empty.
    QString userName() const;
    void setUserName(const QString &userName);
    QString password() const;
    void setPassword(const QString &password);

    // TLS on the connection to the broker, off by default.
    bool useTls() const;
    void setUseTls(bool useTls);
    // PEM file of the certificate authorities that the broker's certificate
    // must chain to; empty (the default) trusts the system's store.
    QString caFile() const;
    void setCaFile(const QString &caFile);
    // PEM files of a certificate and its unencrypted key, for brokers that
    // ask clients for one; both empty (the default) sends none.
    QString certificateFile() const;
    QString keyFile() const;
    void setClientCertificate(const QString &certificateFile, const QString &keyFile);
    // Whether the broker's certificate must name the host connected to (on
    // by default). Turning it off accepts any certificate the trusted
    // authorities issued, for any host.
    bool verifyHostName() const;
    void setVerifyHostName(bool verify);

    // The broker port to use when none is set: 8883 with TLS, 1883 without.
    int defaultPort() const;

    bool operator==(const MqttSecurity &other) const;
    bool operator!=(const MqttSecurity &other) const;

private:
    QString m_userName;
    QString m_password;
    bool m_useTls = false;
    QString m_caFile;
    QString m_certificateFile;
    QString m_keyFile;
    bool m_verifyHostName = true;
};

#endif
