/*
 * Collects the chat messages that MsgSession announces and serves them as a flat, read-only list
 * to Qt views. The constructor connects both message signals to append, which adds one row per
 * message in order of arrival; data finds the row and lets value pick the field for a role. Rows
 * stay until clear() drops them all together.
 */
#include "chatmodel.h"
#include "chatmodel_p.h"

#include "msgsession.h"

#include <QDateTime>

namespace LumoSdk {

ChatModelPrivate::ChatModelPrivate(ChatModel *q)
    : q_ptr(q)
{
}

void ChatModelPrivate::append(const Sdk::Msg &msg, const QString &roomId, bool isPrivate)
{
    ChatModel *q = q_func();
    // The new row's index equals the current size, so with three rows held it is announced as row
    // 3. The announcement has to come before the append and endInsertRows after it, or attached
    // views lose track of the rows.
    q->beginInsertRows(QModelIndex(), rows.size(), rows.size());
    rows.append(Entry{msg, roomId, isPrivate});
    q->endInsertRows();
}

QVariant ChatModelPrivate::value(const Entry &entry, int role)
{
    const Sdk::Msg &msg = entry.msg;
    switch (role) {
    case Qt::DisplayRole:
    case ChatModel::TextRole:
        return msg.content();
    case ChatModel::TimeRole:
        return QDateTime::fromMSecsSinceEpoch(msg.createTime());
    case ChatModel::SenderRole:
        return msg.sender();
    case ChatModel::SenderNameRole:
        return msg.senderName();
    case ChatModel::PrivateRole:
        return entry.isPrivate;
    case ChatModel::ReceiverRole:
        return msg.receiver();
    case ChatModel::RoomIdRole:
        return entry.roomId;
    case ChatModel::MessageIdRole:
        return msg.id();
    case ChatModel::ChatTypeRole:
        return msg.type();
    case ChatModel::MessageRole:
        return QVariant::fromValue(msg);
    default:
        return QVariant();
    }
}

ChatModel::ChatModel(QObject *parent)
    : QAbstractListModel(parent)
    , d_ptr(new ChatModelPrivate(this))
{
    ChatModelPrivate *d = d_ptr.get();
    MsgSession *session = MsgSession::getInstance();
    // With this as context object, Qt drops the connection when the model is destroyed; otherwise
    // the lambda would go on using a dangling d.
    connect(session, &MsgSession::roomChatMsg, this,
            [d](const QString &roomId, const Sdk::Msg &msg) { d->append(msg, roomId, false); });
    connect(session, &MsgSession::chatMsg, this, [d](const Sdk::Msg &msg) { d->append(msg, QString(), true); });
}

ChatModel::~ChatModel() = default;

int ChatModel::rowCount(const QModelIndex &parent) const
{
    Q_D(const ChatModel);
    // A valid parent is a row, and rows have no children; returning the size there would make tree
    // views nest the list in itself.
    return parent.isValid() ? 0 : d->rows.size();
}

QVariant ChatModel::data(const QModelIndex &index, int role) const
{
    Q_D(const ChatModel);
    // Refuses foreign, stale and out-of-range indexes, which keeps the at() below within bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return ChatModelPrivate::value(d->rows.at(index.row()), role);
}

QHash<int, QByteArray> ChatModel::roleNames() const
{
    // Replaces the base class's role names rather than adding to them, which is why "display" is
    // listed again.
    return {
        {Qt::DisplayRole, "display"},
        {TimeRole, "time"},
        {SenderRole, "sender"},
        {SenderNameRole, "senderName"},
        {TextRole, "text"},
        {PrivateRole, "isPrivate"},
        {ReceiverRole, "receiver"},
        {RoomIdRole, "roomId"},
        {MessageIdRole, "messageId"},
        {ChatTypeRole, "chatType"},
        {MessageRole, "message"},
    };
}

void ChatModel::clear()
{
    Q_D(ChatModel);
    // With no rows the last index would be -1, which is not a range beginRemoveRows accepts.
    if (d->rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, d->rows.size() - 1);
    d->rows.clear();
    endRemoveRows();
}

} // namespace LumoSdk
