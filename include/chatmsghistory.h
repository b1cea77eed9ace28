#ifndef CHATMSGHISTORY_H
#define CHATMSGHISTORY_H

#include "lumosdk_global.h"
#include "sdkmsg.h"

#include <QList>
#include <QMetaType>
#include <QString>

QT_FORWARD_DECLARE_CLASS(QDebug)

/**
 * Result of a chat history query, in the order the entries were delivered.
 * Delivered by MsgSession::chatMsgHistory() and MsgSession::groupChatMsgHistory(). The members are read and written directly.
 */
class LUMOSDK_EXPORT ChatMsgHistory
{
public:
    /** Empty texts and list, code and count 0. */
    ChatMsgHistory();
    ///@{
    /** Copies or moves member by member; a moved-from history has an empty list. */
    ChatMsgHistory(const ChatMsgHistory &);
    ChatMsgHistory(ChatMsgHistory &&) noexcept;
    ChatMsgHistory &operator=(const ChatMsgHistory &);
    ChatMsgHistory &operator=(ChatMsgHistory &&) noexcept;
    ///@}
    ~ChatMsgHistory();

    int code = 0;        ///< result code of the query, the engine's or the device's (0: success)
    QString error;       ///< error text
    QString msgId;       ///< paging cursor reported with the result
    QString roomId;      ///< room or group the history belongs to
    QString userId;      ///< user the history belongs to
    int count = 0;       ///< count reported with the result, not the size of @c msgs
    QList<Sdk::Msg> msgs; ///< the entries, in the order delivered
};

/** Writes the result to a debug stream: code, error, owner, cursor, count and the entries. */
LUMOSDK_EXPORT QDebug operator<<(QDebug debug, const ChatMsgHistory &history);

Q_DECLARE_METATYPE(ChatMsgHistory)

#endif
