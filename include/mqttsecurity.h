#ifndef MQTTSECURITY_H
#define MQTTSECURITY_H

#include "lumosdk_global.h"

#include <QString>

/**
 * How the SDK logs in to the MQTT broker of the device path and whether it
 * reaches it over TLS. The default is what classroom devices speak: plain
 * MQTT over TCP without credentials. Set it with SdkSession::setMqttSecurity;
 * it takes effect at the next broker connection. A refused login arrives as
 * MqttSession::errorChanged() with 4 or 5, a failed TLS handshake or an
 * untrusted certificate with 256, each followed by MqttSession::connectBreak().
 *
 * The object holds a password, so it has no QDebug operator and nothing in
 * the SDK logs or signals the password. A password that is replaced, or whose
 * last copy goes away, is overwritten in memory where no other string still
 * shares it.
 */
class LUMOSDK_EXPORT MqttSecurity
{
public:
    /** Plain MQTT without credentials; host names verified once TLS is on. */
    MqttSecurity();
    /** Copies every setting. */
    MqttSecurity(const MqttSecurity &other);
    /** Copies every setting; the password replaced is overwritten. */
    MqttSecurity &operator=(const MqttSecurity &other);
    /** Overwrites the password where no other string shares it. */
    ~MqttSecurity();

    /** The broker login's user name; empty (the default) connects anonymously. */
    QString userName() const;
    /** Sets the broker login's user name. */
    void setUserName(const QString &userName);
    /** The password, sent only with a user name and only when not empty. */
    QString password() const;
    /** Sets the password; the one replaced is overwritten. */
    void setPassword(const QString &password);

    /** TLS on the connection to the broker; off by default. */
    bool useTls() const;
    /** Switches TLS on or off. */
    void setUseTls(bool useTls);
    /**
     * PEM file of the certificate authorities that the broker's certificate
     * must chain to; empty (the default) trusts the system's store.
     */
    QString caFile() const;
    /** Sets the file of trusted certificate authorities. */
    void setCaFile(const QString &caFile);
    /** PEM file of the client certificate; empty (the default) sends none. */
    QString certificateFile() const;
    /** PEM file of the client certificate's unencrypted key. */
    QString keyFile() const;
    /** Sets the client certificate and its key, for brokers that ask clients for one; both empty send none. */
    void setClientCertificate(const QString &certificateFile, const QString &keyFile);
    /** Whether the broker's certificate must name the host connected to; on by default. */
    bool verifyHostName() const;
    /**
     * Turning verification off accepts any certificate the trusted
     * authorities issued, for any host.
     */
    void setVerifyHostName(bool verify);

    /** The broker port to use when none is set: 8883 with TLS, 1883 without. */
    int defaultPort() const;

    /** Equal when every setting, the password included, is equal. */
    bool operator==(const MqttSecurity &other) const;
    /** The negation of operator==(). */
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
