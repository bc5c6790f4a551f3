#pragma once
// Binding unit of message 305, release 3.2, WMO standard.
#include "messages/ZqMsg305.h"

namespace WMO305_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo305", false);
ZQ_MSG_UNIT_305(UNIT)
}  // namespace WMO305_v32
