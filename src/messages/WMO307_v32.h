#pragma once
// Binding unit of message 307, release 3.2, WMO standard.
#include "messages/ZqMsg307.h"

namespace WMO307_v32 {
inline constexpr TZqMsgUnit UNIT = ZQ_MSG_UNIT("iwmo", "iwmo", "wmo307", false);
ZQ_MSG_UNIT_307(UNIT)
}  // namespace WMO307_v32
