/*
 * Sends chat messages, RPCs and whiteboard data, and asks for or deletes their history, over one
 * of two transports. Most calls ask useArm() first: if it is false they go to the media engine,
 * otherwise they are packed as JSON or a board record and published to the classroom device
 * through the broker. MsgSession is the public face, which warns about doubtful arguments and
 * forwards to MsgSessionPrivate, where the choice is made. The private half also connects the
 * bridge's and the broker's incoming events to its slots. On the engine path message ids are
 * written back into the caller's objects; on the device path they are left alone here.
 */
#include "msgsession.h"
#include "msgsession_p.h"

#include "boardrecord.h"
#include "callwarnings.h"
#include "engineaccess.h"
#include "loginsession.h"
#include "mqttsession.h"
#include "mqttvocabulary.h"
#include "recordconvert.h"
#include "sdksession.h"
#include "usersession.h"

#include <rtc/rtcmediasdk.h>

#include <QJsonValue>
#include <QMetaObject>
#include <QVariant>

#include <limits>
#include <string>

namespace LumoSdk {

namespace {

namespace Key = LumoMqtt::Key;

// Asked afresh on every call and not cached, so two calls in a row can take different paths if the
// setting changes between them.
bool useArm()
{
    return SdkSession::getInstance()->useArm();
}

// The explicit length keeps zero bytes. For the bytes 01 00 02 the result has three characters,
// while building it from the pointer alone would stop after the first.
std::string bytesOf(const QByteArray &data)
{
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Integers stay integers in the JSON text; a value beyond the signed range
// becomes a floating-point number rather than wrapping to a negative one.
QJsonValue jsonNumber(quint64 value)
{
    // The largest signed value, 9223372036854775807, still passes as an integer. One more would
    // turn into -9223372036854775808 in the cast below, so it takes the floating-point branch,
    // where values this large are rounded to multiples of 2048.
    if (value <= static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(static_cast<double>(value));
}

// Runs one engine history query, whose message id is an in-out text: the
// engine may move the paging cursor, and msgId follows it whatever the result.
template<typename Query>
int withMsgIdText(QString &msgId, Query query)
{
    // The query works on a local copy because the engine takes a std::string. The caller's QString
    // is written only after the query has returned, so passing the same variable to the next call
    // continues from where the engine left the cursor.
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
    data.insert(Key::RoomId, MsgSessionPrivate::currentRoomId());
    data.insert(Key::Self, self);
    data.insert(Key::SaveType, saveType);
    // The message travels as JSON text inside a JSON string, not as a nested object, so the
    // receiver has to parse it a second time.
    data.insert(Key::Msg, QString::fromUtf8(msg.toJson()));
    return data;
}

QJsonObject rpcSend(bool binary, bool self, int saveType, const Sdk::Rpc &rpc)
{
    QJsonObject data;
    data.insert(Key::RoomId, MsgSessionPrivate::currentRoomId());
    data.insert(Key::Binary, binary);
    data.insert(Key::Self, self);
    data.insert(Key::SaveType, saveType);
    // The id is given beside the RPC text as well as being the record's own. It is the id the
    // caller set, because this path assigns none.
    data.insert(Key::MsgId, rpc.id());
    data.insert(Key::Rpc, QString::fromUtf8(rpc.toJson()));
    return data;
}

QJsonObject historyQuery(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                         const QString &msgId)
{
    // The history calls' option argument has no member here; it reaches only the engine. The msgId
    // is copied in, so the caller's variable does not move on this path.
    QJsonObject data;
    data.insert(Key::RoomId, roomId);
    data.insert(Key::Type, type);
    data.insert(Key::StartTime, jsonNumber(startTime));
    data.insert(Key::EndTime, jsonNumber(endTime));
    data.insert(Key::MaxNum, maxNum);
    data.insert(Key::MsgId, msgId);
    return data;
}

// The device's counterpart of engineRpcDeletion, with the same delete way and zero times; a change
// to one belongs in the other too. There is no target type, since the action published with it,
// DelUser or DelGroup, already says whose records are meant.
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

// Callers pass target type 1 for a user's RPCs, with an empty room id, and 2 for a group's. The
// remaining fields are set explicitly so that no request goes out with a value left unassigned.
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
    // The bridge's queued events need an event loop on the thread that creates the session. This
    // only warns; construction has already succeeded at this point.
    LumoSdk::warnIfNoEventLoop("MsgSession");
}

MsgSession::~MsgSession() = default;

MsgSession *MsgSession::getInstance()
{
    // The first caller's thread becomes the owner, on which queued slots and the publishing of
    // board data run.
    static MsgSession instance;
    return &instance;
}

int MsgSession::sendChatMsg(Sdk::Msg &msg, bool self, int saveType)
{
    // The warning does not stop the call: a message without a receiver is still passed on, and the
    // return value comes from the transport.
    LumoSdk::warnIfEmpty("MsgSession::sendChatMsg", "receiver", msg.receiver());
    return d_func()->sendChatMsg(msg, self, saveType);
}

int MsgSession::sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType)
{
    // Membership matters only on the engine path, which sends to groupId. The device path sends to
    // the current classroom and makes no use of groupId.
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
    // The check is left out for the device, although there roomId does travel inside the board
    // record.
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
    // As these connections are made by text, a signature that does not match the bridge fails only
    // at run time with a warning. Blanks after the commas do no harm, since Qt normalises the text
    // before matching.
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
    // Unlike the chat acknowledgements, these are not forced through the queue. If the bridge
    // emits on the owner thread the slot runs inside the emission, which can be before the send
    // call has returned; from any other thread it is queued.
    connect(bridge, SIGNAL(userMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealUserMsgAck(bool, QString, int, QString, QString)), Qt::AutoConnection);
    connect(bridge, SIGNAL(groupMsgAck(bool, QString, int, QString, QString)), this,
            SLOT(onDealGroupMsgAck(bool, QString, int, QString, QString)), Qt::AutoConnection);
    connect(bridge, SIGNAL(userMsgHistory(SaveMsgRespond)), this, SLOT(onDealUserMsgHistory(SaveMsgRespond)),
            Qt::QueuedConnection);
    // The doubled "Msg" is how the bridge's signal is spelled, and the text has to match it.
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
    // Has to come in this destructor's body, before the members and then the QObject base are
    // destroyed, because the directly connected whiteboard slot uses this object from another
    // thread.
    RtcSipDispatcher::endDirectDeliveries();
}

QString MsgSessionPrivate::currentRoomId()
{
    // Read at the moment of each call, so a device-path send goes to whichever room the login
    // session holds just then.
    return LoginSession::getInstance()->roomId();
}

QString MsgSessionPrivate::ownUserId()
{
    return UserSession::getInstance()->self().userId();
}

// ---- chat

int MsgSessionPrivate::sendChatMsg(Sdk::Msg &msg, bool self, int saveType)
{
    // Engine path. The int arguments are cast to the engine's enumerations without a range check,
    // so callers have to pass values the engine knows.
    if (!useArm()) {
        std::string msgIdOut;
        const int result = engineFor("MsgSession::sendChatMsg")
                               ->sendChatMsg(msg.receiver().toStdString(), static_cast<rtc::ChatType>(msg.type()),
                                             msg.content().toStdString(), static_cast<rtc::MsgUserSaveType>(saveType),
                                             msgIdOut, self);
        // The id is written back whatever the result. As msgIdOut starts empty, an id the caller
        // had set before is lost even if the engine fills in nothing.
        msg.setId(QString::fromStdString(msgIdOut));
        return result;
    }
    return publishSignal(LumoMqtt::Type::Chat, LumoMqtt::Action::SendUser, chatSend(self, saveType, msg));
}

int MsgSessionPrivate::sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType)
{
    if (!useArm()) {
        std::string msgIdOut;
        // The same saveType number is read here as MsgGroupSaveType and in sendChatMsg as
        // MsgUserSaveType, so a value chosen for one call need not suit the other.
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
    // The device is asked by current room and own user id; userId is used only by the engine query
    // above.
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
    // Here the room named by the caller is used, unlike in the user query, which takes the current
    // one.
    return askHistory(LumoMqtt::Type::Chat, LumoMqtt::Action::AskGroupHistory,
                         historyQuery(roomId, type, startTime, endTime, maxNum, msgId));
}

int MsgSessionPrivate::deleteMsgHistory(const MsgDeleteRQ &rq)
{
    // Goes to the engine whatever useArm() says; there is no device variant of this call.
    return engineFor("MsgSession::deleteMsgHistory")->deleteSaveChatMsg(deleteRequestToEngine(rq));
}

// ---- RPC and board

int MsgSessionPrivate::sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType)
{
    if (!useArm()) {
        // In contrast to the chat sends, the id starts out as the caller's own, and whatever the
        // text holds after the call is stored back into the RPC.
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
    // The group send is the user send's data plus the transmit flag. roomId is not used on this
    // path, as rpcSend fills in the current classroom.
    QJsonObject data = rpcSend(binary, self, saveType, rpc);
    data.insert(Key::Transmit, transmit);
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::SendGroup, data);
}

int MsgSessionPrivate::sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                                     int saveType, bool transmit)
{
    if (!useArm()) {
        std::string msgIdOut;
        // The engine's message id is dropped, because the caller passes plain bytes and no record
        // that could carry it.
        return engineFor("MsgSession::sendBoardData")
            ->sendGroupPaintMsg(roomId.toStdString(), type, bytesOf(data), binary, msgIdOut, self,
                                static_cast<rtc::MsgGroupSaveType>(saveType), transmit);
    }
    // The record is packed on the calling thread, and the queued function owns its copy of the
    // bytes, so the caller may change or free its data as soon as this returns.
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
    // Zero means only that the publishing has been queued. It happens later on the owner thread,
    // so a failure there cannot show in this result, while the engine path returns the engine's
    // own.
    return 0;
}

