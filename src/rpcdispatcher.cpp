#include "rpcdispatcher.h"

#include "lumolog.h"
#include "rpcdispatcherprivate.h"

#include <QString>

using LumoSdk::RpcDispatcherPrivate;

namespace {

// The dispatcher has no instance, so its private half is held here: null
// until init().
RpcDispatcherPrivate *started = nullptr;

RpcDispatcherPrivate *dispatcher()
{
    if (!started)
        qCDebug(LumoSdk::lcLumo) << "RpcDispatcher not init!";
    return started;
}

} // namespace

void RpcDispatcher::init()
{
    // A function-local object like the sessions: its constructor obtains the
    // bridge and MqttSession, which are therefore destroyed after it when the
    // library is unloaded.
    static RpcDispatcherPrivate instance;
    started = &instance;
}

void RpcDispatcher::subscribe(int type, QObject *obj, const char *method)
{
    if (RpcDispatcherPrivate *d = dispatcher())
        d->subscribe(type, LumoSdk::RpcHandler(obj, QString::fromUtf8(method)));
}

void RpcDispatcher::unsubscribe(int type, QObject *obj, const char *method)
{
    RpcDispatcherPrivate *d = dispatcher();
    if (!d)
        return;
    d->unsubscribe(type, obj, method);
    if (!method && obj)
        d->channels.disconnect(type, obj);
}

QMetaObject::Connection RpcDispatcher::subscribeFunction(int type, const QObject *context,
                                                         std::function<void(const Sdk::Rpc &)> function)
{
    if (!started) {
        qCWarning(LumoSdk::lcLumo) << "RpcDispatcher::subscribe refused: RpcDispatcher::init() has not been called";
        return QMetaObject::Connection();
    }
    if (!context) {
        qCWarning(LumoSdk::lcLumo) << "RpcDispatcher::subscribe refused: no context object for type" << type;
        return QMetaObject::Connection();
    }
    return started->channels.connect(type, context, std::move(function));
}
