#ifndef CHATMODEL_P_H
#define CHATMODEL_P_H

#include "chatmodel.h"
#include "sdkmsg.h"

#include <QString>
#include <QVector>

namespace LumoSdk {

// The rows of ChatModel: each message with where it was said.
class ChatModelPrivate
{
    LUMO_DECLARE_PUBLIC(LumoSdk::ChatModel)

public:
    struct Entry
    {
        Sdk::Msg msg;
        QString roomId; // empty for a private message
        bool isPrivate;
    };

    explicit ChatModelPrivate(ChatModel *q);

    void append(const Sdk::Msg &msg, const QString &roomId, bool isPrivate);
    static QVariant value(const Entry &entry, int role);

    ChatModel *const q_ptr;
    QVector<Entry> rows;
};

} // namespace LumoSdk

#endif
