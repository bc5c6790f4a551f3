#pragma once
// Binding unit of message 302, release 3.2, WMO standard.
#include "messages/ZqMsg302.h"

namespace WMO302_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo302", false);
ZQ_MSG_UNIT_302(UNIT)
}  // namespace WMO302_v32
