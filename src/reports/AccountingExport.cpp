#include "reports/AccountingExport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "components/ZqShellCore.h"
#include "components/ZqWriteFailure.h"
#include "database/DataModule.h"
#include "platform/os/ZqOsFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgress = "Facturen exporteren...";
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

const char* PackageWord(int nPackage) {
  switch (nPackage) {
    case 1: return "AFAS";
    case 2: return "SnelStart";
    default: return "Twinfield";
  }
}

// Fields are never quoted: a ";" or a line break inside a text would split it.
std::string CsvText(std::string_view s) { return RemoveChars(s, ";\r\n"); }

std::string Dmy(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// Cents as euros with two decimals and the user's decimal mark.
std::string Amount(int64_t nCents) { return Format("%.2f", static_cast<double>(nCents) / 100.0); }

struct TInvoiceRow {
  int32_t nMsg = 0;
  int32_t nDate = 0;
  std::string sDebCode, sKplCode, sInvNbr, sDescription;
  int64_t nAmount = 0;
  int32_t nBooking = 0;
};

struct TSettingsCodes {
  std::string sDagboek, sOmzet, sDebiteur;
};

std::vector<TInvoiceRow> SelectInvoices(TDM& Dm, const TReportPeriod& P, const TAccountingExportOptions& O) {
  const std::string sSql = FormatUS(
      "SELECT DISTINCT M.FMSG, H.FDATUM, G.FNAAM, G.FDEB_CODE, G.FKPL_CODE, M.FDC_INV_NBR, M.FDC_TOEGEKEND, "
      "M.FBH_BOEKING_CODE, D.FPER_ISMONTH, D.FPER_ID "
      "FROM MSG_HDR H JOIN MSG_HDR_303 M ON M.FMSG = H.FID JOIN GEMEENTEN G ON G.FCODE = H.FSTAD "
      "JOIN DC D ON D.FID = M.FDC "
      "WHERE H.FRET IS NOT NULL AND H.FDATUM >= %d AND H.FDATUM <= %d AND M.FBH_BOEKING_CODE <= %d "
      "AND M.FDC_TOEGEKEND <> %d ORDER BY M.FMSG",
      P.nBegin, P.nEnd, O.bInclPrevExported ? kReportOpenEnd : 0, O.bSkipZeroAmount ? 0 : kReportOpenEnd);
  struct TRaw {
    TInvoiceRow Row;
    std::string sDebtor;
    bool bIsMonth = false;
    int32_t nPerID = 0;
  };
  std::vector<TRaw> Raw;
  {
    TSqlStatement Q(Dm.dbLocal, sSql);
    while (Q.Step()) {
      TRaw R;
      R.Row.nMsg = Q.ColumnInt(0);
      R.Row.nDate = Q.ColumnInt(1);
      R.sDebtor = Q.ColumnText(2);
      R.Row.sDebCode = CsvText(Q.ColumnText(3));
      R.Row.sKplCode = CsvText(Q.ColumnText(4));
      R.Row.sInvNbr = CsvText(Q.ColumnText(5));
      R.Row.nAmount = Q.ColumnInt64(6);
      R.Row.nBooking = Q.ColumnInt(7);
      R.bIsMonth = Q.ColumnInt(8) != 0;
      R.nPerID = Q.ColumnInt(9);
      Raw.push_back(std::move(R));
    }
  }
  // The period names need their own queries: only after the selection is closed.
  std::vector<TInvoiceRow> Rows;
  Rows.reserve(Raw.size());
  for (TRaw& R : Raw) {
    R.Row.sDescription = CsvText(R.sDebtor + ", " + Dm.PeriodDisplayname_ofID(R.bIsMonth, R.nPerID));
    Rows.push_back(std::move(R.Row));
  }
  return Rows;
}

void AddHeader(std::vector<std::string>& Lines, int nPackage) {
  switch (nPackage) {
    case 1:
      Lines.push_back("Jaar;Periode;Factuurdatum;Vervaldatum;Nummer debiteur;Grootboekrekening;Factuurnummer;"
                      "Omschrijving factuur;Bedrag;");
      Lines.push_back("Jaar van de factuur;Periode van de factuur;Datum van de factuur;Vervaldatum van de factuur;"
                      "Debiteurnummer financieel;Grootboekrekening omzet;Factuurnummer;Omschrijving van de factuur;"
                      "Factuurbedrag;");
      break;
    case 2:
      Lines.push_back("fldDagboek;fldBoekingcode;fldDatum;fldGrootboeknummer;fldDebet;fldCredit;fldOmschrijving;"
                      "fldRelatiecode;fldFactuurnummer;");
      break;
    default:
      Lines.push_back("Code;Valuta;Factuurdatum;Periode;Factuurnummer;VervalDatum;Nummer;Grtboekrek.;Rel/KPL;"
                      "Prj/Activa;Bedrag;debit_credit;Omschrijving;BTWcode;");
      break;
  }
}

std::string Join(std::initializer_list<std::string> Fields) {
  std::string s;
  for (const std::string& f : Fields) {
    s += f;
    s += ';';
  }
  return s;
}

void AddRowLines(std::vector<std::string>& Lines, int nPackage, const TInvoiceRow& R, int nCount,
                 const TSettingsCodes& C, const std::string& sTwinfieldPeriod) {
  const std::string sDate = Dmy(R.nDate);
  if (nPackage == 1) {
    int nYear = 0, nMonth = 0, nDay = 0;
    DecodeDate(R.nDate, nYear, nMonth, nDay);
    Lines.push_back(Join({std::to_string(nYear), std::to_string(nMonth), sDate, Dmy(R.nDate + 14), R.sDebCode,
                          C.sOmzet, R.sInvNbr, R.sDescription, Amount(R.nAmount)}));
  } else if (nPackage == 2) {
    const std::string sBooking = std::to_string(R.nBooking);
    const std::string sPos = R.nAmount > 0 ? Amount(R.nAmount) : "0";
    const std::string sNeg = R.nAmount < 0 ? Amount(-R.nAmount) : "0";
    Lines.push_back(
        Join({C.sDagboek, sBooking, sDate, C.sDebiteur, sPos, sNeg, R.sDescription, R.sDebCode, R.sInvNbr}));
    Lines.push_back(
        Join({C.sDagboek, sBooking, sDate, C.sOmzet, sNeg, sPos, R.sDescription, R.sKplCode, R.sInvNbr}));
  } else {
    const std::string sAmount = Amount(R.nAmount);
    const bool bDebit = R.nAmount >= 0;
    const std::string sNr = std::to_string(nCount);
    Lines.push_back(Join({C.sDagboek, "EUR", sDate, sTwinfieldPeriod, R.sInvNbr, "", sNr, C.sDebiteur, R.sDebCode, "",
                          sAmount, bDebit ? "debit" : "credit", R.sDescription, ""}));
    Lines.push_back(Join({C.sDagboek, "EUR", sDate, sTwinfieldPeriod, R.sInvNbr, "", sNr, C.sOmzet, R.sKplCode, "",
                          sAmount, bDebit ? "credit" : "debit", R.sDescription, "VN"}));
  }
}

using TStamps = std::vector<std::pair<int32_t, int32_t>>;

constexpr const char* kStampsExt = ".stamps";
constexpr const char* kPartExt = ".part";

// "msg=booking" lines; the pairs are what the export's transaction commits.
std::string StampsText(const TStamps& Stamps) {
  std::string s;
  for (const auto& [nMsg, nBooking] : Stamps) s += FormatUS("%d=%d\n", nMsg, nBooking);
  return s;
}

std::optional<TStamps> ParseStamps(const std::string& s) {
  TStamps Stamps;
  size_t nPos = 0;
  while (nPos < s.size()) {
    const size_t nEnd = s.find('\n', nPos);
    if (nEnd == std::string::npos) return std::nullopt;  // a whole file ends with a line end
    int nMsg = 0, nBooking = 0;
    char cEnd = 0;
    if (std::sscanf(s.substr(nPos, nEnd - nPos).c_str(), "%d=%d%c", &nMsg, &nBooking, &cEnd) != 2)
      return std::nullopt;
    Stamps.emplace_back(nMsg, nBooking);
    nPos = nEnd + 1;
  }
  return Stamps;
}

bool StampsCommitted(TDM& Dm, const TStamps& Stamps) {
  for (const auto& [nMsg, nBooking] : Stamps)
    if (Dm.DbGetIntDef(FormatUS("SELECT FBH_BOEKING_CODE FROM MSG_HDR_303 WHERE FMSG = %d", nMsg), 0) != nBooking)
      return false;
  return true;
}

// What became of an export in flight.
struct TFinished {
  bool bMade = false;       // the file F stands with committed numbers
  bool bTakenBack = false;  // its numbers were committed but no file holds them: taken back
  size_t nTakenBack = 0;    // the numbers taken back
};

// The numbers could not be taken back; the export's record stays, so a later export does it.
class ETakeBackFailed : public EZqError {
 public:
  using EZqError::EZqError;
};

// "De 3 facturen die bij deze export een boekingsnummer kregen, zijn niet als geëxporteerd vastgelegd."
std::string TakenBackSentence(size_t nTaken, const char* pWhichExport) {
  if (nTaken == 1)
    return Format("De factuur die bij %s export een boekingsnummer kreeg, is niet als geëxporteerd vastgelegd.",
                  pWhichExport);
  return Format("De %d facturen die bij %s export een boekingsnummer kregen, zijn niet als geëxporteerd vastgelegd.",
                static_cast<int64_t>(nTaken), pWhichExport);
}

// Takes back the numbers of Stamps that are still stored, in one commit; answers how many.
size_t TakeNumbersBack(TDM& Dm, const std::string& sFinal, const TStamps& Stamps, const TAccountingExportStep& OnStep) {
  LogFmt(llError, "Export %s: its file was gone after the commit; its numbers are taken back", sFinal);
  try {
    TSqlTransaction Tx = Dm.StartWriteTransaction();
    size_t nTaken = 0;
    for (const auto& [nMsg, nBooking] : Stamps)
      nTaken += static_cast<size_t>(
          Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FBH_BOEKING_CODE = 0 WHERE FMSG = %d AND FBH_BOEKING_CODE = %d",
                                nMsg, nBooking)));
    if (OnStep) OnStep(TAccountingExportPoint::TakingBack);
    Tx.Commit();
    return nTaken;
  } catch (const std::exception& E) {
    LogFmt(llError, "Numbers of %s not taken back: %s", sFinal, E.what());
    throw ETakeBackFailed(Format("De boekingsnummers van het onderbroken exportbestand '%s' konden niet worden "
                                 "teruggenomen.\r\rExporteer de periode opnieuw; de export neemt ze dan eerst terug.",
                                 fs::path(sFinal).filename().string()));
  }
}

