#pragma once
// Binding unit of message 323, release 3.2, JW standard.
#include "messages/ZqMsg323.h"

namespace JW323_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw323", true);
ZQ_MSG_UNIT_323(UNIT)
}  // namespace JW323_v32
