#include "rpcchannels.h"

namespace LumoSdk {

RpcChannels::RpcChannels()
{
    // A context on another thread receives the record as a queued argument.
    qRegisterMetaType<Sdk::Rpc>("Sdk::Rpc");
}

RpcChannels::~RpcChannels() = default;

QMetaObject::Connection RpcChannels::connect(int type, const QObject *context,
                                             std::function<void(const Sdk::Rpc &)> function)
{
    std::shared_ptr<RpcChannel> &channel = m_channels[type];
    if (!channel)
        channel = std::make_shared<RpcChannel>();
    return QObject::connect(channel.get(), &RpcChannel::received, context, std::move(function));
}

void RpcChannels::disconnect(int type, const QObject *context)
{
    if (const std::shared_ptr<RpcChannel> channel = m_channels.value(type))
        QObject::disconnect(channel.get(), nullptr, context, nullptr);
}

void RpcChannels::deliver(const Sdk::Rpc &rpc) const
{
    // A copy of the pointer: a callable may subscribe to a new type, which
    // may grow the table while the signal runs.
    if (const std::shared_ptr<RpcChannel> channel = m_channels.value(rpc.type()))
        Q_EMIT channel->received(rpc);
}

} // namespace LumoSdk