// An export in flight is two files beside its final name F: F.stamps, the booking numbers
// it stamps, written first and removed last, and F.part, the whole file. The numbers are
// committed between the two: F.part then takes the name F. The running export holds a lock
// on F.stamps throughout, so another program never takes its files for a leftover.
// Whatever point a run stopped at, this finishes it: a file whose numbers are committed
// gets its name, one whose numbers are not is removed, and numbers committed for a file
// that is gone are taken back before F.stamps goes, so a stop at any point leaves the
// record for the next export. Raises when a leftover cannot be cleared, as the next export
// could otherwise give its numbers out a second time.
// bCommitted: known by the caller, else read from the database; pKnown: the stamps the
// caller wrote, else read from F.stamps.
TFinished FinishExport(TDM& Dm, const std::string& sFinal, std::optional<bool> bCommitted = std::nullopt,
                       const TStamps* pKnown = nullptr, const TAccountingExportStep& OnStep = {}) {
  const std::string sStamps = sFinal + kStampsExt, sPart = sFinal + kPartExt;
  std::optional<TStamps> Stamps;
  if (pKnown) {
    Stamps = *pKnown;
  } else {
    std::ifstream In(sStamps, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    if (In) Stamps = ParseStamps(Text.str());
    if (!Stamps) LogFmt(llWarning, "Unreadable %s", sStamps);
  }
  const bool bDone = bCommitted ? *bCommitted : Stamps && StampsCommitted(Dm, *Stamps);
  TFinished R;
  std::error_code ec;
  if (fs::exists(sPart, ec)) {
    if (bDone) {
      const int nErr = ZqMoveDurable(sPart, sFinal, false);
      if (nErr != 0) ZqRaiseWriteFailure(sFinal, nErr, "completing an export: " + std::generic_category().message(nErr));
      LogFmt(llInfo, "Export completed: %s", sFinal);
    } else if (!fs::remove(sPart, ec) && ec) {
      ZqRaiseWriteFailure(sFinal, ec.value(), "removing an unfinished export: " + ec.message());
    } else {
      LogFmt(llInfo, "Unfinished export removed: %s", sPart);
    }
  } else if (bDone && Stamps && !fs::exists(sFinal, ec)) {
    R.nTakenBack = TakeNumbersBack(Dm, sFinal, *Stamps, OnStep);
    R.bTakenBack = true;
  }
  // Once its numbers are taken back a record left behind holds nothing committed: the next
  // export removes it before it gives out a number.
  if (!fs::remove(sStamps, ec) && ec) {
    if (!R.bTakenBack) ZqRaiseWriteFailure(sFinal, ec.value(), "removing " + sStamps + ": " + ec.message());
    LogFmt(llWarning, "%s not removed after its numbers were taken back: %s", sStamps, ec.message());
  }
  R.bMade = bDone && fs::is_regular_file(sFinal, ec);
  return R;
}

// Finishes the exports stopped programs left, never one a running export holds, and
// clears the writers' temporary files; answers what became of each, by its file.
std::vector<std::pair<std::string, TFinished>> FinishLeftoverExports(TDM& Dm, const std::string& sReportsDir) {
  ZqRemoveStaleTempFiles(sReportsDir);
  std::vector<std::string> Finals;
  std::error_code ec;
  for (fs::directory_iterator it(sReportsDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string sName = it->path().filename().string();
    if (sName.rfind("Export naar ", 0) == 0 && sName.ends_with(kStampsExt) &&
        it->symlink_status(ec).type() == fs::file_type::regular)
      Finals.push_back(it->path().string().substr(0, it->path().string().size() - std::strlen(kStampsExt)));
  }
  std::sort(Finals.begin(), Finals.end());
  std::vector<std::pair<std::string, TFinished>> Finished;
  for (const std::string& sFinal : Finals) {
    const TZqFileLock Lock = TZqFileLock::TryLock(sFinal + kStampsExt);
    if (!Lock.Held()) continue;  // running, or finished meanwhile
    Finished.emplace_back(sFinal, FinishExport(Dm, sFinal));
  }
  return Finished;
}

// sBase + ".csv" or, when that name or its files in flight exist, sBase + " (2).csv" and
// so on; reserved by writing its F.stamps, which never replaces a file, locked for the
// export from before it has its name.
std::string ReserveExportName(const std::string& sReportsDir, const std::string& sBase, const TStamps& Stamps,
                              TZqFileLock& Lock) {
  for (int n = 1;; ++n) {
    const std::string sFinal =
        ReportFilePath(sReportsDir, sBase + (n == 1 ? std::string() : Format(" (%d)", n)) + ".csv");
    std::error_code ec;
    if (fs::exists(sFinal, ec) || fs::exists(sFinal + kPartExt, ec)) continue;
    ZqWriteAs(sFinal, [&] { Lock = ZqWriteFileNewLocked(sFinal + kStampsExt, StampsText(Stamps), 0600); });
    if (Lock.Held()) return sFinal;
  }
}

// Raised when the numbers read inside the transaction were no longer free at the stamp.
class EStampTaken : public EZqError {
 public:
  EStampTaken()
      : EZqError("Er is geen exportbestand aangemaakt: een ander programma heeft tegelijk facturen uit deze "
                 "periode geëxporteerd.\r\rExporteer de periode opnieuw.",
                 HC_WARNING) {}
};

// Written aside, stamped and committed, then named: a booking number is never in two files
// and never stored without its line. Runs inside the export's write transaction, which it
// commits. Answers the file's path.
std::string SaveAndStamp(TDM& Dm, TSqlTransaction& Tx, const std::string& sReportsDir, const std::string& sBase,
                         const std::string& sContent, size_t nInvoices, const TStamps& Stamps,
                         const TAccountingExportStep& OnStep) {
  TZqFileLock Lock;
  const std::string sFinal = ReserveExportName(sReportsDir, sBase, Stamps, Lock);
  try {
    ZqWriteAs(sFinal, [&] {
      if (!ZqWriteFileNew(sFinal + kPartExt, sContent, 0600))
        throw EZqWriteError(sFinal, EEXIST, sFinal + kPartExt + " exists");
    });
    if (OnStep) OnStep(TAccountingExportPoint::FileWritten);
    // Only a number not given yet is stamped; one taken meanwhile undoes the whole export.
    for (const auto& [nMsg, nBooking] : Stamps)
      if (Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FBH_BOEKING_CODE = %d WHERE FMSG = %d AND FBH_BOEKING_CODE < 1",
                                nBooking, nMsg)) != 1)
        throw EStampTaken();
    Tx.Commit();
  } catch (...) {
    Tx.Rollback();
    // The files in flight go unless their numbers did reach the database (the database
    // answers that); a leftover is cleared by the next export.
    try {
      FinishExport(Dm, sFinal, Stamps.empty() ? std::optional<bool>(false) : std::nullopt);
    } catch (const std::exception& E) {
      LogFmt(llWarning, "Clearing %s failed: %s", sFinal, E.what());
    }
    throw;
  }
  if (OnStep) OnStep(TAccountingExportPoint::Committed);
  const std::string sName = fs::path(sFinal).filename().string();
  const std::string sGone = Format("Er is geen exportbestand aangemaakt: het bestand '%s' was verdwenen voordat het "
                                   "zijn naam kreeg (mogelijk verwijderd door een ander programma).\r\r",
                                   sName);
  TFinished R;
  try {
    R = FinishExport(Dm, sFinal, true, &Stamps, OnStep);
  } catch (const ETakeBackFailed&) {
    // The record stays: the next export takes the numbers back before it selects.
    throw EZqError(sGone + "De facturen hebben hun nieuwe boekingsnummer nog; een volgende export neemt die nummers "
                           "eerst terug. Exporteer de periode opnieuw.");
  } catch (const EZqError& E) {
    throw EZqError(std::string(E.what()) +
                   "\r\rDe boekingsnummers zijn vastgelegd; het exportbestand wordt bij de volgende export alsnog "
                   "aangemaakt.");
  }
  if (R.bTakenBack) {
    std::string sText = sGone;
    if (R.nTakenBack > 0) sText += TakenBackSentence(R.nTakenBack, "deze") + " ";
    // Invoices that had their number before this export keep it: an earlier file holds them.
    if (const size_t nKept = nInvoices - Stamps.size(); nKept == 1)
      sText += "De factuur die al eerder geëxporteerd was, blijft met haar eerdere boekingsnummer als geëxporteerd "
               "vastgelegd. ";
    else if (nKept > 1)
      sText += Format("De %d facturen die al eerder geëxporteerd waren, blijven met hun eerdere boekingsnummer als "
                      "geëxporteerd vastgelegd. ",
                      static_cast<int64_t>(nKept));
    throw EZqError(sText + "Exporteer de periode opnieuw.", HC_WARNING);
  }
  return sFinal;
}

}  // namespace

