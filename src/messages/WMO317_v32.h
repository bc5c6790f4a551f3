#pragma once
// Binding unit of message 317, release 3.2, WMO standard.
#include "messages/ZqMsg317.h"

namespace WMO317_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo317", false);
ZQ_MSG_UNIT_317(UNIT)
}  // namespace WMO317_v32
