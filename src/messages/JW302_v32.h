#pragma once
// Binding unit of message 302, release 3.2, JW standard.
#include "messages/ZqMsg302.h"

namespace JW302_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw302", true);
ZQ_MSG_UNIT_302(UNIT)
}  // namespace JW302_v32
