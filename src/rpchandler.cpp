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
    // Found once, as QMetaObject::invokeMethod would find it for every
    // record: by its signature with the record's type, then normalised.
    if (!object)
        return;
    const QMetaObject *meta = object->metaObject();
    const QByteArray signature = m_methodName + "(Sdk::Rpc)";
    int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData());
    if (index >= 0)
        m_method = meta->method(index);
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
    // A method not found at subscription is looked up again, so that the
    // failure reads as Qt reports it.
    const bool called = m_method.isValid()
        ? m_method.invoke(target, Qt::AutoConnection, Q_ARG(Sdk::Rpc, rpc))
        : QMetaObject::invokeMethod(target, m_methodName.constData(), Qt::AutoConnection, Q_ARG(Sdk::Rpc, rpc));
    if (!called)
        qCDebug(lcLumo) << "Call" << target << method << "failed";
    return !object.isNull();
}

} // namespace LumoSdk
