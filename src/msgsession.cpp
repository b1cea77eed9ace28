#include "msgsession.h"
#include "msgsession_p.h"

#include "boardrecord.h"
#include "callwarnings.h"
#include "compactjson.h"
#include "devicereadings.h"
#include "engineaccess.h"
#include "envelopedata.h"
#include "loginsession.h"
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

#include <rtc/rtcmediasdk.h>

#include <QJsonArray>
#include <QJsonValue>
#include <QMetaObject>
#include <QVariant>

#include <limits>
#include <string>

namespace LumoSdk {

namespace {

using LumoMqtt::Topics::UserTopic;
namespace Key = LumoMqtt::Key;

bool useArm()
{
    return SdkSession::getInstance()->useArm();
}

QString currentRoomId()
{
    return LoginSession::getInstance()->roomId();
}

QString ownUserId()
{
    return UserSession::getInstance()->self().userId();
}

QString ownSenderText()
{
    const Sdk::User &self = UserSession::getInstance()->self();
    return LumoMqtt::Sender(self.userId(), self.role(), self.userName(), self.headImg()).toJson();
}

std::string bytesOf(const QByteArray &data)
{
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Integers stay integers in the JSON text; a value beyond the signed range
// becomes a floating-point number rather than wrapping to a negative one.
QJsonValue jsonNumber(quint64 value)
{
    if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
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

// Runs one engine history query, whose message id is an in-out text: the
// engine may move the paging cursor, and msgId follows it whatever the result.
template<typename Query>
int withMsgIdText(QString &msgId, Query query)
{
    std::string msgIdText = msgId.toStdString();
    const int result = query(msgIdText);
    msgId = QString::fromStdString(msgIdText);
    return result;
}

// Data members of the device-path chat and RPC sends. Both address the
// current classroom, whatever room or group the call named.
QJsonObject chatSend(bool self, int saveType, const Sdk::Msg &msg)
{
    QJsonObject data;
    data.insert(Key::RoomId, currentRoomId());
    data.insert(Key::Self, self);
    data.insert(Key::SaveType, saveType);
    data.insert(Key::Msg, QString::fromUtf8(msg.toJson()));
    return data;
}

QJsonObject rpcSend(bool binary, bool self, int saveType, const Sdk::Rpc &rpc)
{
    QJsonObject data;
    data.insert(Key::RoomId, currentRoomId());
    data.insert(Key::Binary, binary);
    data.insert(Key::Self, self);
    data.insert(Key::SaveType, saveType);
    data.insert(Key::MsgId, rpc.id());
    data.insert(Key::Rpc, QString::fromUtf8(rpc.toJson()));
    return data;
}

QJsonObject historyQuery(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                         const QString &msgId)
{
    QJsonObject data;
    data.insert(Key::RoomId, roomId);
    data.insert(Key::Type, type);
    data.insert(Key::StartTime, jsonNumber(startTime));
    data.insert(Key::EndTime, jsonNumber(endTime));
    data.insert(Key::MaxNum, maxNum);
    data.insert(Key::MsgId, msgId);
    return data;
}

QJsonObject rpcDeletion(const QString &roomId, int type, int deleteType)
{
    QJsonObject data;
    data.insert(Key::RoomId, roomId);
    data.insert(Key::Type, type);
    data.insert(Key::DeleteWay, 1);
    data.insert(Key::DeleteType, deleteType);
    data.insert(Key::StartTime, 0);
    data.insert(Key::EndTime, 0);
    return data;
}

rtc::MsgDeleteRequest engineRpcDeletion(int targetType, const QString &roomId, int type, int deleteType)
{
    rtc::MsgDeleteRequest request;
    request.targetType = targetType;
    request.roomId = roomId.toStdString();
    request.type = type;
    request.deleteWay = 1;
    request.deleteType = deleteType;
    request.startTime = 0;
    request.endTime = 0;
    request.field10 = 0;
    return request;
}

} // namespace

} // namespace LumoSdk

// ---------------------------------------------------------------- MsgSession

using LumoSdk::MsgSessionPrivate;

MsgSession::MsgSession(QObject *parent)
    : QObject(parent)
    , d_ptr(new MsgSessionPrivate(this))
{
    LumoSdk::warnIfNoEventLoop("MsgSession");
}

MsgSession::~MsgSession() = default;

MsgSession *MsgSession::getInstance()
{
    static MsgSession instance;
    return &instance;
}

int MsgSession::sendChatMsg(Sdk::Msg &msg, bool self, int saveType)
{
    LumoSdk::warnIfEmpty("MsgSession::sendChatMsg", "receiver", msg.receiver());
    return d_func()->sendChatMsg(msg, self, saveType);
}

int MsgSession::sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType)
{
    if (!SdkSession::getInstance()->useArm())
        LumoSdk::warnIfNotJoined("MsgSession::sendGroupChatMsg", groupId);
    return d_func()->sendGroupChatMsg(groupId, msg, self, saveType);
}

int MsgSession::getChatMsgHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, int maxNum,
                                  QString &msgId, int option)
{
    return d_func()->getChatMsgHistory(userId, type, startTime, endTime, maxNum, msgId, option);
}

