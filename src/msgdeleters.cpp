#include "msgdeleters.h"

// Out of line so that the exported class keeps its members in the library.
MsgDeleteRS::MsgDeleteRS() = default;
MsgDeleteRS::MsgDeleteRS(const MsgDeleteRS &) = default;
MsgDeleteRS::MsgDeleteRS(MsgDeleteRS &&) noexcept = default;
MsgDeleteRS &MsgDeleteRS::operator=(const MsgDeleteRS &) = default;
MsgDeleteRS &MsgDeleteRS::operator=(MsgDeleteRS &&) noexcept = default;
MsgDeleteRS::~MsgDeleteRS() = default;
