// Download progress on the main window's status bar.
#include "database/DataModule.h"

// Call before each download: the step only rises, and -1 lets step 0 through as the first report.
void TDM::InitHttpDataHandler(int32_t nStartProgress, int32_t nEndProgress) {
  m_nReceiveStep0To10 = -1;
  m_nProgressAtReceiveStart = nStartProgress;
  m_nProgressAtReceiveEnd = nEndProgress;
}

void TDM::ReceiveHttpDataHandler(void* /*Sender*/, int64_t nTotalLen, int64_t nReadLen, bool& /*bAbort*/) {
  if (nTotalLen <= 0) return;
  int64_t nStep = nReadLen * 10 / nTotalLen;
  if (nStep < 0) nStep = 0;
  if (nStep > 10) nStep = 10;
  // Reports only a new tenth, so at most 11 times per download. With a range of 20 to 60, half the
  // bytes give step 5 and progress 40.
  if (nStep <= m_nReceiveStep0To10) return;
  m_nReceiveStep0To10 = static_cast<int32_t>(nStep);
  if (m_pShell && m_nProgressAtReceiveEnd > 0 && m_nProgressAtReceiveEnd > m_nProgressAtReceiveStart)
    m_pShell->SetStatusProgress(static_cast<int32_t>(
        m_nProgressAtReceiveStart +
        static_cast<int64_t>(m_nProgressAtReceiveEnd - m_nProgressAtReceiveStart) * nStep / 10));
}
