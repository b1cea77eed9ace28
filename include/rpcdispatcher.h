#ifndef RPCDISPATCHER_H
#define RPCDISPATCHER_H

#include "lumosdk_global.h"
#include "sdkrpc.h"

#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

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
 * A subscriber is either an object and the name of its invokable method, or
 * a callable with a context object (the functor form of subscribe(), which
 * needs neither Q_INVOKABLE nor moc). For each record, the method
 * subscribers of its type are called first, then the callables, in the
 * order they subscribed.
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
     * at the next delivery of its type. A subscription that no delivery can
     * reach is named in a warning at once: before init() (and dropped), with
     * a null @p obj, with a parameter list in @p method, or with a method
     * that @p obj does not have as an invokable taking one Sdk::Rpc (stored
     * all the same; each delivery to it then fails and is logged).
     * @param type the RPC type (Sdk::Rpc::type()).
     * @param obj the receiver.
     * @param method the bare method name, without parameter list, e.g. "onRpc".
     */
    static void subscribe(int type, QObject *obj, const char *method);
    /**
     * Removes a subscription. With a null @p method, every subscription of
     * @p obj to @p type goes, the callables with @p obj as context too;
     * removing what is not subscribed does nothing.
     */
    static void unsubscribe(int type, QObject *obj, const char *method);

    /**
     * Subscribes a callable to RPCs of @p type, as QObject::connect() does
     * with a functor and a context: @p functor runs in the thread of
     * @p context (called directly when that is the dispatcher's thread,
     * through the context's event loop otherwise), and the subscription ends
     * when @p context is destroyed, or with QObject::disconnect() on the
     * returned connection, or with unsubscribe(type, context, nullptr).
     * Refused, with a warning, before init() and with a null @p context.
     *
     * @code
     * RpcDispatcher::subscribe(7, this, [](const Sdk::Rpc &rpc) { qDebug() << rpc.data(); });
     * @endcode
     *
     * @param type the RPC type (Sdk::Rpc::type()).
     * @param context the object whose life and thread the subscription follows.
     * @param functor a callable taking one const Sdk::Rpc &.
     * @return the connection, or an invalid one when the subscription is refused.
     */
    template<typename Functor,
             typename = std::enable_if_t<std::is_invocable_v<std::decay_t<Functor> &, const Sdk::Rpc &>>>
    static QMetaObject::Connection subscribe(int type, const QObject *context, Functor &&functor)
    {
        return subscribeFunction(type, context, std::function<void(const Sdk::Rpc &)>(std::forward<Functor>(functor)));
    }

private:
    static QMetaObject::Connection subscribeFunction(int type, const QObject *context,
                                                     std::function<void(const Sdk::Rpc &)> function);

    RpcDispatcher();
    RpcDispatcher(const RpcDispatcher &);
    RpcDispatcher &operator=(const RpcDispatcher &) { return *this; }
    RpcDispatcher &operator=(RpcDispatcher &&) { return *this; }
};

#endif
