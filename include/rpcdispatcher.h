#ifndef RPCDISPATCHER_H
#define RPCDISPATCHER_H

#include "lumosdk_global.h"

class QObject;

/**
 * Delivers every incoming RPC (from the engine and, in device mode, from the
 * classroom device) to the objects subscribed to its type. A subscriber names
 * an invokable method (a slot or Q_INVOKABLE) taking one Sdk::Rpc, by value
 * or const reference. The newest subscription of a type is served first; a
 * type without subscribers is dropped.
 *
 * What is delivered: the engine's user RPCs (not in device mode) and group
 * RPCs (in both modes); the device's "receive-user" RPCs, and its
 * "receive-group" RPCs for the current room (LoginSession::roomId()). The
 * device's RPCs arrive only once UserSession::setUser() holds the logged-in
 * user's record.
 *
 * Call init() once, on the thread that owns the sessions, before anything
 * else; subscribe and unsubscribe on that same thread.
 *
 * @thread Deliveries run on the thread that called init(): a subscriber
 * living there is called synchronously, one on another thread through its
 * own event loop.
 */
class LUMOSDK_EXPORT RpcDispatcher
{
public:
    /** Starts the dispatcher; later calls do nothing. Before it, subscribe() and unsubscribe() only log. */
    static void init();
    /**
     * Subscribes @p obj to RPCs of @p type. A subscription is stored once;
     * subscribing it again is logged only. A destroyed subscriber is removed
     * at the next delivery of its type.
     * @param type the RPC type (Sdk::Rpc::type()).
     * @param obj the receiver.
     * @param method the bare method name, without parameter list, e.g. "onRpc".
     */
    static void subscribe(int type, QObject *obj, const char *method);
    /**
     * Removes a subscription. With a null @p method, every subscription of
     * @p obj to @p type goes; removing what is not subscribed does nothing.
     */
    static void unsubscribe(int type, QObject *obj, const char *method);

private:
    RpcDispatcher();
    RpcDispatcher(const RpcDispatcher &);
    RpcDispatcher &operator=(const RpcDispatcher &) { return *this; }
    RpcDispatcher &operator=(RpcDispatcher &&) { return *this; }
};

#endif
