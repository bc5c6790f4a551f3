#pragma once
// Binding unit of message 305, release 3.2, JW standard.
#include "messages/ZqMsg305.h"

namespace JW305_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw305", true);
ZQ_MSG_UNIT_305(UNIT)
}  // namespace JW305_v32
