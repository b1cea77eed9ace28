#include "rpchandler.h"

#include "lumolog.h"

#include <QMetaObject>
#include <QMetaType>

namespace LumoSdk {

namespace {

// The record travels under "Sdk::Rpc" (the argument's type name in every
// invocation); a queued call to a subscriber on another thread is accepted
// only while that name is registered, so it is registered beside "Rpc".
void registerRpcType()
{
    static const bool registered = [] {
        qRegisterMetaType<Sdk::Rpc>("Rpc");
        qRegisterMetaType<Sdk::Rpc>("Sdk::Rpc");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

RpcHandler::RpcHandler(QObject *object, const QString &method)
    : object(object)
    , method(method)
    , m_methodName(method.toUtf8())
{
}

bool RpcHandler::operator==(const RpcHandler &other) const
{
    return object.data() == other.object.data() && method == other.method;
}

bool RpcHandler::operator!=(const RpcHandler &other) const
{
    return !(*this == other);
}

bool RpcHandler::call(const Sdk::Rpc &rpc) const
{
    registerRpcType();
    QObject *target = object.data();
    if (!target) {
        qCDebug(lcLumo) << "obj destroyed";
        return false;
    }
    if (!QMetaObject::invokeMethod(target, m_methodName.constData(), Qt::AutoConnection, Q_ARG(Sdk::Rpc, rpc)))
        qCDebug(lcLumo) << "Call" << target << method << "failed";
    return !object.isNull();
}

} // namespace LumoSdk
