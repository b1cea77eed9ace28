/*
 * Copies records field by field between the engine's types, the device's paint record and the
 * SDK's types. Texts from the engine go through text(), which decodes UTF-8, and those for the
 * engine through toStdString(), which encodes it. The two history conversions share
 * historyHeader() for the leading fields and then convert the messages one by one with
 * msgFromEngine() or rpcFromEngine(). No state is kept between calls.
 */
#include "recordconvert.h"

#include <cstring>

namespace LumoSdk {

namespace {

// The std::string's own length is used, so a zero byte inside the text is decoded too and does not
// end it.
QString text(const std::string &engineText)
{
    return QString::fromStdString(engineText);
}

// For the five bytes 'a', 'b', 0, 'c', 'd', Whole gives all five and UpToZero the first two. Both
// copy the bytes, so the result may outlive content.
QByteArray contentBytes(const std::string &content, RpcBytes mode)
{
    if (mode == RpcBytes::Whole)
        return QByteArray(content.data(), int(content.size()));
    // The content read as a zero-terminated text.
    return QByteArray(content.data(), int(std::strlen(content.c_str())));
}

// Fills the header members shared by both history records.
template <typename History>
History historyHeader(const rtc::SaveMsgRespond &respond)
{
    History history;
    history.code = respond.code;
    history.error = text(respond.error);
    history.msgId = text(respond.msgId);
    history.roomId = text(respond.roomId);
    history.userId = text(respond.userId);
    // The engine's own figure, not the length of the list that the callers fill.
    history.count = respond.count;
    return history;
}

} // namespace

Sdk::Msg msgFromEngine(const rtc::MsgInfo &msg)
{
    Sdk::Msg result;
    result.setSender(text(msg.sender));
    result.setReceiver(text(msg.receiver));
    result.setSenderName(text(msg.senderName));
    result.setId(text(msg.msgId));
    result.setContent(text(msg.content));
    result.setType(msg.type);
    result.setBinary(msg.binary);
    result.setCreateTime(msg.createTime);
    result.setRemoveTime(msg.removeTime);
    return result;
}

Sdk::Rpc rpcFromEngine(const rtc::MsgInfo &msg, RpcBytes mode)
{
    Sdk::Rpc rpc;
    rpc.setReceiver(text(msg.receiver));
    rpc.setSender(text(msg.sender));
    rpc.setType(msg.type);
    // data takes the whole content in either mode; only binary depends on mode, so with a zero
    // byte inside the content data can hold more than binary.
    rpc.setData(text(msg.content));
    rpc.setBinary(contentBytes(msg.content, mode));
    rpc.setId(text(msg.msgId));
    rpc.setTimeStamp(quint64(msg.createTime));
    return rpc;
}

Sdk::Rpc rpcFromPaint(const LumoMqtt::PaintRecord &record)
{
    Sdk::Rpc rpc;
    rpc.setSender(record.sender);
    rpc.setType(record.type);
    // Every byte is decoded, zero bytes included, as for engine messages.
    rpc.setData(QString::fromUtf8(record.data.constData(), record.data.size()));
    rpc.setBinary(record.data);
    rpc.setTimeStamp(quint64(record.timestamp));
    return rpc;
}

ChatMsgHistory chatHistoryFromEngine(const rtc::SaveMsgRespond &respond)
{
    ChatMsgHistory history = historyHeader<ChatMsgHistory>(respond);
    history.msgs.reserve(int(respond.msgs.size()));
    for (const rtc::MsgInfo &msg : respond.msgs)
        history.msgs.append(msgFromEngine(msg));
    return history;
}

RpcMsgHistory rpcHistoryFromEngine(const rtc::SaveMsgRespond &respond)
{
    RpcMsgHistory history = historyHeader<RpcMsgHistory>(respond);
    history.rpcs.reserve(int(respond.msgs.size()));
    for (const rtc::MsgInfo &msg : respond.msgs)
        history.rpcs.append(rpcFromEngine(msg, RpcBytes::UpToZero));
    return history;
}

MsgDeleteRS deleteResultFromEngine(const rtc::MsgDeleteRespond &respond)
{
    MsgDeleteRS result;
    result.code = respond.code;
    result.field2 = text(respond.field2);
    result.field3 = text(respond.field3);
    return result;
}

rtc::MsgDeleteRequest deleteRequestToEngine(const MsgDeleteRQ &request)
{
    rtc::MsgDeleteRequest engineRequest;
    engineRequest.field1 = request.field1.toStdString();
    engineRequest.roomId = request.roomId.toStdString();
    engineRequest.field3 = request.field3.toStdString();
    engineRequest.targetType = request.targetType;
    engineRequest.type = request.type;
    engineRequest.deleteWay = request.deleteWay;
    engineRequest.deleteType = request.deleteType;
    engineRequest.startTime = request.startTime;
    engineRequest.endTime = request.endTime;
    // Fixed at 0 for every request, while the fields above come from the caller.
    engineRequest.field10 = 0;
    return engineRequest;
}

Sdk::User userFromEngine(const rtc::GroupUserInfo &member, bool withLoginId)
{
    Sdk::User user = Sdk::User::fromJson(member.extInfo);
    // Without withLoginId the login id stays as fromJson() left it; with it, the engine's value
    // replaces that one.
    if (withLoginId)
        user.setLoginId(text(member.loginId));
    return user;
}

} // namespace LumoSdk
