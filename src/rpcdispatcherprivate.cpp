/*
 * Brings RPC records from two sources, the engine bridge's messages and the MQTT session's
 * payloads, to the subscribers. Three slots filter and decode their input into an Sdk::Rpc and
 * meet in dispatch(), which serves the handlers stored under the record's type and then the
 * callables in channels. handlers is read and changed without a lock, so subscribe(),
 * unsubscribe() and the deliveries belong on one thread.
 */
#include "rpcdispatcherprivate.h"

#include "devicereadings.h"
#include "envelopedata.h"
#include "loginsession.h"
#include "lumolog.h"
#include "mqttprotocol.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "usertopics.h"
#include "mqttvocabulary.h"
#include "nestedrecords.h"
#include "receivedmessage.h"
#include "recordconvert.h"
#include "sdksession.h"
#include "usersession.h"

#include <QVarLengthArray>

namespace LumoSdk {

RpcDispatcherPrivate::RpcDispatcherPrivate()
{
    qCDebug(lcLumo) << "RpcDispatcherPrivate";
    RtcSipDispatcher *bridge = RtcSipDispatcher::getInstance();
    // Queued, so that the slot runs on this object's thread and not on the engine's. Qt refuses a
    // queued connection whose argument types are unregistered, and the bridge's constructor, run
    // by getInstance() at the latest, registers rtc::MsgInfo.
    connect(bridge, SIGNAL(userMsg(rtc::MsgInfo)), this, SLOT(onDealUserMsg(rtc::MsgInfo)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(groupMsg(QString,rtc::MsgInfo)), this, SLOT(onDealGroupMsg(QString,rtc::MsgInfo)),
            Qt::QueuedConnection);
    connect(MqttSession::getInstance(), SIGNAL(receiveMsg(QString,QByteArray)), this,
            SLOT(onDealMqttMsg(QString,QByteArray)), Qt::AutoConnection);
}

RpcDispatcherPrivate::~RpcDispatcherPrivate() = default;

void RpcDispatcherPrivate::subscribe(int type, const RpcHandler &handler)
{
    // A multi-hash would keep equal entries side by side, and one record would then reach the same
    // method twice.
    if (handlers.contains(type, handler)) {
        qCDebug(lcLumo) << "contains";
        return;
    }
    handlers.insert(type, handler);
}

void RpcDispatcherPrivate::unsubscribe(int type, QObject *obj, const char *method)
{
    // Without a method every subscription of obj goes, and a null obj has
    // none. Entries are compared by address only: a destroyed subscriber's
    // entries read as null, and obj itself is never dereferenced.
    if (!method && !obj)
        return;
    const QString name = QString::fromUtf8(method);
    auto it = handlers.find(type);
    while (it != handlers.end() && it.key() == type) {
        // erase() returns the entry after the removed one, so the iterator advances by hand only
        // when nothing was removed.
        if (it.value().object.data() == obj && (!method || it.value().method == name))
            it = handlers.erase(it);
        else
            ++it;
    }
}

void RpcDispatcherPrivate::onDealUserMsg(const rtc::MsgInfo &msg)
{
    // This test covers the engine's user messages alone; group messages and MQTT envelopes are
    // handled whatever useArm() returns.
    if (SdkSession::getInstance()->useArm())
        return;
    dispatch(rpcFromEngine(msg, RpcBytes::UpToZero));
}

void RpcDispatcherPrivate::onDealGroupMsg(const QString &roomId, const rtc::MsgInfo &msg)
{
    Q_UNUSED(roomId)
    dispatch(rpcFromEngine(msg, RpcBytes::UpToZero));
}

void RpcDispatcherPrivate::onDealMqttMsg(const QString &topic, const QByteArray &msg)
{
    using namespace LumoMqtt;
    // The user ID is read anew for each message, so a change of user counts from the next message
    // on.
    if (!UserTopics::of(UserSession::getInstance()->self().userId()).matches(topic, Topics::UserTopic::Signal))
        return;
    ReceivedMessage &message = MqttSessionPrivate::delivered(topic, msg);
    const MqttProtocol &envelope = message.header();
    if (envelope.type() != Type::Rpc)
        return;
    const QString action = envelope.action();
    if (action != Action::ReceiveUser && action != Action::ReceiveGroup)
        return;

    // Read straight from the payload where it can be, so that a long RPC is
    // not copied on the way.
    const std::optional<NestedData> &nested = message.nestedData(DeviceReadings::received(Key::Rpc));
    // Room ID and record come from the same place: the nested data if there is any, otherwise the
    // message's data, where the RPC is a JSON string still to be parsed.
    const QString roomId = nested ? nested->data.toString(Key::RoomId) : message.data().toString(Key::RoomId);
    if (action == Action::ReceiveGroup && roomId != LoginSession::getInstance()->roomId())
        return;
    const Sdk::Rpc rpc =
        nested ? rpcFromMembers(nested->nested.front()) : Sdk::Rpc::fromJson(message.data().toString(Key::Rpc));
    if (action == Action::ReceiveUser)
        qCDebug(lcLumo) << "rrrrrrrrrrrreive" << rpc.type() << envelope.source();
    dispatch(rpc);
}

void RpcDispatcherPrivate::dispatch(const Sdk::Rpc &rpc)
{
    // Deliveries may subscribe, unsubscribe or destroy subscribers; they see
    // their effect from the next record on.
    QVarLengthArray<RpcHandler, 4> snapshot;
    // Entries of one key lie next to each other, so the loop may stop at the first other key.
    for (auto it = handlers.constFind(rpc.type()); it != handlers.cend() && it.key() == rpc.type(); ++it)
        snapshot.append(it.value());
    for (const RpcHandler &handler : qAsConst(snapshot)) {
        // False also when the subscriber was destroyed during its own call. Destroyed subscribers
        // compare as null, so one removal takes all stale entries of this type with the same
        // method name.
        if (!handler.call(rpc))
            handlers.remove(rpc.type(), handler);
    }
    channels.deliver(rpc);
}

} // namespace LumoSdk