void MsgSessionPrivate::relayBoardToEngine(const QByteArray &record)
{
    // Unpacks the same record type that sendBoardData packs, so a field added to one side has to
    // be handled in the other. Neither the engine's result nor the message id is passed on.
    const LumoMqtt::BoardRecord board = LumoMqtt::BoardRecord::fromBytes(record);
    std::string msgIdOut;
    engineFor("MsgSession (board data relayed from the classroom device)")
        ->sendGroupPaintMsg(board.roomId.toStdString(), board.type, bytesOf(board.data), board.binary, msgIdOut,
                            board.self, static_cast<rtc::MsgGroupSaveType>(board.saveType), board.transmit);
}

int MsgSessionPrivate::getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                    QString &msgId, int option, int maxNum)
{
    return withMsgIdText(msgId, [&](std::string &msgIdText) {
        // Board history comes from the engine on both paths. The engine takes maxNum before
        // option, the reverse of this method's own order; both are int, so the compiler would not
        // notice a swap.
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
    // As with the chat history, the device gets the current room and the own user id, and the
    // userId argument plays no part.
    QJsonObject data = historyQuery(currentRoomId(), type, startTime, endTime, maxNum, msgId);
    data.insert(Key::Uuid, ownUserId());
    return askHistory(LumoMqtt::Type::Rpc, LumoMqtt::Action::AskUserHistory, data);
}

int MsgSessionPrivate::getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime,
                                          QString &msgId, int option, int maxNum)
{
    if (!useArm()) {
        return withMsgIdText(msgId, [&](std::string &msgIdText) {
            // The order of maxNum and option is again turned round for the engine.
            return engineFor("MsgSession::getGroupRpcHistory")
                ->getSaveGroupMsg(roomId.toStdString(), type, startTime, endTime, maxNum, option, msgIdText);
        });
    }
    return askHistory(LumoMqtt::Type::Rpc, LumoMqtt::Action::AskGroupHistory,
                         historyQuery(roomId, type, startTime, endTime, maxNum, msgId));
}

int MsgSessionPrivate::deleteUserRpc(int type)
{
    // A user's deletion passes delete type 2 on both paths. The engine request names no room,
    // while the device's carries the current one.
    if (!useArm())
        return engineFor("MsgSession::deleteUserRpc")->deleteSaveMsg(engineRpcDeletion(1, QString(), type, 2));
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::DelUser, rpcDeletion(currentRoomId(), type, 2));
}

int MsgSessionPrivate::deleteGroupRpc(const QString &roomId, int type)
{
    // A group's deletion uses delete type 0 and the caller's roomId on both paths, so it can name
    // a room other than the current classroom.
    if (!useArm())
        return engineFor("MsgSession::deleteGroupRpc")->deleteSaveMsg(engineRpcDeletion(2, roomId, type, 0));
    return publishSignal(LumoMqtt::Type::Rpc, LumoMqtt::Action::DelGroup, rpcDeletion(roomId, type, 0));
}

} // namespace LumoSdk
