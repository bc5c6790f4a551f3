/*
 * Imports minutes from a six-column workbook into the time registration in two passes. The first
 * reads each row into a list and matches it to a trajectory; the second judges the whole list,
 * asks for confirmation and stores the lines in key order. SETTINGS.FZORMAX links one run to the
 * next: rows with a key at or below it are passed over, and it rises in the same transaction as
 * the hours of a line. Both passes share a list of messages, which becomes the report, and an
 * abort flag, which decides whether the file is archived or the user is asked about removing it.
 */
#include "claims/ZorrooImport.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>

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
#include "platform/workbook/ZqXlsReader.h"

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 6;
// The header row counts too, so 18998 data lines fit.
constexpr int kMaxRows = 18999;
constexpr int kMaxPeriodDays = 400;
constexpr const char* kAgainText =
    "De reeds geïmporteerde regels worden daarbij automatisch herkend en niet nogmaals geimporteerd.\r\r"
    "De import wordt nu afgebroken.";

std::string IntStr(int32_t n) { return FormatUS("%d", n); }

std::string DayStr(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// The active trajectory of client, debtor and product code whose allocation holds the
// day: the first by key, and how many qualify.
int32_t FindTrajectory(TDM& Dm, int32_t nBsn, int32_t nStad, const std::string& sCode, int32_t nDate,
                       int32_t& nCount) {
  int32_t nProdID = -1;
  // Both ends of the allocation count: one from day 100 to day 130 holds day 100 as well as day
  // 130.
  Dm.DbGet2IntFmtDef(
      "SELECT COUNT(*), MIN(FID) FROM PRODUCTEN WHERE FAAN = 1 AND FBSN = :P1 AND FSTAD = :P2 AND "
      "UPPER(FCODE) = :P3 AND FTWS_INGANGSDATUM <= :P4 AND FTWS_EINDDATUM >= :P4",
      {IntStr(nBsn), IntStr(nStad), UpperAscii(sCode), IntStr(nDate)}, nCount, nProdID,
      assAllowNullFieldsAndNoRecords, 0, -1);
  // COUNT(*) gives a row even without a match, with a null MIN(FID) beside it. The callers test
  // for -1, so it is set here explicitly.
  if (nCount == 0) nProdID = -1;
  return nProdID;
}

// The path depends only on the export's name: a later import of a file with the same name uses the
// same report.
std::string ReportFile(const std::string& sReportsDir, const std::string& sName) {
  return (fs::path(sReportsDir) / (sName + " Foutenrapportage.txt")).string();
}

// Empty, or the Dutch text of why the report could not be written.
std::string WriteReport(const std::string& sReport, const std::string& sFile, const std::string& sName,
                 const std::vector<std::string>& slErr, bool bAborted, int32_t nOldMaxKey, int32_t nFirstKey,
                 int32_t nLastKey) {
  std::vector<std::string> Lines;
  Lines.emplace_back(120, '=');
  Lines.push_back("Tovenlark waarschuwingen en foutenrapportage m.b.t. importeren van het " + sName + " bestand");
  Lines.emplace_back(120, '-');
  Lines.push_back(Format("Export bestand : %s", sFile));
  Lines.push_back(Format("Import tijdstip: %s", ZqDateToStr(ZqNow(), dtaSeconds, ":")));
  const bool bNewKeys = nLastKey > nOldMaxKey;
  // Aborted with new keys means that the lines with the lowest keys were stored before the stop;
  // aborted without them, nothing was. A run that stored keys and was not aborted needs no extra
  // line.
  if (bAborted && bNewKeys) {
    Lines.emplace_back(
        "Enkele oudste regels zijn WEL geïmporteerd, maar op uw verzoek zijn is de import afgebroken. U kunt dit "
        "bestand opnieuw importeren (reeds geïmporteerde regels worden dan overgeslagen).");
  } else if (bAborted) {
    Lines.emplace_back("LET OP: Het export bestand bevat FOUTEN en is NIET geïmporteerd!");
  } else if (!bNewKeys) {
    Lines.emplace_back("Het export bestand bevat geen geldige, nieuwe regels. Er is NIETS geïmporteerd.");
  }
  if (bNewKeys) {
    Lines.push_back(Format("Verwerkte KEY waardes: Hoogste eerder geïmporteerde KEY was %s, nu geïmporteerde KEYS "
                           "van %d t/m %d",
                           IntStr(nOldMaxKey), nFirstKey, nLastKey));
  } else {
    Lines.push_back(Format("Hoogste eerder geïmporteerde KEY was %s (geen nieuwe KEYS geïmporteerd)",
                           IntStr(nOldMaxKey)));
  }
  Lines.emplace_back(
      "LET OP: Sluit dit bestand af voordat u opnieuw importeert, anders kan geen nieuwe foutenrapportage "
      "aangemaakt worden.");
  Lines.emplace_back(120, '-');
  // Three columns separated by tabs, the layout of every entry in slErr: the sheet row in at least
  // four digits (or <Alle>), the kind of message and its text.
  Lines.emplace_back("Regel\tMeldingstype\tOmschrijving");
  Lines.emplace_back(120, '=');
  Lines.insert(Lines.end(), slErr.begin(), slErr.end());

  return SaveImportReport(sReport, Lines, "\n");
}

}  // namespace