int MsgSession::getGroupMsgHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                                   QString &msgId, int option)
{
    return d_func()->getGroupMsgHistory(roomId, type, startTime, endTime, maxNum, msgId, option);
}

int MsgSession::deleteMsgHistory(const MsgDeleteRQ &rq)
{
    return d_func()->deleteMsgHistory(rq);
}

int MsgSession::sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType)
{
    LumoSdk::warnIfEmpty("MsgSession::sendUserRpc", "receiver", rpc.receiver());
    return d_func()->sendUserRpc(rpc, binary, self, saveType);
}

int MsgSession::sendGroupRpc(const QString &roomId, Sdk::Rpc &rpc, bool binary, bool self, int saveType,
                             bool transmit)
{
    if (!SdkSession::getInstance()->useArm())
        LumoSdk::warnIfNotJoined("MsgSession::sendGroupRpc", roomId);
    return d_func()->sendGroupRpc(roomId, rpc, binary, self, saveType, transmit);
}

int MsgSession::sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                              int saveType, bool transmit)
{
    if (!SdkSession::getInstance()->useArm())
        LumoSdk::warnIfNotJoined("MsgSession::sendBoardData", roomId);
    return d_func()->sendBoardData(roomId, type, data, binary, self, saveType, transmit);
}

int MsgSession::getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                             int option, int maxNum)
{
    return d_func()->getBoardData(roomId, type, startTime, endTime, msgId, option, maxNum);
}

int MsgSession::getUserRpcHistory(const QString &userId, int type, quint64 startTime, quint64 endTime,
                                  QString &msgId, int option, int maxNum)
{
    return d_func()->getUserRpcHistory(userId, type, startTime, endTime, msgId, option, maxNum);
}

int MsgSession::getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                   QString &msgId, int option, int maxNum)
{
    return d_func()->getGroupRpcHistory(roomId, type, startTime, endTime, msgId, option, maxNum);
}

int MsgSession::deleteUserRpc(int type)
{
    return d_func()->deleteUserRpc(type);
}

int MsgSession::deleteGroupRpc(const QString &roomId, int type)
{
    return d_func()->deleteGroupRpc(roomId, type);
}

void MsgSession::senMqttCmd(const QString &type, const QString &action, const QByteArray &data)
{
    d_func()->senMqttCmd(type, action, data);
}

// --------------------------------------------------------- MsgSessionPrivate

