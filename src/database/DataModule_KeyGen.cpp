// Keys from the KEYGEN table and the numbers users see (invoices, claims, debtors).
#include <chrono>
#include <optional>
#include <thread>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "platform/crypto/ZqRandom.h"

namespace {

constexpr int kKeyGenTries = 99;

int CurrentYear() {
  int y, m, d;
  DecodeDate(ZqToday(), y, m, d);
  return y;
}

}  // namespace

int32_t TDM::KeyGen(int32_t nGenCode) {
  const int64_t nBusyCode = static_cast<int64_t>(ZqRandomBelow(2000111000)) + 1;
  for (int nTry = 0; nTry < kKeyGenTries; ++nTry) {
    // Taking, reading and releasing run in one transaction (or inside the
    // caller's), so a crash at any point can never leave the busy code behind.
    const bool bOwnTx = !dbLocal.InTransaction();
    std::optional<TSqlTransaction> Tx;
    // Another program holding the write lock past the busy wait of the statement raises
    // the busy text at once: trying again would wait that long once more for every try.
    if (bOwnTx) Tx.emplace(StartTransaction());
    // Bound values keep the statements' texts fixed, so they are prepared once.
    const std::string sGen = std::to_string(nGenCode);
    DbExecSQL("UPDATE KEYGEN SET FNEW_KEY = FNEW_KEY + 1, FBUSYCODE = :P1 WHERE FGEN = :P2 AND FBUSYCODE = 0",
              {std::to_string(nBusyCode), sGen});
    int64_t nKey = 0, nFound = 0;
    {
      TSqlStatement Q(dbLocal, "SELECT FNEW_KEY, FBUSYCODE FROM KEYGEN WHERE FGEN = ?");
      Q.BindInt(1, nGenCode);
      if (Q.Step()) {
        nKey = Q.ColumnInt64(Q.ColumnIndex("FNEW_KEY"));
        nFound = Q.ColumnInt64(Q.ColumnIndex("FBUSYCODE"));
      }
    }
    if (nFound == nBusyCode) {
      DbExecSQL("UPDATE KEYGEN SET FBUSYCODE = 0 WHERE FGEN = :P1", {sGen});
      if (Tx) Tx->Commit();
      return static_cast<int32_t>(nKey);
    }
    // The generator itself is held: a short wait, then the next try.
    Tx.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw EZqError(SafeFormatUS("KeyGen(%d) failed! Generator locked by other process!", nGenCode));
}

int32_t GetNewMsgID() { return DM->KeyGen(2); }
int32_t GetNewContractID() { return DM->KeyGen(4); }
int32_t GetNewDcID() { return DM->KeyGen(5); }
int32_t GetNewActProdPeriodID() { return DM->KeyGen(6); }
int32_t GetNewLineRef() { return DM->KeyGen(7); }

std::string FormatInvoiceNumber(int32_t nNr, const std::string& sFmt) {
  static const std::string kInvalid = "Ongeldig formaat!";
  // The year first, as plain text.
  std::string sText;
  const std::string sYear = std::to_string(CurrentYear());
  for (size_t i = 0; i < sFmt.size();) {
    if (sFmt.compare(i, 6, "<JAAR>") == 0) {
      sText += sYear;
      i += 6;
    } else {
      sText += sFmt[i++];
    }
  }
  // Then the number tags; the text itself is never handed to a formatter.
  std::string sResult;
  bool bNumberPlaced = false;
  for (size_t i = 0; i < sText.size();) {
    if (sText[i] == '%') return kInvalid;  // a specifier of the user's own
    if (i + 6 <= sText.size() && sText.compare(i, 4, "<NR=") == 0 && sText[i + 4] >= '1' && sText[i + 4] <= '9' &&
        sText[i + 5] == '>') {
      if (bNumberPlaced) return kInvalid;  // a second number has nothing to take
      const int nDigits = sText[i + 4] - '0';
      std::string sNr = std::to_string(nNr < 0 ? -static_cast<int64_t>(nNr) : static_cast<int64_t>(nNr));
      if (static_cast<int>(sNr.size()) < nDigits) sNr.insert(0, static_cast<size_t>(nDigits) - sNr.size(), '0');
      if (nNr < 0) sNr.insert(0, 1, '-');
      sResult += sNr;
      bNumberPlaced = true;
      i += 6;
    } else {
      sResult += sText[i++];
    }
  }
  return sResult;
}

std::string TDM::GetNextInvoiceNumberStr() {
  const int32_t nNr = DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS");
  DbExecSQL("UPDATE SETTINGS SET FINV_NEXT_NR = FINV_NEXT_NR + 1");
  return FormatInvoiceNumber(nNr, DbGetStr("SELECT FINV_FMT FROM SETTINGS"));
}

std::string TDM::GetNextDeclarationNumberStr() {
  const int32_t n = DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS");
  const int32_t m = CurrentYear() * 100000 + 1;
  const int32_t nTaken = n > m ? n : m;
  DbExecSQL(FormatUS("UPDATE SETTINGS SET FDC_NEXT_YNR = %d", static_cast<int64_t>(nTaken) + 1));
  return FormatUS("DC%d", nTaken);
}

bool TDM::IsNextInvoiceNumberFree(int32_t nCheckThisNumberOrUseFromDBWhenZero) {
  const int32_t nNr = nCheckThisNumberOrUseFromDBWhenZero > 0 ? nCheckThisNumberOrUseFromDBWhenZero
                                                              : DbGetInt("SELECT FINV_NEXT_NR FROM SETTINGS");
  const std::string sNr = FormatInvoiceNumber(nNr, DbGetStr("SELECT FINV_FMT FROM SETTINGS"));
  return DbGetIntFmt("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FIS_INVOICE = 1 AND FDC_INV_NBR = :P1", {sNr}) == 0;
}

bool TDM::IsNextDeclarationNumberFree(int32_t nCheckThisYearNbrOrUseFromDBWhenZero) {
  int32_t nNr = nCheckThisYearNbrOrUseFromDBWhenZero;
  if (nNr <= 0) {
    const int32_t n = DbGetInt("SELECT FDC_NEXT_YNR FROM SETTINGS");
    const int32_t m = CurrentYear() * 100000 + 1;
    nNr = n > m ? n : m;
  }
  return DbGetIntFmt("SELECT COUNT(*) FROM MSG_HDR_303 WHERE FIS_INVOICE = 0 AND FDC_INV_NBR = :P1",
                     {FormatUS("DC%d", nNr)}) == 0;
}

int32_t TDM::GetNextDebiteurNr() {
  const int32_t nMax = DbGetInt("SELECT MAX(FDEBITEURNR) FROM CLIENTEN");
  return (nMax > 999 ? nMax : 999) + 1;
}
