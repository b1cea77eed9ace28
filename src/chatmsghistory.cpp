#include "chatmsghistory.h"

// Out of line so that the exported class keeps its members in the library.
ChatMsgHistory::ChatMsgHistory() = default;
ChatMsgHistory::ChatMsgHistory(const ChatMsgHistory &) = default;
ChatMsgHistory::ChatMsgHistory(ChatMsgHistory &&) noexcept = default;
ChatMsgHistory &ChatMsgHistory::operator=(const ChatMsgHistory &) = default;
ChatMsgHistory &ChatMsgHistory::operator=(ChatMsgHistory &&) noexcept = default;
ChatMsgHistory::~ChatMsgHistory() = default;
