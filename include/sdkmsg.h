#ifndef SDKMSG_H
#define SDKMSG_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

QT_FORWARD_DECLARE_CLASS(QDebug)

namespace Sdk {

/**
 * One chat message. Identity is the message id, assigned by the engine when
 * the message is sent. Its JSON form {"type", "sender", "receiver",
 * "senderName", "data" (the content), "createTime", "removeTime"} is what
 * the device path carries; the id and the binary flag are not part of it.
 *
 * A plain copyable value; use it from any thread. Register it
 * (qRegisterMetaType<Sdk::Msg>()) before a queued connection across threads.
 */
class LUMOSDK_EXPORT Msg
{
public:
    /** Empty texts, type 0, not binary, both times 0. */
    Msg();
    /**
     * A message to send.
     * @param sender the sender's user id.
     * @param receiver the receiver's user id (private chat).
     * @param type the chat type (rtc::ChatType).
     * @param content the message text.
     */
    Msg(const QString &sender, const QString &receiver, int type, const QString &content);

    /** The sender's user id. */
    QString sender() const;
    /** Replaces the sender. */
    void setSender(const QString &sender);
    /** The receiver's user id (private chat). */
    QString receiver() const;
    /** Replaces the receiver. */
    void setReceiver(const QString &receiver);
    /** The message id, written by the engine on sending (MsgSession::sendChatMsg()). */
    QString id() const;
    /** Replaces the id. */
    void setId(const QString &id);
    /** The sender's display name. */
    QString senderName() const;
    /** Replaces the sender's name. */
    void setSenderName(const QString &senderName);
    /** The message text ("data" in JSON). */
    QString content() const;
    /** Replaces the text. */
    void setContent(const QString &content);
    /** The chat type, passed to the engine as its rtc::ChatType. */
    int type() const;
    /** Replaces the chat type. */
    void setType(int type);
    /** The content is binary. */
    bool isBinary() const;
    /** Sets whether the content is binary. */
    void setBinary(bool binary);
    /** Creation time as the engine reports it (the loopback engine: milliseconds since the epoch). */
    qint64 createTime() const;
    /** Replaces the creation time. */
    void setCreateTime(qint64 createTime);
    /** Removal time as the engine reports it. */
    qint64 removeTime() const;
    /** Replaces the removal time. */
    void setRemoveTime(qint64 removeTime);

    /** Equal exactly when the ids are equal (two empty ids are equal). */
    bool operator==(const Msg &other) const;
    /** The negation of operator==(). */
    bool operator!=(const Msg &other) const;

    /** The compact JSON text; the id and the binary flag are not part of it. */
    QByteArray toJson() const;
    /** Reads the JSON text; unparseable text gives Msg(). */
    static Msg fromJson(const QString &json);

private:
    QString m_sender;
    QString m_receiver;
    QString m_id;
    QString m_senderName;
    QString m_content;
    int m_type = 0;
    bool m_binary = false;
    qint64 m_createTime = 0;
    qint64 m_removeTime = 0;
};

/** Writes the message to a debug stream: id, type, sender, receiver, time and text (the size of binary content). */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const Msg &msg);

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::Msg)

#endif