namespace LumoSdk {

MsgSessionPrivate::MsgSessionPrivate(MsgSession *q)
    : q_ptr(q)
{
    // Engine whiteboard messages are emitted on the engine's thread, so a
    // receiver elsewhere gets them queued: the record's type must be known.
    qRegisterMetaType<Sdk::Rpc>("Sdk::Rpc");
    RtcSipDispatcher *bridge = RtcSipDispatcher::getInstance();
    connect(bridge, SIGNAL(chatMsg(rtc::MsgInfo)), this, SLOT(onDealChatMsg(rtc::MsgInfo)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(groupChatMsg(QString, rtc::MsgInfo)), this, SLOT(onDealGroupChatMsg(QString, rtc::MsgInfo)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(chatMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealChatMsgAck(bool, QString, int, QString, QString)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(groupChatMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealGroupChatMsgAck(bool, QString, int, QString, QString)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(chatMsgHistory(SaveMsgRespond)), this, SLOT(onDealChatMsgHistory(SaveMsgRespond)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(groupChatMsgHistory(SaveMsgRespond)), this,
            SLOT(onDealGroupChatMsgHistory(SaveMsgRespond)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(deleteChatMsgHistory(MsgDeleteRespond)), this,
            SLOT(onDealDeleteChatMsgHistory(MsgDeleteRespond)), Qt::QueuedConnection);
    connect(bridge, SIGNAL(userMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealUserMsgAck(bool, QString, int, QString, QString)), Qt::AutoConnection);
    connect(bridge, SIGNAL(groupMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealGroupMsgAck(bool, QString, int, QString, QString)), Qt::AutoConnection);
    connect(bridge, SIGNAL(userMsgHistory(SaveMsgRespond)), this, SLOT(onDealUserMsgHistory(SaveMsgRespond)),
            Qt::QueuedConnection);
    connect(bridge, SIGNAL(groupMsgMsgHistory(SaveMsgRespond)), this, SLOT(onDealGroupMsgHistory(SaveMsgRespond)),
            Qt::QueuedConnection);
    // Direct: whiteboard messages reach the application without a hop
    // through the owner thread's event loop.
    connect(bridge, SIGNAL(groupPaintMsg(QString, rtc::MsgInfo)), this,
            SLOT(onDealGroupPaintMsg(QString, rtc::MsgInfo)), Qt::DirectConnection);
    connect(bridge, SIGNAL(groupPaintHistory(SaveMsgRespond)), this, SLOT(onDealGroupPaintHistory(SaveMsgRespond)),
            Qt::QueuedConnection);
    connect(MqttSession::getInstance(), SIGNAL(receiveMsg(QString, QByteArray)), this,
            SLOT(onDealMqttMsg(QString, QByteArray)), Qt::AutoConnection);
    // A clean session ends with the connection: what was asked before is
    // not answered after it.
    connect(MqttSession::getInstance(), &MqttSession::stateChanged, this, [this](int state) {
        if (state == 0)
            historyAnswers.clear();
    });
}

// Engine whiteboard messages run on the engine's thread into this half and
// its session, which both go with the library.
MsgSessionPrivate::~MsgSessionPrivate()
{
    RtcSipDispatcher::endDirectDeliveries();
}

int MsgSessionPrivate::publishSignal(QLatin1String type, QLatin1String action, const QJsonObject &data)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::Signal, ownUserId());
    if (topic.isNull())
        return 0;
    const MqttProtocol envelope(type, action, ownSenderText(), LumoMqtt::compactJson(data));
    const int qos = SdkSession::getInstance()->mqttQos();
    return LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, envelope.toString(), qos);
}

namespace {

// A history request is answered by the "ack-" action of the same kind.
QString historyAnswerKind(const QString &type, const QString &action)
{
    QString kind = type + QLatin1Char('/') + action;
    if (action.startsWith(QLatin1String("ask-")))
        kind.replace(type.size() + 1, 3, QStringLiteral("ack"));
    return kind;
}

} // namespace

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

// ---- chat

int MsgSessionPrivate::sendChatMsg(Sdk::Msg &msg, bool self, int saveType)
{
    if (!useArm()) {
        std::string msgIdOut;
        const int result = engineFor("MsgSession::sendChatMsg")
                               ->sendChatMsg(msg.receiver().toStdString(), static_cast<rtc::ChatType>(msg.type()),
                                             msg.content().toStdString(), static_cast<rtc::MsgUserSaveType>(saveType),
                                             msgIdOut, self);
        msg.setId(QString::fromStdString(msgIdOut));
        return result;
    }
    return publishSignal(LumoMqtt::Type::Chat, LumoMqtt::Action::SendUser, chatSend(self, saveType, msg));
}

int MsgSessionPrivate::sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType)
{
    if (!useArm()) {
        std::string msgIdOut;
        const int result = engineFor("MsgSession::sendGroupChatMsg")
                               ->sendGroupChatMsg(groupId.toStdString(), static_cast<rtc::ChatType>(msg.type()),
                                                  msg.content().toStdString(),
                                                  static_cast<rtc::MsgGroupSaveType>(saveType), msgIdOut, self);
        msg.setId(QString::fromStdString(msgIdOut));
        return result;
    }
    return publishSignal(LumoMqtt::Type::Chat, LumoMqtt::Action::SendGroup, chatSend(self, saveType, msg));
}

int MsgSessionPrivate::getChatMsgHistory(const QString &userId, int type, quint64 startTime, quint64 endTime,
                                         int maxNum, QString &msgId, int option)
{
    if (!useArm()) {
        return withMsgIdText(msgId, [&](std::string &msgIdText) {
            return engineFor("MsgSession::getChatMsgHistory")
                ->getSaveUserChatMsg(userId.toStdString(), static_cast<rtc::ChatType>(type), startTime, endTime, maxNum,
                                     option, msgIdText);
        });
    }
    QJsonObject data = historyQuery(currentRoomId(), type, startTime, endTime, maxNum, msgId);
    data.insert(Key::Uuid, ownUserId());
    return askHistory(LumoMqtt::Type::Chat, LumoMqtt::Action::AskUserHistory, data);
}

int MsgSessionPrivate::getGroupMsgHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                          int maxNum, QString &msgId, int option)
{
    if (!useArm()) {
        return withMsgIdText(msgId, [&](std::string &msgIdText) {
            return engineFor("MsgSession::getGroupMsgHistory")
                ->getSaveGroupChatMsg(roomId.toStdString(), static_cast<rtc::ChatType>(type), startTime, endTime,
                                      maxNum, option, msgIdText);
        });
    }
    return askHistory(LumoMqtt::Type::Chat, LumoMqtt::Action::AskGroupHistory,
                         historyQuery(roomId, type, startTime, endTime, maxNum, msgId));
}

int MsgSessionPrivate::deleteMsgHistory(const MsgDeleteRQ &rq)
{
    return engineFor("MsgSession::deleteMsgHistory")->deleteSaveChatMsg(deleteRequestToEngine(rq));
}

// ---- RPC and board

int MsgSessionPrivate::sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType)
{
    if (!useArm()) {
        std::string msgIdText = rpc.id().toStdString();
        const int result = engineFor("MsgSession::sendUserRpc")
                               ->sendUserMsg(rpc.receiver().toStdString(), rpc.type(), rpc.data().toStdString(), binary,
                                             msgIdText, self, static_cast<rtc::MsgUserSaveType>(saveType));
        rpc.setId(QString::fromStdString(msgIdText));
        return result;
    }
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::SendUser, rpcSend(binary, self, saveType, rpc));
}

