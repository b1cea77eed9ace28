#ifndef SDKRPC_H
#define SDKRPC_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

QT_FORWARD_DECLARE_CLASS(QDebug)

namespace Sdk {

/**
 * One remote-procedure message: an application-defined type, which
 * RpcDispatcher routes by, and a payload text that by convention holds a
 * JSON object. The payload helpers parse the text afresh on every call. The
 * JSON form {"id", "type", "sender", "receiver", "data"} is what the device
 * path carries; the time stamp and the binary bytes are not part of it.
 *
 * A plain copyable value; use it from any thread.
 */
class LUMOSDK_EXPORT Rpc
{
public:
    /** Type 0, empty texts and bytes, time stamp 0. */
    Rpc();
    /** A record of @p type from @p sender. */
    Rpc(int type, const QString &sender);
    /** A record of @p type from @p sender to @p receiver (a user or a room). */
    Rpc(int type, const QString &sender, const QString &receiver);
    /**
     * A record with its payload.
     * @param type the application-defined type.
     * @param sender the sender's user id.
     * @param receiver the receiving user or room.
     * @param data the payload, by convention a JSON object as text.
     */
    Rpc(int type, const QString &sender, const QString &receiver, const QString &data);

    /** The application-defined type. */
    int type() const;
    /** Replaces the type. */
    void setType(int type);
    /** Time stamp as the engine or the device reports it on received records. */
    quint64 timestamp() const;
    /** Replaces the time stamp. */
    void setTimeStamp(quint64 timestamp);
    /** The sender's user id. */
    QString sender() const;
    /** Replaces the sender. */
    void setSender(const QString &sender);
    /** The receiving user or room. */
    QString receiver() const;
    /** Replaces the receiver. */
    void setReceiver(const QString &receiver);
    /** The message id, given by the engine when sent (MsgSession::sendUserRpc() writes it back). */
    QString id() const;
    /** Replaces the id. */
    void setId(const QString &id);
    /** The payload text. */
    QString data() const;
    /** Replaces the payload text. */
    void setData(const QString &data);
    /**
     * Raw payload bytes; on received records the message content as bytes
     * (every byte for live whiteboard data, up to the first zero byte in
     * histories and RPCs from the engine). Never sent to the engine.
     */
    QByteArray binary() const;
    /** Replaces the raw bytes. */
    void setBinary(const QByteArray &binary);

    /**
     * Adds or replaces one string member of the payload object. A payload
     * that is not a JSON object is replaced by a new object.
     */
    void append(const QString &key, const QString &value);
    /** As append(const QString &, const QString &): a text literal is a string value, not a pointer converted to bool. */
    void append(const QString &key, const char *value);
    /** Adds or replaces one number member of the payload object. */
    void append(const QString &key, int value);
    /** Adds or replaces one boolean member of the payload object. */
    void append(const QString &key, bool value);

    /**
     * One member of the payload: a string as text, a number as double, a
     * boolean, an object as a variant map, an array as a variant list;
     * invalid when missing.
     */
    QVariant value(const QString &key) const;
    /** True when the payload object has the member @p key. */
    bool contains(const QString &key) const;

    /** The compact JSON text; the time stamp and the binary bytes are not part of it. */
    QByteArray toJson() const;
    /** Reads the JSON text; unparseable text gives Rpc() (type 0). */
    static Rpc fromJson(const QString &json);

private:
    int m_type = 0;
    quint64 m_timestamp = 0;
    QString m_sender;
    QString m_receiver;
    QString m_id;
    QString m_data;
    QByteArray m_binary;
};

/** Writes the record to a debug stream: id, type, sender, receiver, time stamp, payload text and the size of its bytes. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const Rpc &rpc);

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::Rpc)

#endif
