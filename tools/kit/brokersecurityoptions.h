/*
 * Defines the login and TLS options of a broker connection and moves their parsed values into an
 * MqttSecurity. options() is registered with the parser first, and read() is called once that
 * parser has parsed. read() settles the login, then the client certificate, then TLS. It returns
 * at the first failure, so the security object may then be partly filled.
 */
#ifndef BROKERSECURITYOPTIONS_H
#define BROKERSECURITYOPTIONS_H

#include <mqttsecurity.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QList>
#include <QString>

// The broker login and TLS options that lumo-console and lumo-device-sim
// share, so that a secured lesson runs with the same options on both sides.
// The password comes from a file or from the environment: a command line is
// visible to every user of the machine.
class BrokerSecurityOptions
{
public:
    static constexpr const char *PasswordVariable = "LUMO_MQTT_PASSWORD";

    QList<QCommandLineOption> options() const
    {
        return { m_userName, m_passwordFile, m_tls, m_caFile, m_certificate, m_key, m_insecure };
    }

    // From a parser that has parsed; false, with *error, when unusable.
    bool read(const QCommandLineParser &parser, MqttSecurity *security, QString *error) const
    {
        security->setUserName(parser.value(m_userName));
        // --password-file alone enters here too, so that readPassword() can refuse it for lack of
        // a user name. With neither option the password is left as it was.
        if (parser.isSet(m_passwordFile) || parser.isSet(m_userName)) {
            QString password;
            if (!readPassword(parser, &password, error))
                return false;
            security->setPassword(password);
        }
        // True when exactly one of the two is given.
        if (parser.isSet(m_certificate) != parser.isSet(m_key)) {
            *error = QStringLiteral("--cert and --key go together");
            return false;
        }
        // Options that only matter over TLS turn it on, so --cafile alone cannot end in a plain
        // connection that ignores it.
        security->setUseTls(parser.isSet(m_tls) || parser.isSet(m_caFile) || parser.isSet(m_certificate)
                            || parser.isSet(m_insecure));
        security->setCaFile(parser.value(m_caFile));
        security->setClientCertificate(parser.value(m_certificate), parser.value(m_key));
        // --insecure gives up the host name check only; the CA file set above stays in place.
        security->setVerifyHostName(!parser.isSet(m_insecure));
        return true;
    }

private:
    bool readPassword(const QCommandLineParser &parser, QString *password, QString *error) const
    {
        if (!parser.isSet(m_userName)) {
            *error = QStringLiteral("--password-file needs --username");
            return false;
        }
        // An unset variable gives an empty password, and this still succeeds.
        if (!parser.isSet(m_passwordFile)) {
            *password = qEnvironmentVariable(PasswordVariable);
            return true;
        }
        QFile file(parser.value(m_passwordFile));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("--password-file %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        // Reads the first line only, so later lines may hold anything; an empty file gives an
        // empty password.
        QByteArray line = file.readLine();
        // The line end would otherwise become part of the password: "abc\r\n" becomes "abc".
        // Spaces are kept.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        *password = QString::fromUtf8(line);
        return true;
    }

    const QCommandLineOption m_userName { QStringLiteral("username"),
                                          QStringLiteral("User name on the broker (default: anonymous)."),
                                          QStringLiteral("name") };
    const QCommandLineOption m_passwordFile {
        QStringLiteral("password-file"),
        QStringLiteral("File whose first line is the broker password (default: $LUMO_MQTT_PASSWORD)."),
        QStringLiteral("file")
    };
    const QCommandLineOption m_tls { QStringLiteral("tls"),
                                     QStringLiteral("Reach the broker over TLS (default port 8883).") };
    const QCommandLineOption m_caFile {
        QStringLiteral("cafile"),
        QStringLiteral("PEM file of the authorities that the broker's certificate must come from "
                       "(default: the system's). Implies --tls."),
        QStringLiteral("file")
    };
    const QCommandLineOption m_certificate {
        QStringLiteral("cert"), QStringLiteral("PEM client certificate, for brokers that ask for one. Implies --tls."),
        QStringLiteral("file")
    };
    const QCommandLineOption m_key { QStringLiteral("key"), QStringLiteral("Unencrypted PEM key of --cert."),
                                     QStringLiteral("file") };
    const QCommandLineOption m_insecure {
        QStringLiteral("insecure"),
        QStringLiteral("Accept a broker certificate issued for another host name. Implies --tls.")
    };
};

#endif
