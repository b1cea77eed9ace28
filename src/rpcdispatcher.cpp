#include "rpcdispatcher.h"

#include "lumolog.h"
#include "rpcdispatcherprivate.h"

#include <QString>

RpcDispatcherPrivate *RpcDispatcher::d = nullptr;

void RpcDispatcher::init()
{
    if (!d)
        d = new RpcDispatcherPrivate;
}

void RpcDispatcher::subscribe(int type, QObject *obj, const char *method)
{
    if (!d) {
        qCDebug(lcLumo) << "RpcDispatcher not init!";
        return;
    }
    d->subscribe(type, RpcHandler(obj, QString::fromUtf8(method)));
}

void RpcDispatcher::unsubscribe(int type, QObject *obj, const char *method)
{
    if (!d) {
        qCDebug(lcLumo) << "RpcDispatcher not init!";
        return;
    }
    d->unsubscribe(type, obj, method);
}
