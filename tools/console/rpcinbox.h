#ifndef RPCINBOX_H
#define RPCINBOX_H

#include <sdkrpc.h>

#include <QObject>

// An application object that receives RPCs: RpcDispatcher invokes the
// method named at subscription, here "deliver", with each incoming RPC of the
// subscribed types.
class RpcInbox : public QObject
{
    Q_OBJECT

public:
    explicit RpcInbox(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void deliver(const Sdk::Rpc &rpc) { Q_EMIT received(rpc); }

Q_SIGNALS:
    void received(const Sdk::Rpc &rpc);
};

#endif