void ZorroImport(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, bool& bHoursChanged) {
  ZorroImportFile(Dm, Hours, Host, Dm.ZorrooExportFile(), Dm.ReportsDir(), bHoursChanged);
}

// bHoursChanged is only ever set to true here, so the caller must clear it beforehand. It is also
// set when an exception ends the import after the first stored line.
void ZorroImportFile(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, const std::string& sFile,
                     const std::string& sReportsDir, bool& bHoursChanged) {
  if (!IsImportWorkbookFile(sFile)) return;
  const std::string sName = fs::path(sFile).stem().string();
  Log(llInfo, "Start import " + sName);

  const std::string sReport = ReportFile(sReportsDir, sName);
  CheckImportReportWritable(sReport);
  Host.ShowFeedbackStep(sName + " bestand valideren...", 10);

  auto xls = std::make_unique<TZqXlsFile>();
  xls->Open(sFile, {.nMaxRows = kMaxRows});
  const int nCols = xls->ColCount();
  const int nRows = xls->RowCount();
  XlsCheckUsedRange(xls.get(), kColumns, kMaxRows);
  static const char* const kHeaders[kColumns] = {"KEY", "Datum", "BSN", "Gemeentecode", "Productcode", "Aantal"};
  // The rows are read by column position, so a moved column has to be caught here, before its
  // values are taken for something else.
  for (int c = 1; c <= kColumns; ++c) XlsCheckHeader(xls.get(), 1, c, kHeaders[c - 1]);

  // Read once, before any line is stored. The second pass raises the setting but not this copy, so
  // the report and the summary can still compare with the state before the import.
  const int32_t nOldMaxKey = Dm.DbGetIntDef("SELECT FZORMAX FROM SETTINGS", 0);
  TMxDataList List;
  std::vector<std::string> slErr;
  bool bAborted = false;
  const TImportSteps Steps([&Host](const std::string& sText, int nPct) { Host.ShowFeedbackStep(sText, nPct); },
                           sName + " bestand valideren...", static_cast<size_t>(std::max(nRows - 1, 0)), 10, 20, 10);
  for (int r = 2; r <= nRows; ++r) {
    Steps.At(static_cast<size_t>(r - 2));
    // Formatted rows below the data count in the used range: an empty row is no line.
    if (XlsRowIsEmpty(xls.get(), r, nCols)) continue;
    // Caught per row, so one bad row does not hide the errors in the rows after it. The abort flag
    // then keeps ZorroImportHours from storing even the good rows.
    try {
      const int32_t nKey = XlsCellInt(xls.get(), r, 1, 0);
      const int32_t nDate = XlsCellDate(xls.get(), r, 2, dfDMY);
      int32_t nBsn = XlsCellInt(xls.get(), r, 3, 0);
      const int32_t nStad = XlsCellInt(xls.get(), r, 4, 0);
      const std::string sCode = XlsCellStr(xls.get(), r, 5, true);
      // Counted at 60 units an hour: a cell showing 1:30 gives 90, a plain 90 stays 90 and an
      // empty cell gives 0. A fraction or a text such as 1,5 raises and makes the row an error
      // line.
      const int32_t nMin = XlsCellIntQuantity(xls.get(), r, 6, kHeaders[5], 60, 0);
      // Such a row is dropped without a message. Its date and quantity have been read by then, so
      // an unreadable one is still reported.
      if (nKey == 0 && nBsn == 0 && nStad == 0 && nMin == 0) continue;
      int32_t nCount = 0;
      int32_t nProdID = FindTrajectory(Dm, nBsn, nStad, sCode, nDate, nCount);
      // The outcome is coded in the line itself for ZorroImportHours: BSN 0 for already imported,
      // BSN -1 for an unknown client, trajectory -1 for none found and -2 for more than one. With
      // FZORMAX at 120, key 120 is marked as imported and key 121 is judged.
      if (nKey > nOldMaxKey) {
        if (nProdID == -1) {
          // Asked only when no trajectory was found, to tell an unknown client from a known one
          // without a fitting trajectory.
          if (Dm.DbGetIntFmt("SELECT COUNT(*) FROM CLIENTEN WHERE FBSN = :P1", {IntStr(nBsn)}) == 0) nBsn = -1;
        } else if (nCount > 1) {
          nProdID = -2;
        }
      } else {
        nBsn = 0;
      }
      // The key travels as m_nTag, by which the second pass sorts and raises FZORMAX.
      List.emplace_back(nDate, nMin, r, nKey, nBsn, nProdID, "", "", "", 0, 0);
    } catch (const std::exception& e) {
      RaiseIfHourImportStoreFault(e, false, sName);  // the database's fault, not the line's
      bAborted = true;
      slErr.push_back(
          Format("%.4d\tFOUTMELDING\tOngeldige regel, pas aan en importeer opnieuw. Oorzaak: %s.", r, e.what()));
    }
  }

  int32_t nFirstKey = 0;
  int32_t nLastKey = 0;
  // Both keys are filled by reference as lines are committed, so they still tell what was stored
  // when an exception takes away the return value.
  try {
    if (ZorroImportHours(Dm, Hours, Host, List, slErr, fs::path(sFile).filename().string(), bAborted, nFirstKey,
                         nLastKey))
      bHoursChanged = true;
  } catch (const std::exception& e) {
    // Each line is stored with its key: the lines before the stop stay, and the next import
    // goes on after them.
    if (nFirstKey != 0) bHoursChanged = true;
    RaiseIfHourImportStoreFault(e, nFirstKey != 0, sName);
    // Leaves before the file is archived or offered for removal, so the export stays in place for
    // the next run.
    throw;
  }

  // Must come before FinishHourImportFile, which may move the file: an open file can refuse that.
  xls->Close();
  const std::string sReportFailed =
      slErr.empty() ? SaveImportReport(sReport, {}, "\n")
                    : WriteReport(sReport, sFile, sName, slErr, bAborted, nOldMaxKey, nFirstKey, nLastKey);
  // Only a warning: the stored hours stay and the file is still finished below, but the report is
  // not opened.
  if (!sReportFailed.empty()) Host.Roles().ShowMessage(dkWarning, sReportFailed);
  LogFmt(llInfo, "ZorroImport: bAborted=%d nOldMaxKey=%d, nFirstImportedKey=%d, nLastImportedKey=%d",
         bAborted ? 1 : 0, nOldMaxKey, nFirstKey, nLastKey);
  Host.ShowFeedbackStep(sName + " bestand is verwerkt!", 99);

  const std::string sSummary =
      nLastKey > nOldMaxKey
          ? Format("De tijdregistratie is %s geïmporteerd vanuit het %s bestand.",
                   std::string(bAborted ? "DEELS" : "succesvol"), sName)
          : std::string("Er zijn GEEN wijzigingen in de tijdregistratie gemaakt.");
  FinishHourImportFile(Host, sSummary, bAborted, sFile, sName, sReport, !slErr.empty() && sReportFailed.empty());
}

