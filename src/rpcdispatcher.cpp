#include "rpcdispatcher.h"

#include "lumolog.h"
#include "rpcdispatcherprivate.h"

#include <QByteArray>
#include <QMetaObject>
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

// A subscription that no delivery can reach is stored all the same, and
// each delivery reports it; the warning says so at once.
void warnIfUnreachable(int type, const QObject *obj, const char *method, const LumoSdk::RpcHandler &handler)
{
    const QByteArray name(method);
    if (!started) {
        qCWarning(LumoSdk::lcLumo).nospace() << "RpcDispatcher::subscribe(" << type << ", " << obj << ", " << name
                                             << ") before RpcDispatcher::init(): dropped";
    } else if (!obj) {
        qCWarning(LumoSdk::lcLumo).nospace() << "RpcDispatcher::subscribe(" << type << ", " << name
                                             << "): no object; nothing will be delivered";
    } else if (name.contains('(')) {
        qCWarning(LumoSdk::lcLumo).nospace() << "RpcDispatcher::subscribe(" << type << ", " << obj << ", " << name
                                             << "): give the bare method name, without its parameter list";
    } else if (!handler.canDeliver()) {
        qCWarning(LumoSdk::lcLumo).nospace()
            << "RpcDispatcher::subscribe(" << type << ", " << obj << ", " << name << "): " << obj->metaObject()->className()
            << " has no invokable method (slot or Q_INVOKABLE) " << name << " taking one Sdk::Rpc;"
            << " every delivery to it fails";
    }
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
    const LumoSdk::RpcHandler handler(obj, QString::fromUtf8(method));
    warnIfUnreachable(type, obj, method, handler);
    if (RpcDispatcherPrivate *d = dispatcher())
        d->subscribe(type, handler);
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
