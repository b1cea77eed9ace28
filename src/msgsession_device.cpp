#include "msgsession.h"
#include "msgsession_p.h"

#include "compactjson.h"
#include "devicereadings.h"
#include "envelopedata.h"
#include "lumolog.h"
#include "mqttprotocol.h"
#include "mqttsender.h"
#include "mqttsession.h"
#include "mqttsession_p.h"
#include "mqtttopics.h"
#include "mqttvocabulary.h"
#include "nestedrecords.h"
#include "paintrecord.h"
#include "receivedmessage.h"
#include "recordconvert.h"
#include "sdksession.h"
#include "usersession.h"
#include "usertopics.h"

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

// The device path: what MsgSession publishes to the classroom device, and
// what the device sends back through the broker.

namespace LumoSdk {

namespace {

using LumoMqtt::Topics::UserTopic;
namespace Key = LumoMqtt::Key;

QString ownSenderText()
{
    const Sdk::User &self = UserSession::getInstance()->self();
    return LumoMqtt::Sender(self.userId(), self.role(), self.userName(), self.headImg()).toJson();
}

// A history answer's header from its data, read either way: in place
// (LumoMqtt::JsonMembers) or whole (LumoMqtt::EnvelopeData). False, with a
// log line, for more entries than the limit or an unreadable count.
template<typename History, typename Data>
bool readHistoryHeader(const MqttProtocol &header, const Data &data, std::size_t entries, History *history)
{
    const int limit = SdkSession::getInstance()->mqttLimits().maxHistoryEntries();
    if (entries > std::size_t(limit)) {
        qCDebug(lcLumo) << "mqtt history over limit dropped" << header.type() << header.action() << entries << limit;
        return false;
    }
    if (!data.readCount(Key::Count, &history->count)) {
        qCDebug(lcLumo) << "mqtt unreadable count dropped" << header.type() << header.action();
        return false;
    }
    history->code = data.toInt(Key::Code);
    history->error = data.toString(Key::Error);
    history->msgId = data.toString(Key::MsgId);
    history->userId = data.toString(Key::Uuid);
    history->roomId = data.toString(Key::RoomId);
    return true;
}

// The entries and header of a history answer, whose list member is
// `entriesKey`: straight from the payload where it can be read so, one
// entry's text at a time, which copies no text whole and builds no entry
// past the limit; else from the whole data.
template<typename History, typename Entry>
bool readHistory(LumoMqtt::ReceivedMessage &message, QLatin1String entriesKey, QList<Entry> *entries,
                 Entry (*fromUtf8)(const QByteArray &), History *history)
{
    const MqttProtocol &header = message.header();
    const std::optional<LumoMqtt::NestedData> listed = message.nestedTexts(
        DeviceReadings::history(entriesKey), [&](const QByteArray &text) { entries->append(fromUtf8(text)); });
    if (listed)
        return readHistoryHeader(header, listed->data, listed->textCount, history);
    entries->clear(); // of a reading given up on the way
    const LumoMqtt::EnvelopeData &data = message.data();
    const QJsonArray list = data.array(entriesKey);
    if (!readHistoryHeader(header, data, std::size_t(list.size()), history))
        return false;
    entries->reserve(list.size());
    for (const QJsonValue &element : list)
        entries->append(Entry::fromJson(element.toString()));
    return true;
}

bool isHistoryAnswer(const QString &action)
{
    return action == LumoMqtt::Action::AckUserHistory || action == LumoMqtt::Action::AckGroupHistory;
}

// A history request is answered by the "ack-" action of the same kind.
QString historyAnswerKind(const QString &type, const QString &action)
{
    QString kind = type + QLatin1Char('/') + action;
    if (action.startsWith(QLatin1String("ask-")))
        kind.replace(type.size() + 1, 3, QStringLiteral("ack"));
    return kind;
}

// The message of a "receive" chat, and its room: read straight from the
// payload where it can be, so that a long text is not copied on the way.
Sdk::Msg chatOf(LumoMqtt::ReceivedMessage &message, QString *roomId)
{
    if (const std::optional<LumoMqtt::NestedData> &data = message.nestedData(DeviceReadings::received(Key::Msg))) {
        if (roomId)
            *roomId = data->data.toString(Key::RoomId);
        return msgFromMembers(data->nested.front());
    }
    const LumoMqtt::EnvelopeData &data = message.data();
    if (roomId)
        *roomId = data.toString(Key::RoomId);
    return Sdk::Msg::fromJson(data.toString(Key::Msg));
}

} // namespace

int MsgSessionPrivate::publishSignal(QLatin1String type, QLatin1String action, const QJsonObject &data)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::Signal, ownUserId());
    if (topic.isNull())
        return 0;
    const MqttProtocol envelope(type, action, ownSenderText(), LumoMqtt::compactJson(data));
    const int qos = SdkSession::getInstance()->mqttQos();
    return LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, envelope.toString(), qos);
}

int MsgSessionPrivate::askHistory(QLatin1String type, QLatin1String action, const QJsonObject &data)
{
    const int result = publishSignal(type, action, data);
    if (result == 0)
        historyAnswers.expect(historyAnswerKind(type, action));
    return result;
}

