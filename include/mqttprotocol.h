#ifndef MQTTPROTOCOL_H
#define MQTTPROTOCOL_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

QT_FORWARD_DECLARE_CLASS(QDebug)

/**
 * One JSON envelope of the device path: what the message is (type, action),
 * who sent it (sender, as JSON text of a LumoMqtt::Sender) and its own
 * members (data, as JSON text of one object). Both nested texts travel as
 * JSON strings, not as nested objects. The texts of types, actions,
 * platforms and sources are in mqttvocabulary.h.
 *
 * A plain copyable value; use it from any thread.
 */
class LUMOSDK_EXPORT MqttProtocol
{
public:
    /**
     * A fresh envelope: id from the current time in milliseconds since the
     * epoch, platform "windows", source "pc", the rest empty.
     */
    MqttProtocol();
    /**
     * A fresh envelope (id, platform and source as above) with its content.
     * @param type the message type, e.g. LumoMqtt::Type::Chat.
     * @param action the action, e.g. LumoMqtt::Action::SendGroup.
     * @param sender the sender as JSON text (LumoMqtt::Sender::toJson()).
     * @param data the members as compact JSON text of one object.
     */
    MqttProtocol(const QString &type, const QString &action, const QString &sender, const QByteArray &data);
    /** Copies every member. */
    MqttProtocol(const MqttProtocol &other);
    /** Copies every member. */
    MqttProtocol &operator=(const MqttProtocol &other);
    ~MqttProtocol();

    /** The message id: decimal milliseconds since the epoch at construction; not unique within a millisecond. */
    QString id() const;
    /** Operating system of the sender (LumoMqtt::Platform). */
    QString platform() const;
    /** Kind of end-point that sent the message (LumoMqtt::Source): "pc" for this SDK, "arm" for the device. */
    QString source() const;
    /** The message type (LumoMqtt::Type). */
    QString type() const;
    /** The action within the type (LumoMqtt::Action). */
    QString action() const;
    /** The sender as JSON text; LumoMqtt::Sender::fromJson() reads it. */
    QString sender() const;
    /** The members as JSON text of one object. */
    QByteArray data() const;

    /** Replaces the message id. */
    void setId(const QString &id);
    /** Replaces the platform. */
    void setPlatform(const QString &platform);
    /** Replaces the source. */
    void setSource(const QString &source);

    /** Reads the wire form; unparseable text is logged and gives a default envelope (empty type). */
    static MqttProtocol fromJson(const QString &json);
    /** The compact wire form; an empty data is written as null. */
    QByteArray toString() const;
    /**
     * One member of the data object; invalid when missing or when data is
     * not an object. Parses data on each call.
     */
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

/** Writes the envelope to a debug stream: type, action, id, platform, source, sender and data. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const MqttProtocol &envelope);

#endif
