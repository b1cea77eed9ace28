#ifndef MQTTPROTOCOL_H
#define MQTTPROTOCOL_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// One JSON envelope of the device path: what the message is (type, action),
// who sent it (sender, as JSON text) and its own members (data, as JSON text
// of one object). Both nested texts travel as JSON strings.
class LUMOSDK_EXPORT MqttProtocol
{
public:
    // A fresh envelope: id from the current time, platform "windows",
    // source "pc".
    MqttProtocol();
    MqttProtocol(const QString &type, const QString &action, const QString &sender, const QByteArray &data);
    MqttProtocol(const MqttProtocol &other);
    MqttProtocol &operator=(const MqttProtocol &other);
    ~MqttProtocol();

    QString id() const;
    QString platform() const;
    QString source() const;
    QString type() const;
    QString action() const;
    QString sender() const;
    QByteArray data() const;

    void setId(const QString &id);
    void setPlatform(const QString &platform);
    void setSource(const QString &source);

    // Unparseable text is logged and gives a default envelope.
    static MqttProtocol fromJson(const QString &json);
    // The compact wire form; an empty data is written as null.
    QByteArray toString() const;
    // One member of the data object; invalid when missing or when data is
    // not an object. Parses data on each call.
    QVariant value(const QString &key) const;

private:
    QString m_id;
    QString m_platform;
    QString m_source;
    QString m_type;
    QString m_action;
    QString m_sender;
    QByteArray m_data;
};

#endif