// After an aborted import the file stays where it is unless the user agrees to remove it;
// otherwise it is archived once the summary has been shown. The report opens last, in both cases.
void FinishHourImportFile(IHourImportFileHost& Host, const std::string& sSummary, bool bAskRemove,
                          const std::string& sFile, const std::string& sName, const std::string& sReport,
                          bool bOpenReport) {
  if (bAskRemove) {
    if (Host.AskYesNo(sSummary + "\r\r" + "Wilt u het " + sName +
                      " bestand verwijderen?\rKies [Nee] als u het ongewijzigd later nogmaals wilt importeren.")) {
      if (!Host.MoveToTrashDir(sFile)) {
        Host.Roles().ShowMessage(
            dkWarning,
            "Het Excel bestand kon niet verplaatst worden, het was waarschijnlijk geopend.\r\rVerwijder het "
            "handmatig uit de Tovenlark inbox directory als u het niet opnieuw wilt importeren.");
      }
    }
  } else {
    Host.Roles().ShowMessage(dkInformation, sSummary);
    Host.ArchiveFile(sFile);
  }
  if (bOpenReport) Host.Roles().OpenFile(sReport);
}

// Judges all lines before storing the first. bAborted works both ways: true on entry, the checks
// still run to complete the messages, but nothing is asked or stored. The result is true once one
// line is stored, so it can be true together with bAborted.
bool ZorroImportHours(TDM& Dm, IHoursHost& Hours, IZorrooHost& Host, TMxDataList& List,
                      std::vector<std::string>& slErr, const std::string& sImportFile, bool& bAborted,
                      int32_t& nFirstImportedKey, int32_t& nLastImportedKey) {
  nFirstImportedKey = 0;
  nLastImportedKey = 0;
  if (List.empty()) RaiseZq(Format("%s bevat geen geëxporteerde uren.", sImportFile), 100);
  const std::string sName = fs::path(sImportFile).stem().string();
  Host.ShowFeedbackStep(sName + " bestand valideren. Dit kan even duren...", 20);

  // Only lines that are to be stored count for the period, so a skipped or rejected line with an
  // odd date does not stretch it.
  int32_t nMin = INT32_MAX;
  int32_t nMax = 0;
  for (const TMxData& Line : List) {
    // The order of these tests matters. An imported line may no longer have a fitting trajectory,
    // which must not abort the import, and an unknown client has no trajectory either but deserves
    // its own message.
    if (Line.m_nBSN == 0) {
      slErr.push_back(
          Format("%.4d\tOPMERKING\tDeze regel is al eerder geïmporteerd en wordt overgeslagen.", Line.m_nXlsRow));
    } else if (Line.m_nBSN == -1) {
      bAborted = true;
      slErr.push_back(Format("%.4d\tFOUTMELDING\tDeze regel verwijst naar een onbekende cliënt.", Line.m_nXlsRow));
    } else if (Line.m_nProdID == -1) {
      bAborted = true;
      slErr.push_back(Format("%.4d\tFOUTMELDING\tDeze regel verwijst naar een onbekend traject.", Line.m_nXlsRow));
    } else if (Line.m_nProdID == -2) {
      bAborted = true;
      slErr.push_back(Format("%.4d\tFOUTMELDING\tDeze regel verwijst naar een MEERDERE trajecten => archiveer "
                             "eerst de ongebruikte trajecten.",
                             Line.m_nXlsRow));
    } else {
      nMin = std::min(nMin, Line.m_nDatum);
      nMax = std::max(nMax, Line.m_nDatum);
    }
  }
  // In 64 bits: without valid lines the span is negative and far below INT32_MIN + 1.
  const int64_t nDays = int64_t(nMax) - int64_t(nMin) + 1;
  // Both end days count: lines on days 45000 and 45399 span 400 days and pass, while 45400 makes
  // it 401 and aborts.
  if (nDays > kMaxPeriodDays) {
    bAborted = true;
    slErr.push_back(Format("<Alle>\tFOUTMELDING\tDe periode is veel langer dan verwacht (%d dagen, max is %d "
                           "dagen). Verbeter mogelijk foutieve datums",
                           int32_t(nDays), kMaxPeriodDays));
  }
  if (!bAborted &&
      !Host.AskYesNo(Format("U staat op het punt om extra tijdregistratie te importeren in de periode van %s t/m %s "
                            "uit het import-bestand %s.\r\rWeet u zeker dat u hiermee door wilt gaan?",
                            DayStr(nMin), DayStr(nMax), sName))) {
    bAborted = true;
    slErr.emplace_back("<Alle>\tOPMERKING\tImport geannuleerd op uw verzoek op basis van import-periode");
  }
  // Nothing has been written up to here, and both keys are still 0.
  if (bAborted) return false;

  // FZORMAX only works as a boundary when keys are stored in rising order: if 125 went before 123
  // and the import stopped in between, the next run would skip 123 as already imported. Lines with
  // equal keys keep their sheet order.
  std::stable_sort(List.begin(), List.end(),
                   [](const TMxData& a, const TMxData& b) { return a.m_nTag < b.m_nTag; });
  const TImportSteps Steps([&Host](const std::string& sText, int nPct) { Host.ShowFeedbackStep(sText, nPct); },
                           sName + " bestand importeren. Nog even geduld...", List.size(), 35, 85);
  bool bResult = false;
  for (size_t i = 0; i < List.size() && !bAborted; ++i) {
    const TMxData& Line = List[i];
    Steps.At(i);
    if (Line.m_nBSN == 0) continue;
    // Holds because the codes -1 and -2 have aborted the import above.
    LogAssert(Line.m_nProdID > 0, "ProdID must be > 0 to SaveHours");
    int32_t nEenheid = 0, nStad = 0, nFin = 0, nTwsNr = 0;
    // A trajectory that is gone by now gives unit 0 and so ends in the branch that stops the
    // import.
    Dm.DbGet4IntFmtDef("SELECT FEENHEID, FSTAD, FFIN, FTWS_NR FROM PRODUCTEN WHERE FID = :P1",
                       {IntStr(Line.m_nProdID)}, nEenheid, nStad, nFin, nTwsNr, assAllowNullFieldsAndNoRecords, 0,
                       0, 0, 0);
    double rQuantity = 0;
    // Unit 1 counts minutes and unit 4 hours: a line of 90 minutes adds 90 or 1.5.
    if (nEenheid == 1) {
      rQuantity = Line.m_nMinuten;
    } else if (nEenheid == 4) {
      rQuantity = Line.m_nMinuten / 60.0;
    } else {
      bAborted = true;
      slErr.push_back(Format("%.4d\tFOUTMELDING\tTraject met toewijzing %d op o.a. deze regel heeft een andere "
                             "eenheid dan UUR of MINUUT!",
                             Line.m_nXlsRow, nTwsNr));
      Host.ShowCancel(dkError, Format("Traject met toewijzing %d heeft een andere eenheid dan UUR of MINUUT:\r\r"
                                      "Importeer dit export bestand opnieuw na verwijdering van deze regel uit het "
                                      "importbestand.\r",
                                      nTwsNr) +
                                   kAgainText);
      // Without the break this line would go on to SetUrenChk with nothing added, and could raise
      // FZORMAX past itself.
      break;
    }
    // The line is added to what the day already holds, including earlier lines of this run: 60 and
    // then 30 minutes make 90. Storing a line twice would therefore count it double, which the key
    // prevents.
    const double rNewVal =
        Dm.DbGetFloatDef(FormatUS("SELECT FRVOL FROM UREN WHERE FPROD = %d AND FDATUM = %d", Line.m_nProdID,
                                  Line.m_nDatum),
                         0) +
        rQuantity;
    double rOldVal = 0;
    std::string sError;
    // A stored line and the raised FZORMAX go together, so a stop halfway keeps what was
    // stored and the next import continues after it.
    TSqlTransaction Tr = Dm.StartNestedTransaction("zorroo_line");
    const TTriStateChange Res = SetUrenChk(Dm, Hours, Line.m_nDatum, Line.m_nProdID, nStad, Line.m_nBSN, nFin,
                                           nEenheid, rNewVal, false, rOldVal, sError);
    // Only an allowed change raises the key. As the keys come in order, the second test just
    // spares an update when two rows carry the same key.
    if (Res == chgAllowed && Line.m_nTag > nLastImportedKey)
      Dm.DbExecSQL("UPDATE SETTINGS SET FZORMAX = :P1", {IntStr(Line.m_nTag)});
    // Ends this line's transaction before ShowCancel puts a message to the user.
    Tr.Commit();
    if (Res == chgAllowed) {
      // Noted after the commit, so the keys never name a line whose storing failed.
      bResult = true;
      if (nFirstImportedKey == 0) nFirstImportedKey = Line.m_nTag;
      if (Line.m_nTag > nLastImportedKey) nLastImportedKey = Line.m_nTag;
    } else if (Res == chgNotAllowed) {
      // Ends the loop through its condition; the lines committed before this one stay stored.
      bAborted = true;
      Host.ShowCancel(dkWarning,
                      Format("Voor traject met toewijzing %d mag op %s de tijdregistratie niet gewijzigd worden "
                             "wegens:\r\r",
                             nTwsNr, DayStr(Line.m_nDatum)) +
                          sError + "\r\r" + "Importeer dit export bestand opnieuw na aanpassen van het traject in " +
                          "Tovenlark.\r" + kAgainText);
    }
  }
  return bResult;
}