int MsgSessionPrivate::sendGroupRpc(const QString &roomId, Sdk::Rpc &rpc, bool binary, bool self, int saveType,
                                    bool transmit)
{
    if (!useArm()) {
        std::string msgIdText = rpc.id().toStdString();
        const int result = engineFor("MsgSession::sendGroupRpc")
                               ->sendGroupMsg(roomId.toStdString(), rpc.type(), rpc.data().toStdString(), binary,
                                              msgIdText, self, static_cast<rtc::MsgGroupSaveType>(saveType), transmit);
        rpc.setId(QString::fromStdString(msgIdText));
        return result;
    }
    QJsonObject data = rpcSend(binary, self, saveType, rpc);
    data.insert(Key::Transmit, transmit);
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::SendGroup, data);
}

int MsgSessionPrivate::sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                                     int saveType, bool transmit)
{
    if (!useArm()) {
        std::string msgIdOut;
        return engineFor("MsgSession::sendBoardData")
            ->sendGroupPaintMsg(roomId.toStdString(), type, bytesOf(data), binary, msgIdOut, self,
                                static_cast<rtc::MsgGroupSaveType>(saveType), transmit);
    }
    LumoMqtt::BoardRecord record;
    record.roomId = roomId;
    record.type = type;
    record.data = data;
    record.binary = binary;
    record.self = self;
    record.saveType = saveType;
    record.transmit = transmit;
    // The broker client belongs to the owner thread: publish from its event
    // loop, in the order of the calls.
    const QByteArray bytes = record.toBytes();
    QMetaObject::invokeMethod(
        this, [this, bytes]() { publishBoard(bytes); }, Qt::QueuedConnection);
    return 0;
}

void MsgSessionPrivate::publishBoard(const QByteArray &record)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::BoardOut, ownUserId());
    if (topic.isNull())
        return;
    LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, record, SdkSession::getInstance()->mqttQos());
}

int MsgSessionPrivate::getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                    QString &msgId, int option, int maxNum)
{
    return withMsgIdText(msgId, [&](std::string &msgIdText) {
        return engineFor("MsgSession::getBoardData")
            ->getSaveGroupPaintMsg(roomId.toStdString(), type, startTime, endTime, maxNum, option, msgIdText);
    });
}

int MsgSessionPrivate::getUserRpcHistory(const QString &userId, int type, quint64 startTime, quint64 endTime,
                                         QString &msgId, int option, int maxNum)
{
    if (!useArm()) {
        return withMsgIdText(msgId, [&](std::string &msgIdText) {
            return engineFor("MsgSession::getUserRpcHistory")
                ->getSaveUserMsg(userId.toStdString(), type, startTime, endTime, maxNum, option, msgIdText);
        });
    }
    QJsonObject data = historyQuery(currentRoomId(), type, startTime, endTime, maxNum, msgId);
    data.insert(Key::Uuid, ownUserId());
    return askHistory(LumoMqtt::Type::Rpc, LumoMqtt::Action::AskUserHistory, data);
}

