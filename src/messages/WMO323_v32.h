#pragma once
// Binding unit of message 323, release 3.2, WMO standard.
#include "messages/ZqMsg323.h"

namespace WMO323_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo323", false);
ZQ_MSG_UNIT_323(UNIT)
}  // namespace WMO323_v32
