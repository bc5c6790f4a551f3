#pragma once
// Binding unit of message 320, release 3.2, WMO standard.
#include "messages/ZqMsg320.h"

namespace WMO320_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo320", false);
ZQ_MSG_UNIT_320(UNIT)
}  // namespace WMO320_v32
