/*
 * Clamps progress to 0..100 before display, so 130 shows as 100.
 */
#include "shell/ShellDmServices.h"

#include <algorithm>

void TShellDmServices::SetStatusProgress(int32_t nValue) {
  m_Main.SetProgress(std::clamp<int32_t>(nValue, 0, 100));
  m_Main.ProcessEvents();
}
