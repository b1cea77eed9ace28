#ifndef RPCDISPATCHERPRIVATE_H
#define RPCDISPATCHERPRIVATE_H

#include "rpcchannels.h"
#include "rpchandler.h"
#include "rtcsipdispatcher.h"
#include "sdkrpc.h"

#include <QByteArray>
#include <QMultiHash>
#include <QObject>
#include <QString>

namespace LumoSdk {

// The working half of RpcDispatcher: holds the subscriptions and turns engine
// messages and device envelopes into deliveries. Lives on the thread that
// called RpcDispatcher::init(); every delivery runs there.
class RpcDispatcherPrivate : public QObject
{
    Q_OBJECT

public:
    RpcDispatcherPrivate();
    ~RpcDispatcherPrivate() override;

    void subscribe(int type, const RpcHandler &handler);
    void unsubscribe(int type, QObject *obj, const char *method);

    // Subscriptions per RPC type, the most recently added first.
    QMultiHash<int, RpcHandler> handlers;
    // Subscribed callables, served after the handlers of the record's type.
    RpcChannels channels;

private Q_SLOTS:
    void onDealUserMsg(const rtc::MsgInfo &msg);
    void onDealGroupMsg(const QString &roomId, const rtc::MsgInfo &msg);
    void onDealMqttMsg(const QString &topic, const QByteArray &msg);

private:
    void dispatch(const Sdk::Rpc &rpc);
};

} // namespace LumoSdk

#endif
