#pragma once
// Binding unit of message 320, release 3.2, JW standard.
#include "messages/ZqMsg320.h"

namespace JW320_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("ijw", "ijw", "jw320", true);
ZQ_MSG_UNIT_320(UNIT)
}  // namespace JW320_v32
