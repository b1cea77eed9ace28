#ifndef RPCHANDLER_H
#define RPCHANDLER_H

#include "sdkrpc.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>

namespace LumoSdk {

// One subscription of the RPC dispatcher: the subscriber and the name of its
// invokable method that takes one Sdk::Rpc. The guarded pointer reads as null
// once the subscriber has been destroyed, so a stale entry is recognised at
// its next delivery.
class RpcHandler
{
public:
    RpcHandler() = default;
    RpcHandler(QObject *object, const QString &method);

    // Destroyed and null subscribers compare as the same null object.
    bool operator==(const RpcHandler &other) const;
    bool operator!=(const RpcHandler &other) const;

    // Invokes the method with the automatic connection type: synchronously
    // for a subscriber on the calling thread, queued otherwise. False once
    // the subscriber no longer exists.
    bool call(const Sdk::Rpc &rpc) const;
    // Whether the object has an invokable method of that bare name taking
    // one Sdk::Rpc, by value or const reference: what a delivery invokes.
    bool canDeliver() const { return m_method.isValid(); }

    QPointer<QObject> object;
    QString method;

private:
    // The method name as the meta-object system wants it, encoded once per
    // subscription rather than once per delivery, and the method it names.
    QByteArray m_methodName;
    QMetaMethod m_method;
};

} // namespace LumoSdk

#endif
