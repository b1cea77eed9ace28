#ifndef CHATMSGHISTORY_H
#define CHATMSGHISTORY_H

#include "lumosdk_global.h"
#include "sdkmsg.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Result of a chat history query, in the order the messages were delivered.
// `count` is the count reported with the result, not the size of `msgs`.
class LUMOSDK_EXPORT ChatMsgHistory
{
public:
    ChatMsgHistory();
    ChatMsgHistory(const ChatMsgHistory &);
    ChatMsgHistory(ChatMsgHistory &&) noexcept;
    ChatMsgHistory &operator=(const ChatMsgHistory &);
    ChatMsgHistory &operator=(ChatMsgHistory &&) noexcept;
    ~ChatMsgHistory();

    int code = 0;
    QString error;
    QString msgId;
    QString roomId;
    QString userId;
    int count = 0;
    QList<Sdk::Msg> msgs;
};

Q_DECLARE_METATYPE(ChatMsgHistory)

#endif
