#pragma once
// Binding unit of message 307, release 3.2, JW standard.
#include "messages/ZqMsg307.h"

namespace JW307_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw307", true);
ZQ_MSG_UNIT_307(UNIT)
}  // namespace JW307_v32
