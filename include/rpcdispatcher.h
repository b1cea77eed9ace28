#ifndef RPCDISPATCHER_H
#define RPCDISPATCHER_H

#include "lumosdk_global.h"

class QObject;
class RpcDispatcherPrivate;

// Delivers every incoming RPC (from the engine and, in device mode, from the
// classroom device) to the objects subscribed to its type. A subscriber names
// an invokable method taking one Sdk::Rpc (by value or const reference); it
// is called synchronously when it lives on the thread that called init(), and
// through its own event loop otherwise. The newest subscription of a type is
// served first.
//
// Call init() once, on the thread that owns the sessions, before anything
// else; subscribe and unsubscribe on that same thread.
class LUMOSDK_EXPORT RpcDispatcher
{
public:
    static void init();
    // A subscription is stored once; subscribing it again is logged only.
    static void subscribe(int type, QObject *obj, const char *method);
    // With a null method, every subscription of obj to type goes.
    static void unsubscribe(int type, QObject *obj, const char *method);

private:
    RpcDispatcher();
    RpcDispatcher(const RpcDispatcher &);
    RpcDispatcher &operator=(const RpcDispatcher &) { return *this; }
    RpcDispatcher &operator=(RpcDispatcher &&) { return *this; }

    static RpcDispatcherPrivate *d;
};

#endif
