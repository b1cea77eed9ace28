#include "msgdeleterq.h"

// Out of line so that the exported class keeps its members in the library.
MsgDeleteRQ::MsgDeleteRQ() = default;
MsgDeleteRQ::MsgDeleteRQ(const MsgDeleteRQ &) = default;
MsgDeleteRQ::MsgDeleteRQ(MsgDeleteRQ &&) noexcept = default;
MsgDeleteRQ &MsgDeleteRQ::operator=(const MsgDeleteRQ &) = default;
MsgDeleteRQ &MsgDeleteRQ::operator=(MsgDeleteRQ &&) noexcept = default;
MsgDeleteRQ::~MsgDeleteRQ() = default;
