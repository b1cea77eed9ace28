#ifndef CHATMODEL_H
#define CHATMODEL_H

#include "lumosdk_global.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

namespace LumoSdk {

class ChatModelPrivate;

/**
 * The chat of the current room and the private chat of the local user as a
 * list model, for a Qt Widgets view or a QML ListView: one row per message,
 * in arrival order, new messages appended (rowsInserted()).
 *
 * Rows come from MsgSession::roomChatMsg() (chat of LoginSession::roomId())
 * and MsgSession::chatMsg() (private chat) from the model's creation on; chat
 * of other groups (MsgSession::groupChatMsg()) is not shown. Messages stay
 * until clear(), also when the local user changes rooms.
 *
 * Qt::DisplayRole gives the message text; the roles of Role give each field,
 * under the names roleNames() lists for QML delegates.
 *
 * @thread Create and use the model on the thread that owns the sessions.
 */
class LUMOSDK_EXPORT ChatModel : public QAbstractListModel
{
    Q_OBJECT

public:
    /** The data roles; the name in parentheses is the role's name in QML. */
    enum Role {
        TimeRole = Qt::UserRole + 1, ///< creation time (@c time), a QDateTime from Sdk::Msg::createTime() taken as milliseconds since the epoch
        SenderRole,                  ///< the sender's user id (@c sender), a QString
        SenderNameRole,              ///< the sender's display name (@c senderName), a QString
        TextRole,                    ///< the message text (@c text), a QString
        PrivateRole,                 ///< a private message rather than room chat (@c isPrivate), a bool
        ReceiverRole,                ///< the receiver's user id of a private message (@c receiver), a QString
        RoomIdRole,                  ///< the room of room chat, empty for a private message (@c roomId), a QString
        MessageIdRole,               ///< the message id (@c messageId), a QString
        ChatTypeRole,                ///< the chat type (@c chatType), an int (rtc::ChatType)
        MessageRole                  ///< the whole record (@c message), a Sdk::Msg
    };
    Q_ENUM(Role)

    /**
     * An empty model that takes in the chat arriving from now on.
     * @param parent the model's parent object.
     */
    explicit ChatModel(QObject *parent = nullptr);
    /** Disconnects from MsgSession. */
    ~ChatModel() override;

    /** The number of messages; 0 for any valid @p parent (the model is a flat list). */
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    /** The value of @p role for the message in row @p index; an invalid QVariant for an unknown role or row. */
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    /** The roles of Role by their QML names, and Qt's display role. */
    QHash<int, QByteArray> roleNames() const override;

    /** Removes every message (rowsRemoved(), not a reset). */
    Q_INVOKABLE void clear();

private:
    Q_DISABLE_COPY(ChatModel)
    LUMO_DECLARE_PRIVATE(LumoSdk::ChatModelPrivate)

    std::unique_ptr<ChatModelPrivate> d_ptr;
};

} // namespace LumoSdk

#endif