void RunAccountingExport(TDM& Dm, IReportHost& Host, const TReportInputs& In, const TAccountingExportOptions& O,
                         const TAccountingExportStep& OnStep) {
  std::string sRefused;
  if (!IsActionAllowed(kAccountingExportAction, RIGHTS_WRITE, Dm.Login.m_bAllowWrite.load(), sRefused))
    throw EZqError(sRefused, HC_INFORMATION);
  // An export stopped halfway is finished before any number is handed out again.
  for (const auto& [sFinal, R] : FinishLeftoverExports(Dm, In.sReportsDir)) {
    const std::string sName = fs::path(sFinal).filename().string();
    if (R.bMade)
      Host.ShowMessage(dkInformation, Format("Het eerder onderbroken exportbestand '%s' is afgemaakt.", sName));
    else if (R.nTakenBack > 0)
      Host.ShowMessage(dkWarning, Format("Het eerder onderbroken exportbestand '%s' is niet aangemaakt: het bestand "
                                         "was verdwenen voordat het zijn naam kreeg (mogelijk verwijderd door een "
                                         "ander programma).\r\r",
                                         sName) +
                                      TakenBackSentence(R.nTakenBack, "die"));
  }
  const TReportPeriod P = In.Period;
  if (O.nPackage < 1 || O.nPackage > 3)
    throw EZqError("Kies eerst naar welk boekhoudpakket u wilt exporteren.", HC_INFORMATION);
  TSettingsCodes C;
  Dm.DbGet3StrDef("SELECT FBH_DAGBOEK, FBH_OMZET_GBREK, FBH_DEBITEUR_GBREK FROM SETTINGS", C.sDagboek, C.sOmzet,
                  C.sDebiteur, assAllowNullFields, "", "", "");
  C.sDagboek = CsvText(C.sDagboek);
  C.sOmzet = CsvText(C.sOmzet);
  C.sDebiteur = CsvText(C.sDebiteur);
  if (O.nPackage == 1 && C.sOmzet.empty())
    throw EZqError(Format("Definieer eerst uw %s in het instellingenscherm.", "Grootboek omzetrekening"),
                   HC_INFORMATION);
  if (O.nPackage != 1 && (C.sDagboek.empty() || C.sOmzet.empty() || C.sDebiteur.empty()))
    throw EZqError(Format("Definieer eerst uw %s in het instellingenscherm.", "Dagboek- en Grootboeknummers"),
                   HC_INFORMATION);

  const bool bOpen = P.nBegin < 1 || P.nEnd == kReportOpenEnd;
  int nBeginYear = 0, nBeginMonth = 0, nDay = 0, nEndYear = 0, nEndMonth = 0;
  if (!bOpen) {
    DecodeDate(P.nBegin, nBeginYear, nBeginMonth, nDay);
    DecodeDate(P.nEnd, nEndYear, nEndMonth, nDay);
  }
  if (O.nPackage == 3 && (bOpen || nBeginYear != nEndYear || nBeginMonth != nEndMonth))
    throw EZqError(
        "Voor Twinfield mag een export bestand slechts één (maand)periode bevatten. Selecteer eerst de maand die u "
        "wilt exporteren.",
        HC_INFORMATION);

  const char* szPackage = PackageWord(O.nPackage);
  std::string sAsk;
  if (bOpen) {
    sAsk =
        "U staat op het punt om de facturen ZONDER periodebegin- en/of einddatum te exporteren!\rAanbevolen wordt om "
        "facturen per maand of kwartaal te exporteren.\r\rWeet u zeker dat u door wilt gaan?";
  } else {
    sAsk = Format(
        "U staat op het punt om de facturen uit de periode van %s tot %s (%d dagen) naar %s te exporteren.\r\r"
        "Controleer periode en opties en kies OK om door te gaan...",
        Dmy(P.nBegin), Dmy(P.nEnd), static_cast<int64_t>(P.nEnd) - P.nBegin + 1, szPackage);
  }
  if (!Host.AskOkCancel(P.nBegin >= 1 ? dkConfirmation : dkWarning, sAsk, false)) return;

  // The selection and the numbers are read after the question, under the write lock that
  // the stamps are written under: two workstations never export the same invoices.
  TSqlTransaction Tx = Dm.StartWriteTransaction();
  // A new administration has no booking number yet: the first one is 1.
  int32_t nNext = Dm.DbGetInt("SELECT COALESCE(MAX(FBH_BOEKING_CODE), 0) FROM MSG_HDR_303") + 1;
  const std::vector<TInvoiceRow> Rows = SelectInvoices(Dm, P, O);
  std::vector<std::string> Lines;
  AddHeader(Lines, O.nPackage);

  const std::string sTwinfieldPeriod = FormatUS("%d/%.2d", nBeginYear, nBeginMonth);
  std::vector<std::pair<int32_t, int32_t>> Stamps;
  bool bMissingDebCode = false;
  int nCount = 0;
  for (TInvoiceRow R : Rows) {
    ++nCount;
    if (R.sDebCode.empty()) bMissingDebCode = true;
    if (R.nBooking < 1) {
      R.nBooking = nNext++;
      Stamps.emplace_back(R.nMsg, R.nBooking);
    }
    AddRowLines(Lines, O.nPackage, R, nCount, C, sTwinfieldPeriod);
  }

  const std::string sBase = std::string("Export naar ") + szPackage + " - " + ReportStamp(In.dtNow);
  if (nCount == 0) {
    Tx.Rollback();
    Host.ShowFeedback(kProgress, "Periode bevat geen facturen. Geen exportbestand aangemaakt", 500);
    Host.ShowMessage(dkWarning,
                     "Deze periode bevat geen facturen, er is geen exportbestand aangemaakt.\r\rMogelijk zijn de "
                     "facturen voor deze periode al eerder geexporteerd. Pas zonodig de periode of de opties aan en "
                     "exporteer opnieuw.\r\rDe periode geldt voor de verzenddatum van de facturen, niet voor de "
                     "periode waarover gedeclareerd is; alleen beantwoorde facturen tellen mee.");
    return;
  }
  std::string sContent = kUtf8Bom;
  for (const std::string& s : Lines) sContent += s + "\n";
  Log(llInfo, "Saving: " + ReportFilePath(In.sReportsDir, sBase + ".csv"));
  const std::string sFileName =
      fs::path(SaveAndStamp(Dm, Tx, In.sReportsDir, sBase, sContent, static_cast<size_t>(nCount), Stamps, OnStep))
          .filename()
          .string();
  const std::string sInvoices = nCount == 1 ? "1 factuur" : Format("%d facturen", nCount);
  Host.ShowFeedback(kProgress, "Exportbestand is aangemaakt (bevat " + sInvoices + ")", 100);

  const std::string sCreated = Format(
      "Exportbestand '%s' is aangemaakt en opgeslagen in de Tovenlark/Reports map (bevat %s).", sFileName, sInvoices);
  if (bMissingDebCode) {
    Host.ShowMessage(dkWarning, sCreated +
                                    " Je kan deze map openen via een dubbelklik in de statusregel onderaan het "
                                    "hoofdscherm.\r\rLET OP: De export bevat debiteuren zonder debiteurcode. "
                                    "Definieer deze in het debiteurenscherm en exporteer deze periode opnieuw of "
                                    "voeg ze handmatig toe in het exportbestand.");
  } else {
    Host.ShowMessage(dkInformation, sCreated + "\r\r" + ReportTexts::kTip);
  }
}
