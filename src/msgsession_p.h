#ifndef MSGSESSION_P_H
#define MSGSESSION_P_H

#include "answerledger.h"
#include "msgsession.h"
#include "rtcsipdispatcher.h"

#include <rtc/rtctypes.h>

#include <QByteArray>
#include <QJsonObject>
#include <QLatin1String>
#include <QObject>
#include <QString>

class MqttProtocol;
class QJsonArray;
namespace LumoMqtt {
class EnvelopeData;
class ReceivedMessage;
}

namespace LumoSdk {

// The work of MsgSession. The room, the own user and the transport are read
// from the other sessions at every call; it keeps only the history answers
// the device owes. Engine
// results arrive through the callback bridge (queued, except the paint
// message, which is handled on the engine's thread); broker messages arrive
// from MqttSession on the owner thread. The calls, which take the lesson's
// transport, are in msgsession.cpp; what the engine reports in
// msgsession_engine.cpp; the device path through the broker in
// msgsession_device.cpp.
class MsgSessionPrivate : public QObject
{
    Q_OBJECT
    LUMO_DECLARE_PUBLIC(MsgSession)

public:
    explicit MsgSessionPrivate(MsgSession *q);
    ~MsgSessionPrivate() override;

    int sendChatMsg(Sdk::Msg &msg, bool self, int saveType);
    int sendGroupChatMsg(const QString &groupId, Sdk::Msg &msg, bool self, int saveType);
    int getChatMsgHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, int maxNum,
                          QString &msgId, int option);
    int getGroupMsgHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, int maxNum,
                           QString &msgId, int option);
    int deleteMsgHistory(const MsgDeleteRQ &rq);

    int sendUserRpc(Sdk::Rpc &rpc, bool binary, bool self, int saveType);
    int sendGroupRpc(const QString &roomId, Sdk::Rpc &rpc, bool binary, bool self, int saveType, bool transmit);
    int sendBoardData(const QString &roomId, int type, const QByteArray &data, bool binary, bool self,
                      int saveType, bool transmit);
    int getBoardData(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                     int option, int maxNum);
    int getUserRpcHistory(const QString &userId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                          int option, int maxNum);
    int getGroupRpcHistory(const QString &roomId, int type, quint64 startTime, quint64 endTime, QString &msgId,
                           int option, int maxNum);
    int deleteUserRpc(int type);
    int deleteGroupRpc(const QString &roomId, int type);

    void senMqttCmd(const QString &type, const QString &action, const QByteArray &data);

    // The classroom and the own user of the moment.
    static QString currentRoomId();
    static QString ownUserId();

    MsgSession *const q_ptr;

private Q_SLOTS:
    void onDealChatMsg(const rtc::MsgInfo &msg);
    void onDealGroupChatMsg(const QString &roomId, const rtc::MsgInfo &msg);
    void onDealChatMsgAck(bool result, const QString &err, int type, const QString &userId, const QString &msgId);
    void onDealGroupChatMsgAck(bool result, const QString &err, int type, const QString &roomId,
                               const QString &msgId);
    void onDealChatMsgHistory(const SaveMsgRespond &msg);
    void onDealGroupChatMsgHistory(const SaveMsgRespond &msg);
    void onDealDeleteChatMsgHistory(const MsgDeleteRespond &msg);
    void onDealUserMsgAck(bool result, const QString &error, int type, const QString &roomId, const QString &msgId);
    void onDealGroupMsgAck(bool result, const QString &error, int type, const QString &roomId,
                           const QString &msgId);
    void onDealUserMsgHistory(const SaveMsgRespond &msg);
    void onDealGroupMsgHistory(const SaveMsgRespond &msg);
    void onDealGroupPaintMsg(const QString &roomId, const rtc::MsgInfo &msg);
    void onDealGroupPaintHistory(const SaveMsgRespond &msg);
    void onDealMqttMsg(const QString &topic, const QByteArray &msg);

private:
    // Publishes one envelope from the own user on the own signal topic.
    int publishSignal(QLatin1String type, QLatin1String action, const QJsonObject &data);
    // Publishes a history request, after which one answer of its kind counts.
    int askHistory(QLatin1String type, QLatin1String action, const QJsonObject &data);
    // Whether a history answer of this kind is owed, which it no longer is.
    bool settleHistoryAnswer(const MqttProtocol &header);
    void publishBoard(const QByteArray &record);
    void relayBoardToEngine(const QByteArray &record);
    void parseMqttChat(LumoMqtt::ReceivedMessage &message);
    void parseMqttRpc(LumoMqtt::ReceivedMessage &message);
    void dealMqttCmd(LumoMqtt::ReceivedMessage &message);

    AnswerLedger historyAnswers;
};

} // namespace LumoSdk

#endif
