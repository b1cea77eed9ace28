#ifndef HANDENGINE_H
#define HANDENGINE_H

#include "mqttpeer.h"

#include <QJsonObject>
#include <QString>

// An engine spoken by hand on the service's wire: its requests written as
// JSON and answered one at a time, for what the networked engine never does
// (a will published late, a session that falls silent).
class HandEngine
{
public:
    HandEngine();

    QString clientId() const { return m_clientId; }
    bool connectToBroker(const QString &host, int port);
    // Sends the request and waits for its answer; an empty object when none
    // came.
    QJsonObject request(const QString &op, QJsonObject body = QJsonObject());
    // Says hello over connection number `connection`, logs in as `userId`
    // and joins `roomId`; false unless all three were answered with code 0.
    bool enter(qint64 connection, const std::string &userId, const std::string &roomId);
    // Publishes what the broker would for a will: "lost", with the number of
    // the connection it belonged to (none when 0).
    bool publishWill(qint64 connection);

private:
    MqttPeer m_peer;
    QString m_clientId;
    qint64 m_nextId = 1;
};

#endif