bool MsgSessionPrivate::settleHistoryAnswer(const MqttProtocol &header)
{
    if (historyAnswers.settle(historyAnswerKind(header.type(), header.action())))
        return true;
    qCDebug(lcLumo) << "mqtt unsolicited answer ignored" << header.type() << header.action();
    return false;
}

void MsgSessionPrivate::publishBoard(const QByteArray &record)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::BoardOut, ownUserId());
    if (topic.isNull())
        return;
    LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, record, SdkSession::getInstance()->mqttQos());
}

void MsgSessionPrivate::senMqttCmd(const QString &type, const QString &action, const QByteArray &data)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::Command, ownUserId());
    if (topic.isNull())
        return;
    const MqttProtocol envelope(type, action, ownSenderText(), data);
    LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, envelope.toString(), SdkSession::getInstance()->mqttQos());
}

// ---- broker messages

void MsgSessionPrivate::onDealMqttMsg(const QString &topic, const QByteArray &msg)
{
    const LumoMqtt::UserTopics &topics = LumoMqtt::UserTopics::of(ownUserId());
    if (topics.matches(topic, UserTopic::BoardOut)) {
        relayBoardToEngine(msg);
    } else if (topics.matches(topic, UserTopic::BoardIn)) {
        Q_EMIT q_ptr->groupPaintRpc(rpcFromPaint(LumoMqtt::PaintRecord::fromBytes(msg)));
    } else if (topics.matches(topic, UserTopic::Signal)) {
        LumoMqtt::ReceivedMessage &message = LumoMqtt::MqttSessionPrivate::delivered(topic, msg);
        if (message.header().type() == LumoMqtt::Type::Rpc)
            parseMqttRpc(message);
        else if (message.header().type() == LumoMqtt::Type::Chat)
            parseMqttChat(message);
    } else if (topics.matches(topic, UserTopic::Command)) {
        dealMqttCmd(LumoMqtt::MqttSessionPrivate::delivered(topic, msg));
    }
}

void MsgSessionPrivate::dealMqttCmd(LumoMqtt::ReceivedMessage &message)
{
    qCDebug(lcLumo) << "ccccccccccccccccmd" << message.payload();
    // The room read straight from the payload where it can be, so that the
    // command's data is held only once, for the signal.
    const std::optional<LumoMqtt::NestedData> &data = message.nestedData(DeviceReadings::command());
    const QString roomId = data ? data->data.toString(Key::RoomId) : message.data().toString(Key::RoomId);
    if (roomId != currentRoomId() || message.header().source() == LumoMqtt::Source::Pc)
        return;
    const MqttProtocol &p = message.envelope();
    Q_EMIT q_ptr->mqttCmd(p.type(), p.action(), p.data());
}

void MsgSessionPrivate::parseMqttChat(LumoMqtt::ReceivedMessage &message)
{
    const QString action = message.header().action();
    if (action == LumoMqtt::Action::ReceiveUser) {
        Q_EMIT q_ptr->chatMsg(chatOf(message, nullptr));
    } else if (action == LumoMqtt::Action::ReceiveGroup) {
        QString roomId;
        const Sdk::Msg m = chatOf(message, &roomId);
        qCDebug(lcLumo) << "Mqtt=== ops recive arm groupchat" << QString::fromUtf8(m.toJson());
        if (roomId == currentRoomId())
            Q_EMIT q_ptr->roomChatMsg(roomId, m);
        else
            Q_EMIT q_ptr->groupChatMsg(roomId, m);
    } else if (isHistoryAnswer(action)) {
        // Whether it was asked for is settled before anything of it is read.
        if (!settleHistoryAnswer(message.header()))
            return;
        ChatMsgHistory history;
        if (!readHistory(message, Key::Msg, &history.msgs, msgFromUtf8, &history))
            return;
        qCDebug(lcLumo) << "Mqtt=== ops recive arm groupchathistory" << message.envelope().source()
                        << message.envelope().type() << action << message.envelope().data();
        qCDebug(lcLumo) << "ddddddddd" << message.data().array(Key::Msg);
        if (action == LumoMqtt::Action::AckUserHistory)
            Q_EMIT q_ptr->chatMsgHistory(history);
        else
            Q_EMIT q_ptr->groupChatMsgHistory(history);
    }
}

// "receive-user" and "receive-group" RPCs belong to the RPC dispatcher; only
// history answers are handled here.
void MsgSessionPrivate::parseMqttRpc(LumoMqtt::ReceivedMessage &message)
{
    const QString action = message.header().action();
    if (!isHistoryAnswer(action) || !settleHistoryAnswer(message.header()))
        return;
    RpcMsgHistory history;
    if (!readHistory(message, Key::Rpc, &history.rpcs, rpcFromUtf8, &history))
        return;
    if (action == LumoMqtt::Action::AckUserHistory)
        Q_EMIT q_ptr->userRpcHistory(history);
    else
        Q_EMIT q_ptr->groupRpcHistory(history);
}

} // namespace LumoSdk
