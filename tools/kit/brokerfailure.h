#ifndef BROKERFAILURE_H
#define BROKERFAILURE_H

#include <QObject>
#include <QString>

// Remembers why the broker connection failed, from the errors the SDK's
// MQTT session reports, so that a failed step names the cause: no broker
// listening, credentials refused, a protocol violation.
class BrokerFailure : public QObject
{
    Q_OBJECT

public:
    explicit BrokerFailure(QObject *parent = nullptr);

    // The last failure, in MqttSession::errorString()'s words, else from its
    // error code, for the broker at address.
    QString describe(const QString &address) const;
    // The same for an error code of MqttSession::errorChanged.
    static QString describe(int error, const QString &address);

private:
    int m_error = 0;
};

#endif
