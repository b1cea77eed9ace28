#ifndef SDKMSG_H
#define SDKMSG_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace Sdk {

// One chat message. Identity is the message id assigned by the engine.
class LUMOSDK_EXPORT Msg
{
public:
    Msg();
    Msg(const QString &sender, const QString &receiver, int type, const QString &content);

    QString sender() const;
    void setSender(const QString &sender);
    QString receiver() const;
    void setReceiver(const QString &receiver);
    QString id() const;
    void setId(const QString &id);
    QString senderName() const;
    void setSenderName(const QString &senderName);
    QString content() const;
    void setContent(const QString &content);
    int type() const;
    void setType(int type);
    bool isBinary() const;
    void setBinary(bool binary);
    qint64 createTime() const;
    void setCreateTime(qint64 createTime);
    qint64 removeTime() const;
    void setRemoveTime(qint64 removeTime);

    // Equal exactly when the ids are equal.
    bool operator==(const Msg &other) const;
    bool operator!=(const Msg &other) const;

    // The id and the binary flag are not part of the JSON form.
    QByteArray toJson() const;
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

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::Msg)

#endif
