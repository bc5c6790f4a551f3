/*
 * Turns an exported hour sheet into the time registration of the months it covers. Mextra_Import
 * first aligns the link periods with PRODUCTEN, then reads the rows and lets ResolveLine find
 * client and trajectory, storing what it learns. A line left without a trajectory stops the import
 * before hours are touched. Otherwise Mextra_ImportHours merges the lines, writes them per
 * trajectory and day through SetUrenChk, and then clears the hours of trajectories the sheet does
 * not name. Row faults collect in slErr for the report, and the flags passed by reference keep the
 * outcome even when an exception ends the work.
 */
#include "claims/MextraImport.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <set>

#include "claims/Hours.h"
#include "claims/ImportReport.h"
#include "claims/ImportSteps.h"
#include "claims/WorkbookCellReaders.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Units.h"
#include "platform/workbook/ZqXlsReader.h"

namespace fs = std::filesystem;

namespace {

std::string IntStr(int32_t n) { return FormatUS("%d", n); }

std::string DayStr(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// The link of a combination whose period holds the day.
struct TLink {
  // Without a match client and trajectory stay -1, the same value a NULL column gets, so bFound
  // has to be tested first. Client 0 is a real value: it marks an internal combination.
  bool bFound = false;
  int32_t nBsn = -1, nProd = -1, nStart = 0, nStop = 0;
};

// A row without a period, NULL or 0 to 0, cannot hold a real day and is left to OpenRow. If
// several periods hold the day, the lowest FID wins.
TLink DatedLink(TDM& Dm, const TMxData& L) {
  TLink Link;
  TSqlStatement q(Dm.dbLocal,
                  "SELECT FBSN, FPROD, FSTART, FSTOP FROM MEXTRA_LINKS WHERE FSTART <= :P1 AND FSTOP >= :P1 AND "
                  "UPPER(FDEELNEMER) = UPPER(:P2) AND UPPER(FDOOR) = UPPER(:P3) AND UPPER(FACTIE) = UPPER(:P4) "
                  "ORDER BY FID LIMIT 1");
  q.BindInt(1, L.m_nDatum);
  q.BindText(2, L.m_sDeelnemer);
  q.BindText(3, L.m_sDoor);
  q.BindText(4, L.m_sActie);
  if (q.Step()) {
    Link.bFound = true;
    Link.nBsn = q.IsNull(0) ? -1 : q.ColumnInt(0);
    Link.nProd = q.IsNull(1) ? -1 : q.ColumnInt(1);
    Link.nStart = q.IsNull(2) ? 0 : q.ColumnInt(2);
    Link.nStop = q.IsNull(3) ? 0 : q.ColumnInt(3);
  }
  return Link;
}

// The open row of the combination: its key and client (-1 for none or NULL); 0 when none.
int32_t OpenRow(TDM& Dm, const TMxData& L, int32_t& nBsn) {
  // Set before the query, so the caller gets -1 also when there is no row. A NULL in FPROD is what
  // makes a row open; it may still have a client.
  nBsn = -1;
  TSqlStatement q(Dm.dbLocal,
                  "SELECT FID, FBSN FROM MEXTRA_LINKS WHERE FPROD IS NULL AND UPPER(FDEELNEMER) = UPPER(:P1) AND "
                  "UPPER(FDOOR) = UPPER(:P2) AND UPPER(FACTIE) = UPPER(:P3) ORDER BY FID LIMIT 1");
  q.BindText(1, L.m_sDeelnemer);
  q.BindText(2, L.m_sDoor);
  q.BindText(3, L.m_sActie);
  if (!q.Step()) return 0;
  nBsn = q.IsNull(1) ? -1 : q.ColumnInt(1);
  return q.ColumnInt(0);
}

// Falls back on what other links of the same participant know. MAX gives one row even when nothing
// matches, with NULL in it, hence the IsNull test. It also ranks a real client above the 0 of an
// internal row; if 0 is all there is, ResolveLine treats it as no client.
int32_t ParticipantClient(TDM& Dm, const std::string& sDeelnemer) {
  TSqlStatement q(Dm.dbLocal, "SELECT MAX(FBSN) FROM MEXTRA_LINKS WHERE UPPER(FDEELNEMER) = UPPER(:P1)");
  q.BindText(1, sDeelnemer);
  if (q.Step() && !q.IsNull(0)) return q.ColumnInt(0);
  return -1;
}

// The client's active trajectory whose allocation holds the day, by allocation number
// first and by product code second.
bool FindTrajectory(TDM& Dm, int32_t nBsn, const std::string& sActie, int32_t nDate, int32_t& nProd,
                    int32_t& nStart, int32_t& nStop) {
  // The first word is the search key: "12345 abc" gives "12345". Without a space find returns npos
  // and the whole text is kept.
  const std::string sFirst = sActie.substr(0, sActie.find(' '));
  int32_t nTwsNr = 0;
  // At most nine digits, because 999999999 still fits in an int32_t while ten digits could make
  // std::stoi throw. Anything else leaves nTwsNr at 0, which skips the search by number.
  if (!sFirst.empty() && sFirst.find_first_not_of("0123456789") == std::string::npos && sFirst.size() <= 9)
    nTwsNr = std::stoi(sFirst);
  // Both searches share the client, active and period conditions; Bind fills :P3 for the one that
  // differs. The outputs are written only on a hit.
  auto Try = [&](const char* sWhere, auto Bind) {
    TSqlStatement q(Dm.dbLocal, std::string("SELECT FID, FTWS_INGANGSDATUM, FTWS_EINDDATUM FROM PRODUCTEN WHERE "
                                            "FAAN = 1 AND FBSN = :P1 AND FTWS_INGANGSDATUM <= :P2 AND "
                                            "FTWS_EINDDATUM >= :P2 AND ") +
                                    sWhere + " ORDER BY FID LIMIT 1");
    q.BindInt(1, nBsn);
    q.BindInt(2, nDate);
    Bind(q);
    if (!q.Step()) return false;
    nProd = q.ColumnInt(0);
    nStart = q.ColumnInt(1);
    nStop = q.ColumnInt(2);
    return true;
  };
  if (nTwsNr > 0 && Try("FTWS_NR = :P3", [&](TSqlStatement& q) { q.BindInt(3, nTwsNr); })) return true;
  return Try("UPPER(FCODE) = :P3", [&](TSqlStatement& q) { q.BindText(3, UpperAscii(sFirst)); });
}

// Leaves out FPROD and the period, so the row waits for a trajectory. An unknown client is left
// out too instead of stored as -1, because the link editor looks for such a row with FBSN IS NULL.
void InsertOpenRow(TDM& Dm, const TMxData& L, int32_t nBsn) {
  if (nBsn > 0) {
    Dm.DbExecSQL("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN) VALUES (:P1, :P2, :P3, :P4)",
                 {L.m_sDeelnemer, L.m_sDoor, L.m_sActie, IntStr(nBsn)});
  } else {
    Dm.DbExecSQL("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE) VALUES (:P1, :P2, :P3)",
                 {L.m_sDeelnemer, L.m_sDoor, L.m_sActie});
  }
}

// Resolves one line through the links, learning what it can. False: an internal line to drop.
bool ResolveLine(TDM& Dm, TMxData& L) {
  // The sources go from most to least certain: a link for this very day, an internal mark, the
  // client of the open row, then the client of another link of the participant. Learning starts
  // only when the dated link fails, so a choice already made is not overruled.
  const TLink Link = DatedLink(Dm, L);
  if (Link.bFound) {
    if (Link.nBsn == 0) return false;
    L.m_nBSN = Link.nBsn;
    L.m_nProdID = Link.nProd;
    L.m_nStart = Link.nStart;
    L.m_nStop = Link.nStop;
    return true;
  }
  int32_t nOpenBsn = -1;
  const int32_t nOpenID = OpenRow(Dm, L, nOpenBsn);
  // The link editor marks a combination internal by an open row with client 0.
  if (nOpenID != 0 && nOpenBsn == 0) return false;
  const int32_t nClient = IsValidBSN(nOpenBsn) ? nOpenBsn : ParticipantClient(Dm, L.m_sDeelnemer);
  if (nClient > 0) {
    L.m_nBSN = nClient;
    int32_t nProd = 0, nStart = 0, nStop = 0;
    if (FindTrajectory(Dm, nClient, L.m_sActie, L.m_nDatum, nProd, nStart, nStop)) {
      L.m_nProdID = nProd;
      L.m_nStart = nStart;
      L.m_nStop = nStop;
      // An open row is completed rather than joined by a second one. A later line of the
      // combination within this period then hits DatedLink; one outside it no longer finds this
      // open row.
      if (nOpenID != 0) {
        Dm.DbExecSQL("UPDATE MEXTRA_LINKS SET FSTART = :P1, FSTOP = :P2, FBSN = :P3, FPROD = :P4 WHERE FID = :P5",
                     {IntStr(nStart), IntStr(nStop), IntStr(nClient), IntStr(nProd), IntStr(nOpenID)});
      } else {
        Dm.DbExecSQL("INSERT INTO MEXTRA_LINKS (FDEELNEMER, FDOOR, FACTIE, FBSN, FPROD, FSTART, FSTOP) VALUES "
                     "(:P1, :P2, :P3, :P4, :P5, :P6, :P7)",
                     {L.m_sDeelnemer, L.m_sDoor, L.m_sActie, IntStr(nClient), IntStr(nProd), IntStr(nStart),
                      IntStr(nStop)});
      }
    } else if (nOpenID == 0) {
      // The client is known but no trajectory fits the day. Keeping the client in the row leaves
      // only the trajectory to choose, and the link editor's update searches for this same client
      // with an empty FPROD.
      InsertOpenRow(Dm, L, nClient);
    } else if (nOpenBsn != nClient) {
      Dm.DbExecSQL("UPDATE MEXTRA_LINKS SET FBSN = :P1 WHERE FID = :P2", {IntStr(nClient), IntStr(nOpenID)});
    }
  } else if (nOpenID == 0) {
    // A row is stored even with nothing known, because the link editor in import mode only updates
    // rows and would have none to fill in.
    InsertOpenRow(Dm, L, -1);
  }
  return true;
}

// Empty, or the Dutch text of why the report could not be written.
std::string WriteReport(const std::string& sReport, const std::string& sFile, const std::string& sName,
                 const std::vector<std::string>& slErr, bool bErrors, bool bImported) {
  std::vector<std::string> Lines;
  Lines.emplace_back(120, '=');
  Lines.push_back("Tovenlark waarschuwingen en foutenrapportage m.b.t. importeren van het " + sName + " bestand");
  Lines.emplace_back(120, '-');
  Lines.push_back(Format("Export bestand : %s", sFile));
  Lines.push_back(Format("Import tijdstip: %s", ZqDateToStr(ZqNow(), dtaSeconds, ":")));
  // bErrors goes first, since with it nothing of the file was stored, whatever the other messages
  // say.
  if (bErrors)
    Lines.emplace_back("LET OP: Het export bestand bevat FOUTEN en is NIET geïmporteerd!");
  else if (bImported)
    Lines.emplace_back(
        "Het export bestand bevat ongeldige regels die genegeerd zijn. De correcte regels zijn WEL geïmporteerd.");
  else
    Lines.emplace_back(
        "Het export bestand bevat uitsluitend ongeldige regels die genegeerd zijn. Er is NIETS geïmporteerd.");
  Lines.emplace_back(
      "LET OP: Sluit dit bestand af voordat u opnieuw importeert, anders kan geen nieuwe foutenrapportage "
      "aangemaakt worden.");
  Lines.emplace_back(120, '-');
  Lines.emplace_back("Regel\tMeldingstype\tOmschrijving");
  Lines.emplace_back(120, '=');
  Lines.insert(Lines.end(), slErr.begin(), slErr.end());
  return SaveImportReport(sReport, Lines, "\n");
}

}  // namespace

void SyncMextraLinkPeriods(TDM& Dm) {
  // Only rows whose period differs, so an import that changes nothing writes nothing.
  const char* kWhere =
      " FROM MEXTRA_LINKS L WHERE L.FPROD IS NOT NULL AND EXISTS (SELECT 1 FROM PRODUCTEN P WHERE P.FID = L.FPROD "
      "AND (P.FTWS_INGANGSDATUM <> L.FSTART OR P.FTWS_EINDDATUM <> L.FSTOP))";
  if (Dm.DbGetInt(std::string("SELECT COUNT(*)") + kWhere) == 0) return;
  // The EXISTS test keeps links to a trajectory that is gone out of the update; the subqueries
  // would find no row for them and set their period to NULL.
  Dm.DbExecSQL(
      "UPDATE MEXTRA_LINKS SET FSTART = (SELECT P.FTWS_INGANGSDATUM FROM PRODUCTEN P WHERE P.FID = "
      "MEXTRA_LINKS.FPROD), FSTOP = (SELECT P.FTWS_EINDDATUM FROM PRODUCTEN P WHERE P.FID = MEXTRA_LINKS.FPROD) "
      "WHERE FPROD IS NOT NULL AND EXISTS (SELECT 1 FROM PRODUCTEN P WHERE P.FID = MEXTRA_LINKS.FPROD)");
}

void Mextra_Import(TDM& Dm, IHoursHost& Hours, IMextraHost& Host, const std::string& sImportFile,
                   const std::string& sReportsDir, bool& bHoursChanged) {
  // The period sync comes before the file test, so with the write right it runs on each call.
  // Without that right the call ends quietly as long as there is no file to import.
  std::string sGate;
  const bool bMayWrite = Hours.IsActionAllowed(Mextra::kActionPhrase, RIGHTS_WRITE, sGate);
  if (bMayWrite) SyncMextraLinkPeriods(Dm);
  if (!IsImportWorkbookFile(sImportFile)) return;
  // Learning links writes: without the write right nothing of the file can be stored.
  if (!bMayWrite) RaiseZq(sGate, 100);
  const std::string sName = fs::path(sImportFile).stem().string();
  Log(llInfo, "Start import " + sName);

  ForceDeleteFile((fs::path(sReportsDir) / "Mextra Export Foutenrapportage.txt").string());
  const std::string sReport = (fs::path(sReportsDir) / (sName + " Foutenrapportage.txt")).string();
  // Tested before the sheet is read, so a report that cannot be written stops the import here and
  // not after hours have been stored.
  CheckImportReportWritable(sReport);
  const TImportSteps::TShow Show = [&Host](const std::string& sText, int nPct) { Host.ShowFeedbackStep(sText, nPct); };
  Show(sName + " bestand valideren...", 10);

  auto xls = std::make_unique<TZqXlsFile>();
  xls->Open(sImportFile, {.nMaxRows = Mextra::kMaxRows});
  const int nCols = xls->ColCount();
  const int nRows = xls->RowCount();
  XlsCheckUsedRange(xls.get(), Mextra::kColumns, Mextra::kMaxRows);
  XlsCheckHeader(xls.get(), 1, 1, "Startdatum");
  XlsCheckHeader(xls.get(), 1, 3, "Duur");
  XlsCheckHeader(xls.get(), 1, 4, "Deelnemer");
  XlsCheckHeader(xls.get(), 1, 5, "Door");
  XlsCheckHeader(xls.get(), 1, 6, "Categorie");

  TMxDataList List;
  std::vector<std::string> slErr;
  bool bPartial = false;
  // Row 1 is the header, so nRows - 1 lines count. The max keeps an empty sheet at 0, as -1 cast
  // to size_t would become a huge count.
  const TImportSteps Steps(Show, sName + " bestand valideren...", static_cast<size_t>(std::max(nRows - 1, 0)), 10, 20,
                           10);
  for (int r = 2; r <= nRows; ++r) {
    Steps.At(static_cast<size_t>(r - 2));
    // Formatted rows below the data count in the used range: an empty row is no line.
    if (XlsRowIsEmpty(xls.get(), r, nCols)) continue;
    try {
      const int32_t nDate = XlsCellDate(xls.get(), r, 1, dfDMY);
      const int32_t nMin = XlsCellMinutes(xls.get(), r, 3, "Duur");
      // A line is one appointment on its start day: more than a day is a typing error, not
      // hours to spread or wrap.
      if (nMin > 24 * 60)
        RaiseZq(Format("Regel %d, kolom %d bevat een ongeldige tijd (%s): een duur van meer dan 24 uur", r, 3, "Duur"));
      TMxData L(nDate, nMin, r, 0, -1, -1, XlsCellStr(xls.get(), r, 4, true), XlsCellStr(xls.get(), r, 5, true),
                XlsCellStr(xls.get(), r, 6, true), 0, 0);
      // One row's learnt links stand or fall with the row.
      TSqlTransaction Tr = Dm.StartNestedTransaction("mextra_row");
      const bool bKeep = ResolveLine(Dm, L);
      Tr.Commit();
      // An internal line is dropped without a report line and does not make the import partial.
      if (bKeep) List.push_back(std::move(L));
    } catch (const std::exception& e) {
      // A fault of the database is none of the row's: the import stops before any hours.
      RaiseIfHourImportStoreFault(e, false, sName);
      slErr.push_back(Format("%.4d\tWAARSCHUWING\tOngeldige regel. Deze wordt overgeslagen vanwege: %s.", r, e.what()));
      bPartial = true;
    }
  }

  // One unlinked line holds back the whole file. The second phase replaces complete months, so
  // going on without the line could clear hours that it was meant to supply.
  if (std::any_of(List.begin(), List.end(), [](const TMxData& L) { return L.m_nProdID <= 0; })) {
    xls->Close();
    Host.ShowUnlinkedLines(List);
    RaiseZq(Mextra::kUnlinked, 102);
  }

  bool bErrors = false, bImported = false;
  int32_t nPeriodStart = 0, nPeriodEnd = 0;
  try {
    Mextra_ImportHours(Dm, Hours, Host, List, slErr, fs::path(sImportFile).filename().string(), bErrors, bImported,
                       bPartial, nPeriodStart, nPeriodEnd);
  } catch (const std::exception& e) {
    // Stopped halfway: the days stored before the stop stay and are to be shown.
    if (bImported) bHoursChanged = true;
    RaiseIfHourImportStoreFault(e, bImported, sName);
    throw;
  }
  if (bImported) bHoursChanged = true;
  xls->Close();
  const std::string sReportFailed = slErr.empty() ? SaveImportReport(sReport, {}, "\n")
                                                  : WriteReport(sReport, sImportFile, sName, slErr, bErrors, bImported);
  // By now the hours are dealt with, so a report that cannot be saved is a warning and no reason
  // to stop.
  if (!sReportFailed.empty()) Host.Roles().ShowMessage(dkWarning, sReportFailed);
  Host.ShowFeedbackStep(sName + " bestand is verwerkt!", 99);

  const std::string sSummary =
      bImported ? Format("De tijdregistratie periode van %s t/m %s is %s geïmporteerd vanuit het %s bestand.",
                         DayStr(nPeriodStart), DayStr(nPeriodEnd),
                         std::string(bPartial ? "DEELS" : "succesvol"), sName)
                : Format("Er zijn GEEN wijzigingen in de tijdregistratie periode van %s t/m %s gemaakt.",
                         DayStr(nPeriodStart), DayStr(nPeriodEnd));
  FinishHourImportFile(Host, sSummary, bPartial || bErrors, sImportFile, sName, sReport,
                       !slErr.empty() && sReportFailed.empty());
}

bool Mextra_ImportHours(TDM& Dm, IHoursHost& Hours, IMextraHost& Host, TMxDataList& List,
                        std::vector<std::string>& slErr, const std::string& sImportFile, bool& bErrors,
                        bool& bImported, bool& bPartial, int32_t& nPeriodStart, int32_t& nPeriodEnd) {
  bErrors = false;
  bImported = false;
  // An empty list would leave nMin and nMax at their extremes and make List.size() - 1 wrap below,
  // so it ends here.
  if (List.empty()) RaiseZq(Format("%s bevat geen geëxporteerde uren.", sImportFile), 100);
  const std::string sName = fs::path(sImportFile).stem().string();
  Host.ShowFeedbackStep(sName + " bestand valideren. Dit kan even duren...", 20);

  int32_t nMin = INT32_MAX, nMax = INT32_MIN;
  for (const TMxData& L : List) {
    nMin = std::min(nMin, L.m_nDatum);
    nMax = std::max(nMax, L.m_nDatum);
  }
  nPeriodStart = nMin;
  nPeriodEnd = nMax;
  const int32_t nDays = WholeMonthsRange(nMin, nMax, nPeriodStart, nPeriodEnd);
  // Besides catching mistyped dates the limit guards Days, which has one slot for each day up to
  // this number.
  if (nDays > Mextra::kMaxPeriodDays) {
    bErrors = true;
    slErr.push_back(Format("<Alle>\tFOUTMELDING\tDe periode is veel langer dan verwacht (%d dagen, max is %d "
                           "dagen). Verbeter mogelijk foutieve datums",
                           nDays, Mextra::kMaxPeriodDays));
  }
  // The extra warning appears when the ends lie more than 35 days apart. One month spans at most
  // 30, from day 1 to day 31, and two months at least 58, so the test tells them apart.
  if (!bErrors &&
      !Host.AskYesNo(Format("U staat op het punt om de GEHELE tijdregistratie van periode %s t/m %s over te nemen "
                            "uit het import-bestand %s.%s\r\rWeet u zeker dat u hiermee door wilt gaan?",
                            DayStr(nPeriodStart), DayStr(nPeriodEnd), sName,
                            std::string(nPeriodStart + 35 < nPeriodEnd ? "\rLET OP: Dit is meer dan één maand!"
                                                                       : ""))))
  {
    // A refusal is booked as an error, so the caller reports the file as not imported. Nothing has
    // been written up to here.
    bErrors = true;
    slErr.emplace_back("<Alle>\tOPMERKING\tImport geannuleerd op uw verzoek op basis van import-periode");
  }
  if (bErrors) return false;

  // The order serves two steps: lines of one trajectory come together for the grouping, and lines
  // of one day become neighbours for the merge. Being stable, the sort keeps lines of the same day
  // in sheet order.
  std::stable_sort(List.begin(), List.end(), [](const TMxData& a, const TMxData& b) {
    if (a.m_nBSN != b.m_nBSN) return a.m_nBSN < b.m_nBSN;
    if (a.m_nProdID != b.m_nProdID) return a.m_nProdID < b.m_nProdID;
    return a.m_nDatum < b.m_nDatum;
  });
  // Goes from the back, so erasing i + 1 does not disturb the indexes still to come. Lines of 30,
  // 45 and 15 minutes on one day become 30 and 60, then 90, under the sheet row of the first. With
  // a single line the loop does not run.
  for (size_t i = List.size() - 1; i-- > 0;) {
    if (List[i].m_nProdID == List[i + 1].m_nProdID && List[i].m_nDatum == List[i + 1].m_nDatum) {
      List[i].m_nMinuten += List[i + 1].m_nMinuten;
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }

  std::vector<int32_t> Days(Mextra::kMaxPeriodDays, 0);
  std::set<int32_t> Handled;
  bool bStoredGroup = false;
  // Writes one trajectory over the whole period from Days, which has to be filled first. The null
  // test covers the first line, when there is no earlier group yet.
  auto SaveHours = [&](const TMxData* pHead) {
    if (!pHead) return;
    LogAssert(pHead->m_nProdID > 0, "ProdID must be > 0 to SaveHours");
    const int32_t nProd = pHead->m_nProdID;
    // Noted before the unit test, so a trajectory skipped for its unit also stays out of the
    // removal below and keeps its hours.
    Handled.insert(nProd);
    int32_t nFirst = 0, nLast = 0;
    Dm.DbGet2IntFmtDef("SELECT MIN(FDATUM), MAX(FDATUM) FROM UREN WHERE FPROD = :P1 AND FDATUM >= :P2 AND "
                       "FDATUM <= :P3",
                       {IntStr(nProd), IntStr(nPeriodStart), IntStr(nPeriodEnd)}, nFirst, nLast,
                       assAllowNullFieldsAndNoRecords, 0, 0);
    int32_t nEenheid = 0, nStad = 0, nFin = 0, nTwsNr = 0;
    Dm.DbGet4IntFmtDef("SELECT FEENHEID, FSTAD, FFIN, FTWS_NR FROM PRODUCTEN WHERE FID = :P1", {IntStr(nProd)},
                       nEenheid, nStad, nFin, nTwsNr, assAllowNullFieldsAndNoRecords, 0, 0, 0, 0);
    const bool bIsPgb = Dm.DbGetIntFmtDef("SELECT FISPGB FROM PRODUCTEN WHERE FID = :P1", {IntStr(nProd)}, 0) != 0;
    if (nEenheid != 4 && nEenheid != 1) {
      slErr.push_back(Format("%.4d\tOPMERKING\tTraject met toewijzing %d op o.a. deze regel heeft een andere "
                             "eenheid dan UUR of MINUUT. Deze moet volgens afspraak in Tovenlark zelf worden "
                             "ingevoerd en zal NOOIT worden overgenomen uit het Mextra export bestand.",
                             pHead->m_nXlsRow, nTwsNr));
      return;
    }
    bStoredGroup = true;
    for (int32_t nDay = nPeriodStart; nDay <= nPeriodEnd; ++nDay) {
      const int32_t nMinutes = Days[nDay - nPeriodStart];
      // A day without minutes is skipped unless it lies within the stored days, where 0 is written
      // to clear old hours. With hours stored on days 5 to 20 and 60 minutes in the file for day
      // 10, day 10 gets its hour, the rest of 5 to 20 gets 0, and day 25 is skipped.
      if (nMinutes == 0 && !(nFirst != 0 && nDay >= nFirst && nDay <= nLast)) continue;
      // Unit 1 counts minutes and unit 4 hours: 90 minutes are stored as 90 or as 1.5.
      const double rQuantity = nEenheid == 1 ? double(nMinutes) : nMinutes / 60.0;
      double rOld = 0;
      std::string sError;
      const TTriStateChange Res = SetUrenChk(Dm, Hours, nDay, nProd, nStad, pHead->m_nBSN, nFin, nEenheid,
                                             rQuantity, bIsPgb, rOld, sError);
      // Set per day, so that the caller knows of stored days even when a later one raises. An
      // outcome other than the two tested passes without a flag or a question.
      if (Res == chgAllowed) {
        bImported = true;
      } else if (Res == chgNotAllowed) {
        // A refused day makes the import partial. Going on skips this day only; stopping raises
        // and leaves the earlier days as stored.
        bPartial = true;
        if (!Host.Roles().AskOkCancel(
                dkWarning,
                Format("Voor traject met toewijzing %d mag op %s de tijdregistratie niet gewijzigd "
                       "worden en zal worden overgeslagen wegens:\r\r",
                       nTwsNr, DayStr(nDay)) +
                    sError + "\r\r" + "Importeer dit " + sName +
                    " bestand opnieuw nadat aan de benodigde voorwaarden wordt voldaan.\r\r" +
                    "Wilt u verder gaan met het importeren van de overige regels?",
                false))
          RaiseZq(Mextra::kAborted);
      }
    }
  };

  const TImportSteps::TShow Show = [&Host](const std::string& sText, int nPct) { Host.ShowFeedbackStep(sText, nPct); };
  const std::string sStoring = sName + " bestand importeren. Nog even geduld...";
  const TImportSteps Steps(Show, sStoring, List.size(), 35, 85);
  // Points into List, so the list must not be changed or reordered from here on.
  const TMxData* pHead = nullptr;
  for (size_t i = 0; i < List.size(); ++i) {
    Steps.At(i);
    const TMxData& L = List[i];
    // A new trajectory closes the previous group, which has to be written before Days is zeroed,
    // or its minutes would be lost.
    if (!pHead || pHead->m_nProdID != L.m_nProdID) {
      SaveHours(pHead);
      pHead = &L;
      std::fill(Days.begin(), Days.end(), 0);
      LogFmt(llDebug, "Process ProdID %d rows", L.m_nProdID);
    }
    Days[L.m_nDatum - nPeriodStart] += L.m_nMinuten;
  }
  // The last group has no successor to trigger its write.
  SaveHours(pHead);

  // A file that replaced no trajectory's hours wipes no other trajectory's either.
  if (!bStoredGroup) return bImported;
  // Handled keeps the trajectories of the file out of these rows; what remains has stored hours in
  // the period but no line in the file.
  const std::vector<TStoredHourRow> Rows = ReadOtherHours(
      Dm, nPeriodStart, nPeriodEnd, Handled, TImportSteps(Show, sStoring, 20 * TImportSteps::kMaxItemsPerStep, 85, 85));
  const TImportSteps RemovalSteps(Show, sStoring, Rows.size(), 85, 95, 20, true);
  for (size_t i = 0; i < Rows.size(); ++i) {
    RemovalSteps.At(i);
    const TStoredHourRow& Row = Rows[i];
    double rOld = 0;
    std::string sError;
    // Quantity 0 clears the day, as for the empty days in SaveHours. The file has no line for this
    // trajectory, so its details come from the stored row.
    const TTriStateChange Res =
        SetUrenChk(Dm, Hours, Row.nDatum, Row.nProd, Row.nStad, Row.nBsn, Row.nFin, 0, 0, Row.bPgb, rOld, sError);
    if (Res == chgAllowed) {
      bImported = true;
    } else if (Res == chgNotAllowed) {
      bPartial = true;
      if (!Host.Roles().AskOkCancel(
              dkWarning,
              Format("Traject met toewijzing %d, gemeente %d en BSN %d komt niet voor in het %s bestand, zodat alle "
                     "uren ervan tijdens de export periode gewist moeten worden.  Op %s mag de tijdregistratie "
                     "echter niet gewijzigd worden en zal worden overgeslagen wegens:\r\r",
                     Row.nTwsNr, Row.nStad, Row.nBsn, sName, DayStr(Row.nDatum)) +
                  sError + "\r\r" + "Importeer dit " + sName +
                  " bestand opnieuw nadat aan de benodigde voorwaarden wordt voldaan.\r\r" +
                  "Wilt u verder gaan met het " + "verwerken van het " + sName + " bestand?",
              false))
        RaiseZq(Mextra::kAborted);
    }
  }
  return bImported;
}
