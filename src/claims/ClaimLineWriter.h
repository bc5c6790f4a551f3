#pragma once
// One claim line of a claim message being declared: a debit for the volume to
// claim or a credit that cancels an earlier debit, stored in MSG_PROD_303_LINE
// (the 323 document is written from the stored lines afterwards). Runs inside
// the declaration's transaction.
#include <cstdint>
#include <string>

#include "components/ZqCents.h"

class TDM;
class TPrestatie;

// Line references for one declaration, drawn from key generator 7 in blocks
// inside the declaration's transaction; what is left is given back, so the
// references are the ones single draws would have given.
class TLineRefPool {
 public:
  explicit TLineRefPool(TDM& Dm) : m_Dm(Dm) {}
  int32_t Take();
  // Gives back the references reserved and not taken.
  void ReturnUnused();

 private:
  TDM& m_Dm;
  int32_t m_nNext = 0, m_nLast = -1;
};

// The running state of one declaration, filled by the declare routine.
struct TDeclareRowContext {
  bool bUseVAT = false;
  std::string Remarks;
  int32_t ProdID = 0;
  int32_t PeriodID = 0;
  // The part of the claim period that the line's active periods cover, first to last.
  int32_t SliceStart = 0, SliceStop = 0;
  int32_t HoursFirst = 0, HoursLast = 0;
  const TPrestatie* Line = nullptr;
  // Sum of the totals written so far, credits negative.
  int64_t AllSum = 0;
  bool SendMsg = false;
  int32_t Fin = 0;
  int32_t MsgID = 0;
  // The trajectory's allocation period (0 when unknown, open end 2147483647).
  int32_t TwsStart = 0, TwsEnd = 0;
  // nullptr: every reference is drawn on its own.
  TLineRefPool* LineRefs = nullptr;
};

// The 21% VAT share of a VAT-inclusive total, rounded half away from zero, in
// whole cents; negative for a credit.
int64_t VatOfTotal_ct(int64_t nTotal_ct);

// A credit is a line with nTotal_ct < 0 and must name the debit it cancels in
// nPrevRef. Raises (and the declaration rolls back) for a credit without
// reference, hours outside the allocation and an unknown financing.
void WriteDcLine(TDM& Dm, TDeclareRowContext& Context, int32_t nEenheid, int64_t nVol, int64_t nTarief_ct,
                 int64_t nTotal_ct, int32_t nPrevRef, double rVol);
