#pragma once
// Binding unit of message 315, release 3.2, WMO standard.
#include "messages/ZqMsg315.h"

namespace WMO315_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo315", false);
ZQ_MSG_UNIT_315(UNIT)
}  // namespace WMO315_v32
