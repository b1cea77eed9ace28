#ifndef SDKRPC_H
#define SDKRPC_H

#include "lumosdk_global.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Sdk {

// One remote-procedure message: an application-defined type and a payload
// text that by convention holds a JSON object. The payload helpers parse
// the text afresh on every call.
class LUMOSDK_EXPORT Rpc
{
public:
    Rpc();
    Rpc(int type, const QString &sender);
    Rpc(int type, const QString &sender, const QString &receiver);
    Rpc(int type, const QString &sender, const QString &receiver, const QString &data);

    int type() const;
    void setType(int type);
    quint64 timestamp() const;
    void setTimeStamp(quint64 timestamp);
    QString sender() const;
    void setSender(const QString &sender);
    QString receiver() const;
    void setReceiver(const QString &receiver);
    QString id() const;
    void setId(const QString &id);
    QString data() const;
    void setData(const QString &data);
    QByteArray binary() const;
    void setBinary(const QByteArray &binary);

    // Add or replace one member of the payload object. A payload that is
    // not a JSON object is replaced by a new object.
    void append(const QString &key, const QString &value);
    // A text literal is a string value, not a pointer converted to bool.
    void append(const QString &key, const char *value);
    void append(const QString &key, int value);
    void append(const QString &key, bool value);

    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;

    // The timestamp and the binary bytes are not part of the JSON form.
    QByteArray toJson() const;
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

} // namespace Sdk

Q_DECLARE_METATYPE(Sdk::Rpc)

#endif