int MsgSessionPrivate::getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                          QString &msgId, int option, int maxNum)
{
    if (!useArm()) {
        return withMsgIdText(msgId, [&](std::string &msgIdText) {
            return engineFor("MsgSession::getGroupRpcHistory")
                ->getSaveGroupMsg(roomId.toStdString(), type, startTime, endTime, maxNum, option, msgIdText);
        });
    }
    return askHistory(LumoMqtt::Type::Rpc, LumoMqtt::Action::AskGroupHistory,
                         historyQuery(roomId, type, startTime, endTime, maxNum, msgId));
}

int MsgSessionPrivate::deleteUserRpc(int type)
{
    if (!useArm())
        return engineFor("MsgSession::deleteUserRpc")->deleteSaveMsg(engineRpcDeletion(1, QString(), type, 2));
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::DelUser, rpcDeletion(currentRoomId(), type, 2));
}

int MsgSessionPrivate::deleteGroupRpc(const QString &roomId, int type)
{
    if (!useArm())
        return engineFor("MsgSession::deleteGroupRpc")->deleteSaveMsg(engineRpcDeletion(2, roomId, type, 0));
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::DelGroup, rpcDeletion(roomId, type, 0));
}

void MsgSessionPrivate::senMqttCmd(const QString &type, const QString &action, const QByteArray &data)
{
    const QString topic = LumoMqtt::Topics::checkedUserTopic(UserTopic::Command, ownUserId());
    if (topic.isNull())
        return;
    const MqttProtocol envelope(type, action, ownSenderText(), data);
    LumoMqtt::MqttSessionPrivate::instance()->sendOrKeep(topic, envelope.toString(), SdkSession::getInstance()->mqttQos());
}

// ---- engine events

void MsgSessionPrivate::onDealChatMsg(const rtc::MsgInfo &msg)
{
    Q_EMIT q_ptr->chatMsg(msgFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupChatMsg(const QString &roomId, const rtc::MsgInfo &msg)
{
    const Sdk::Msg m = msgFromEngine(msg);
    if (roomId == currentRoomId())
        Q_EMIT q_ptr->roomChatMsg(roomId, m);
    else
        Q_EMIT q_ptr->groupChatMsg(roomId, m);
}

void MsgSessionPrivate::onDealChatMsgAck(bool result, const QString &err, int type, const QString &userId,
                                         const QString &msgId)
{
    Q_EMIT q_ptr->chatMsgAck(result, err, type, userId, msgId);
}

void MsgSessionPrivate::onDealGroupChatMsgAck(bool result, const QString &err, int type, const QString &roomId,
                                              const QString &msgId)
{
    Q_EMIT q_ptr->groupMsgAck(result, err, type, roomId, msgId);
}

void MsgSessionPrivate::onDealChatMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->chatMsgHistory(chatHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupChatMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupChatMsgHistory(chatHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealDeleteChatMsgHistory(const MsgDeleteRespond &msg)
{
    Q_EMIT q_ptr->deleteMsgHistory(deleteResultFromEngine(msg));
}

void MsgSessionPrivate::onDealUserMsgAck(bool result, const QString &error, int type, const QString &roomId,
                                         const QString &msgId)
{
    qCDebug(lcLumo) << "UserMsgAck" << result << error << type << roomId << msgId;
}

void MsgSessionPrivate::onDealGroupMsgAck(bool result, const QString &error, int type, const QString &roomId,
                                          const QString &msgId)
{
    qCDebug(lcLumo) << "GroupMsgAck" << result << error << type << roomId << msgId;
}

void MsgSessionPrivate::onDealUserMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->userRpcHistory(rpcHistoryFromEngine(msg));
}

void MsgSessionPrivate::onDealGroupMsgHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupRpcHistory(rpcHistoryFromEngine(msg));
}

// Runs on the engine's thread; touches nothing but the conversion and the
// signal.
void MsgSessionPrivate::onDealGroupPaintMsg(const QString &roomId, const rtc::MsgInfo &msg)
{
    Q_UNUSED(roomId)
    Q_EMIT q_ptr->groupPaintRpc(rpcFromEngine(msg, RpcBytes::Whole));
}

void MsgSessionPrivate::onDealGroupPaintHistory(const SaveMsgRespond &msg)
{
    Q_EMIT q_ptr->groupPaintHistory(rpcHistoryFromEngine(msg));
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

void MsgSessionPrivate::relayBoardToEngine(const QByteArray &record)
{
    const LumoMqtt::BoardRecord board = LumoMqtt::BoardRecord::fromBytes(record);
    std::string msgIdOut;
    engineFor("MsgSession (board data relayed from the classroom device)")
        ->sendGroupPaintMsg(board.roomId.toStdString(), board.type, bytesOf(board.data), board.binary, msgIdOut,
                            board.self, static_cast<rtc::MsgGroupSaveType>(board.saveType), board.transmit);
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

namespace {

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
