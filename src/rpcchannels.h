#ifndef RPCCHANNELS_H
#define RPCCHANNELS_H

#include "sdkrpc.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace LumoSdk {

// The signal through which the records of one RPC type reach the callables
// subscribed to it; Qt's connections then do what a functor connection does:
// the context's thread, its end, disconnect().
class RpcChannel : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void received(const Sdk::Rpc &rpc);
};

// The callables subscribed to RpcDispatcher, a channel per RPC type, made at
// the first subscription of the type. Lives on the dispatcher's thread.
class RpcChannels
{
public:
    RpcChannels();
    ~RpcChannels();

    QMetaObject::Connection connect(int type, const QObject *context, std::function<void(const Sdk::Rpc &)> function);
    // Ends every subscription of the type whose context is this object.
    void disconnect(int type, const QObject *context);
    void deliver(const Sdk::Rpc &rpc) const;

private:
    QHash<int, std::shared_ptr<RpcChannel>> m_channels;
};

} // namespace LumoSdk

#endif
