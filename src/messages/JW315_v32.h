#pragma once
// Binding unit of message 315, release 3.2, JW standard.
#include "messages/ZqMsg315.h"

namespace JW315_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw315", true);
ZQ_MSG_UNIT_315(UNIT)
}  // namespace JW315_v32
