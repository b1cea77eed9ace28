#include "chatmsghistory.h"

#include <QDebug>

// Out of line so that the exported class keeps its members in the library.
ChatMsgHistory::ChatMsgHistory() = default;
ChatMsgHistory::ChatMsgHistory(const ChatMsgHistory &) = default;
ChatMsgHistory::ChatMsgHistory(ChatMsgHistory &&) noexcept = default;
ChatMsgHistory &ChatMsgHistory::operator=(const ChatMsgHistory &) = default;
ChatMsgHistory &ChatMsgHistory::operator=(ChatMsgHistory &&) noexcept = default;
ChatMsgHistory::~ChatMsgHistory() = default;

QDebug operator<<(QDebug debug, const ChatMsgHistory &history)
{
    const QDebugStateSaver saver(debug);
    debug.nospace() << "ChatMsgHistory(code " << history.code;
    if (!history.error.isEmpty())
        debug << ", error " << history.error;
    debug << ", room " << history.roomId << ", user " << history.userId << ", cursor " << history.msgId
          << ", count " << history.count << ", [";
    // Listed by hand: Qt 5 and Qt 6 write a list differently.
    for (int i = 0; i < history.msgs.size(); ++i)
        debug << (i ? ", " : "") << history.msgs.at(i);
    debug << "])";
    return debug;
}
