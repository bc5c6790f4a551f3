#pragma once
// Binding unit of message 317, release 3.2, JW standard.
#include "messages/ZqMsg317.h"

namespace JW317_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw317", true);
ZQ_MSG_UNIT_317(UNIT)
}  // namespace JW317_v32
