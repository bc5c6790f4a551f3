#include "claims/CentralStationImport.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "claims/ImportReport.h"
#include "claims/ImportSteps.h"
#include "claims/WorkbookCellReaders.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsProcess.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "exchange/DataModule_ImportUtils.h"
#include "platform/workbook/ZqXlsReader.h"

namespace fs = std::filesystem;
using ImportUtils::FinText;
using ImportUtils::IntStr;

TYRBData::TYRBData(int32_t nNewRow, int32_t nNewDate, int32_t nNewTwsNr, int32_t nNewBsn, int32_t nNewStad,
                   int32_t nNewFin, int32_t nNewEenheid, std::string sNewProdCode, std::string sNewZin,
                   double rNewUren, int32_t nNewProdID, int32_t nNewConversie)
    : nRow(nNewRow),
      nDate(nNewDate),
      nTwsNr(nNewTwsNr),
      nBsn(nNewBsn),
      nStad(nNewStad),
      nFin(nNewFin),
      nEenheid(nNewEenheid),
      nProdID(nNewProdID),
      nConversie(nNewConversie),
      sProdCode(std::move(sNewProdCode)),
      sZin(std::move(sNewZin)),
      rUren(rNewUren) {}

namespace CentralStation {

bool IsOfficeLockFileName(const std::string& sName) {
  return StrStartsWith("~$", sName, true) || StrStartsWith(".~lock.", sName, true);
}

bool IsExportFileName(const std::string& sName) {
  return !IsOfficeLockFileName(sName) && StrContains("Export CS", sName, false);
}

int32_t FinOfText(const std::string& sText) {
  if (StrContains("WMO", sText, false)) return 0;
  if (StrContains("Jeugd", sText, false)) return 1;
  return -1;
}

int32_t EenheidOfText(const std::string& sText) {
  static const std::pair<const char*, int32_t> kUnits[] = {{"Min", 1},   {"Uur", 4},      {"Dagde", 16},
                                                           {"Etma", 14}, {"Week", 21},    {"Periode", 81},
                                                           {"Stuk", 82}, {"Euro", 83}};
  for (const auto& [sPart, nCode] : kUnits)
    if (StrContains(sPart, sText, false)) return nCode;
  return 0;
}

}  // namespace CentralStation

namespace {

constexpr int kColDatum = 1, kColUren = 9, kColOnderdeel = 18, kColProdCode = 19, kColEenheid = 22, kColType = 23,
              kColTwsNr = 25, kColBsn = 34, kColStad = 36;
constexpr const char* kUren = "Uren / aantal";
// Days stored between two write-outs of the file's transaction: the commit of a large file then has
// little left to write and sync in one go.
constexpr size_t kWriteOutEvery = 5000;

// A write-out is one long call, its sync up to seconds on a busy disk: it runs aside on the same
// connection while the window paints, nothing else using the connection meanwhile.
void WriteOutBetweenSteps(TSqlConnection& Db, const TImportSteps& Steps, size_t i) {
  ZqRunAside([&] { Db.WriteOutChanges(); }, [&](int64_t, double) { Steps.Show(i); }, 50);
}
constexpr const char* kAborted = "Import op uw verzoek afgebroken.";
constexpr const char* kValidating = "CS Export bestand valideren. Dit kan even duren...";
constexpr const char* kStoring = "CS Export bestand importeren. Nog even geduld...";
constexpr const char* kRetryLater = "Importeer dit CS export bestand opnieuw nadat aan de benodigde voorwaarden wordt voldaan.\r\r";

std::string Joined(const std::vector<std::string>& Parts) {
  std::string s;
  for (const auto& p : Parts) s += (s.empty() ? "" : ", ") + p;
  return s;
}

std::string DayText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY); }

// The dialog names the file already: a workbook that cannot be read gives its reason alone.
std::string TrashReason(const std::exception& e) {
  if (const auto* p = dynamic_cast<const EZqWorkbookError*>(&e)) return "De werkmap kan niet gelezen worden: " + p->Reason();
  return e.what();
}

std::string UnitName(int32_t nEenheid) { return VecozoIntToTextDef(vlWJ756_Eh_Full, nEenheid, false, ""); }

// The questions of storing a file are never asked while its transaction is open (a
// dialog's event loop would leave it waiting, and the sync timer may touch the database
// meanwhile). A run answers a new question with OK for the time being and goes on; when it
// met new questions it is rolled back, they are asked in their order with no transaction
// open, and the file is run again with those answers.
struct TQuestion {
  bool bHoursRule = false;  // asked by the hours rule, else by the import
  TZqDlgKind Kind = dkWarning;
  std::string sText;
  bool bAnswer = true;
};

class TAnswers {
 public:
  void Restart() { m_nNext = 0; }
  // Questions of the last run that still wait for the user.
  bool HasNew() const { return m_List.size() > m_nAsked; }
  bool Answer(bool bHoursRule, TZqDlgKind Kind, const std::string& sText) {
    if (m_nNext < m_List.size()) {
      const TQuestion& Q = m_List[m_nNext];
      if (Q.bHoursRule == bHoursRule && Q.Kind == Kind && Q.sText == sText) {
        ++m_nNext;
        return Q.bAnswer;
      }
      // The run took another way than the one answered: what follows is asked anew.
      m_List.resize(m_nNext);
      m_nAsked = std::min(m_nAsked, m_nNext);
    }
    m_List.push_back({bHoursRule, Kind, sText, true});
    ++m_nNext;
    return true;
  }
  // Asks the new questions in order. An answer other than OK changes the way the run takes,
  // so the questions after it are dropped; False when the user ended the import.
  template <typename F>
  bool AskNew(F Ask) {
    for (size_t i = m_nAsked; i < m_List.size(); ++i) {
      TQuestion& Q = m_List[i];
      Q.bAnswer = Ask(Q);
      if (!Q.bAnswer) {
        m_List.resize(i + 1);
        if (!Q.bHoursRule) return false;
        break;
      }
    }
    m_nAsked = m_List.size();
    return true;
  }

 private:
  std::vector<TQuestion> m_List;
  size_t m_nNext = 0;
  size_t m_nAsked = 0;  // the first question not yet put to the user
};

// The hours rule as the import runs it: its questions are answered from the run's answers.
class TAnsweringHoursHost : public IHoursHost, public IZqQuestions {
 public:
  TAnsweringHoursHost(IHoursHost& Host, TAnswers& Answers) : m_Host(Host), m_Answers(Answers) {}
  bool IsActionAllowed(const std::string& sPhrase, TRights NeededRights, std::string& sMsg) override {
    return m_Host.IsActionAllowed(sPhrase, NeededRights, sMsg);
  }
  IZqQuestions& Questions() override { return *this; }
  bool AskOkCancel(TZqDlgKind Kind, const std::string& sText, bool) override {
    return m_Answers.Answer(true, Kind, sText);
  }
  void ShowMessage(TZqDlgKind Kind, const std::string& sText) override { m_Host.Questions().ShowMessage(Kind, sText); }

 private:
  IHoursHost& m_Host;
  TAnswers& m_Answers;
};

}  // namespace

struct TCentralStationImport::TFileRun {
  std::string sFile;
  TAnswers Answers;
  std::vector<std::unique_ptr<TYRBData>> Lines;
  std::vector<std::string> Report;
  int32_t nMin = INT32_MAX;
  int32_t nMax = 0;
  std::set<int32_t> Handled;  // the trajectories SaveHours stored
  size_t nInPeriod = 0;       // the stored days of the period before the file, for the steps
  bool bErrors = false;
  bool bPartly = false;   // a line or a day was skipped
  bool bChanged = false;  // a day was stored or removed
  bool bImported = false; // the checks passed
};

TCentralStationImport::TCentralStationImport(TDM& Dm, IHoursHost& HoursHost, ICentralStationHost& Host)
    : m_Dm(Dm), m_HoursHost(HoursHost), m_Host(Host) {}

void TCentralStationImport::ImportCentralStationFiles(bool& bWorkbookImported, bool& bHoursChanged) {
  std::vector<std::string> Files;
  std::error_code ec;
  for (fs::directory_iterator it(m_Host.InboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string sName = it->path().filename().string();
    if (!MatchesFileMask(LowerAscii(sName), "*.xls*")) continue;
    // An office suite keeps these beside a workbook it has open; they belong to it.
    if (CentralStation::IsOfficeLockFileName(sName)) {
      LogFmt(llInfo, "Inbox: lock file of a spreadsheet program left alone: %s", sName);
      continue;
    }
    if (CentralStation::IsExportFileName(sName) && IsImportWorkbookFile(it->path().string()))
      Files.push_back(it->path().string());
  }
  std::sort(Files.begin(), Files.end());
  for (const auto& sFile : Files) ImportFile(sFile, bWorkbookImported, bHoursChanged);
}

void TCentralStationImport::ImportFile(const std::string& sFile, bool& bWorkbookImported, bool& bHoursChanged) {
  const std::string sReport = (fs::path(m_Host.ReportsDir()) / CentralStation::kReportName).string();
  CheckImportReportWritable(sReport);
  LogFmt(llDebug, "Importing ExcelFile: %s", sFile);
  m_Host.ShowFeedbackStep(kValidating, 0);
  TFileRun R;
  R.sFile = sFile;
  try {
    try {
      CheckWorkbook(R);
      if (!R.bErrors) {
        R.bImported = true;
        bWorkbookImported = true;
        const bool bPartlyChecked = R.bPartly;
        for (;;) {
          R.bPartly = bPartlyChecked;
          R.bChanged = false;
          R.Handled.clear();
          R.Answers.Restart();
          {
            // One file is stored whole or not at all: a refusal to go on or a fault rolls it back.
            TSqlTransaction Tr = m_Dm.StartNestedTransaction("CS_IMPORT");
            const int nSplit = StoreRemoveSplit(R);
            StoreHours(R, nSplit);
            // A workbook that replaced no trajectory's hours wipes no other trajectory's either.
            if (!R.Handled.empty()) RemoveOtherHours(R, nSplit);
            if (!R.Answers.HasNew()) {
              // Writing a large file's pages out takes a while of its own.
              m_Host.ShowFeedbackStep(kStoring, 95);
              Tr.Commit();
              break;
            }
          }
          if (!R.Answers.AskNew([this](const TQuestion& Q) {
                return Q.bHoursRule ? m_HoursHost.AskOkCancel(Q.Kind, Q.sText)
                                    : m_Host.Roles().AskOkCancel(Q.Kind, Q.sText, false);
              }))
            throw EZqError(kAborted);
        }
        LogFmt(llDebug, "CS Import gereed");
      }
    } catch (...) {
      R.bChanged = false;
      if (!WriteReport(R, sReport)) R.Report.clear();
      throw;
    }
    if (!WriteReport(R, sReport)) R.Report.clear();
    if (R.bChanged) bHoursChanged = true;
    m_Host.ShowFeedbackStep("CS Export bestand is verwerkt!", 99);
    std::string sSummary =
        R.bChanged ? Format("De tijdregistratie periode van %s t/m %s is %s geïmporteerd vanuit het Central Station "
                            "export bestand.",
                            DayText(R.nMin), DayText(R.nMax), R.bPartly ? "DEELS" : "succesvol")
                   : Format("Er zijn GEEN wijzigingen in de tijdregistratie periode van %s t/m %s gemaakt.",
                            DayText(R.nMin), DayText(R.nMax));
    if (R.bPartly) {
      if (m_Host.AskYesNo(sSummary + "\r\r" +
                          "Wilt u het CS export bestand verwijderen?\rKies [Nee] als u het ongewijzigd later nogmaals "
                          "wilt importeren.") &&
          !m_Host.MoveToTrash(sFile))
        m_Host.Roles().ShowMessage(
            dkWarning,
            "Het Excel bestand kon niet verplaatst worden, het was waarschijnlijk geopend.\r\rVerwijder "
            "het handmatig uit de Tovenlark inbox directory als u het niet opnieuw wilt importeren.");
    } else {
      m_Host.Roles().ShowMessage(dkInformation, sSummary);
      m_Host.ArchiveFile(sFile);
    }
  } catch (const std::exception& e) {
    m_Host.MoveToTrash(sFile);
    LogFmt(llWarning, "Invalid XLS moved to Trash (%s). Reason: %s", sFile, e.what());
    m_Host.Roles().ShowMessage(dkWarning,
                               Format("Bericht bestand '%s' in de Inbox is ongeldig en is naar de 'Trash' directory "
                                      "verplaatst!\r\rDetail reden:\r",
                                      fs::path(sFile).filename().string()) +
                                   TrashReason(e));
  }
  if (!R.Report.empty()) m_Host.Roles().OpenFile(sReport);
}

void TCentralStationImport::CheckWorkbook(TFileRun& R) {
  TZqXlsFile Xls;
  Xls.Open(R.sFile, {.nMaxRows = CentralStation::kMaxRows});
  const TZqXlsFile* x = &Xls;
  const int nCols = Xls.ColCount(), nRows = Xls.RowCount();
  XlsCheckUsedRange(x, CentralStation::kMinCols, CentralStation::kMaxRows);
  static const std::pair<int, const char*> kHeaders[] = {
      {kColDatum, "Datum"},         {kColUren, kUren}, {kColOnderdeel, "Onderdeel"},
      {kColProdCode, "Productcode"}, {kColEenheid, "Eenheid"},    {kColType, "Type"},
      {kColTwsNr, "Toewijzingsnummer"}, {kColBsn, "Bsn"},         {kColStad, "Gemeentecode"}};
  for (const auto& [nCol, sHeader] : kHeaders) XlsCheckHeader(x, 1, nCol, sHeader);

  const TImportSteps Steps(Show(), kValidating, static_cast<size_t>(std::max(nRows - 1, 0)), 0, 50, 10);
  for (int nRow = 2; nRow <= nRows; ++nRow) {
    Steps.At(static_cast<size_t>(nRow - 2));
    // Formatted rows below the data count in the used range: an empty row is no line.
    if (XlsRowIsEmpty(x, nRow, nCols)) continue;
    const int32_t nEenheid = CentralStation::EenheidOfText(XlsCellStr(x, nRow, kColEenheid, false));
    // A time the user typed (1:30) is that many hours, in the line's own unit.
    const double rUren = XlsCellFloat(x, nRow, kColUren, kUren, nEenheid == 1 ? 60 : 1);
    auto L = std::make_unique<TYRBData>(
        nRow, XlsCellInt(x, nRow, kColDatum, 0), XlsCellInt(x, nRow, kColTwsNr, 0), XlsCellInt(x, nRow, kColBsn, 0),
        XlsCellInt(x, nRow, kColStad, 0), CentralStation::FinOfText(XlsCellStr(x, nRow, kColOnderdeel, false)),
        nEenheid, UpperAscii(XlsCellStr(x, nRow, kColProdCode, true)), XlsCellStr(x, nRow, kColType, true), rUren);
    std::vector<std::string> Bad;
    if (L->nDate <= 0) Bad.emplace_back("Datum");
    if (L->nTwsNr <= 0) Bad.emplace_back("Toewijzingsnummer");
    if (L->nStad <= 0) Bad.emplace_back("Gemeentecode");
    if (L->nFin == -1) Bad.emplace_back("Onderdeel");
    if (L->nEenheid == 0) Bad.emplace_back("Eenheid");
    if (L->sProdCode.empty()) Bad.emplace_back("Productcode");
    if (!StrContains("ZIN", L->sZin, false)) Bad.emplace_back("Type");
    if (Bad.empty()) {
      R.nMin = std::min(R.nMin, L->nDate);
      R.nMax = std::max(R.nMax, L->nDate);
      if (L->nBsn == 0)
        L->nBsn = m_Dm.DbGetIntFmtDef("SELECT FBSN FROM PRODUCTEN WHERE FTWS_NR = :P1 AND FSTAD = :P2 ORDER BY FID",
                                      {IntStr(L->nTwsNr), IntStr(L->nStad)}, 0);
      int32_t nProdFin = -1, nProdEenheid = 0;
      {
        TSqlStatement q(m_Dm.dbLocal,
                        "SELECT FID, FFIN, FEENHEID FROM PRODUCTEN WHERE FTWS_NR = :P1 AND FSTAD = :P2 AND FCODE = :P3 "
                        "AND FBSN = :P4 ORDER BY FID LIMIT 1");
        q.BindInt(1, L->nTwsNr);
        q.BindInt(2, L->nStad);
        q.BindText(3, L->sProdCode);
        q.BindInt(4, L->nBsn);
        if (q.Step()) {
          L->nProdID = q.ColumnInt(0);
          nProdFin = q.IsNull(1) ? -1 : q.ColumnInt(1);
          nProdEenheid = q.ColumnInt(2);
        }
      }
      if (L->nProdID == 0) {
        R.Report.push_back(Format("%.4d\tWaarschuwing\tToewijzing %d voor gemeente %d en BSN %d komt niet voor in "
                                  "Tovenlark en wordt overgeslagen. Maak dit traject aan in Tovenlark en importeer "
                                  "daarna opnieuw.",
                                  nRow, L->nTwsNr, L->nStad, L->nBsn));
        R.bPartly = true;
      } else if (nProdFin != L->nFin) {
        // The claim row is picked by the financing: hours under another law than the
        // trajectory's would make a claim the municipality refuses.
        R.Report.push_back(Format("%.4d\tFOUT\tToewijzing %d heeft een andere financiering in CS (%s) dan in "
                                  "Tovenlark (%s)! Verbeter dit eerst in het CS export bestand.",
                                  nRow, L->nTwsNr, FinText(L->nFin), FinText(nProdFin)));
        R.bErrors = true;
        L->nProdID = 0;
      } else if (L->nEenheid == 4 || L->nEenheid == 1) {
        if (nProdEenheid == 1 && L->nEenheid == 4) {
          L->nConversie = 60;
        } else if (nProdEenheid != L->nEenheid) {
          R.Report.push_back(Format("%.4d\tFOUT\tToewijzing %d heeft een andere eenheid in CS (%s) dan in Tovenlark "
                                    "(%s)! Verbeter dit eerst in het CS export bestand.",
                                    nRow, L->nTwsNr, UnitName(L->nEenheid), UnitName(nProdEenheid)));
          R.bErrors = true;
          L->nProdID = 0;
        }
      } else {
        R.Report.push_back(Format("%.4d\tWaarschuwing\tToewijzing %d heeft een andere eenheid dan UUR of MINUUT. "
                                  "Deze moet volgens afspraak in Tovenlark zelf worden ingevoerd en zal NOOIT worden "
                                  "overgenomen uit dit CS Export bestand.",
                                  nRow, L->nTwsNr));
        L->nProdID = 0;
      }
    } else if (L->nDate == 0 && L->nTwsNr == 0 && L->nStad == 0 && L->nFin == -1) {
      R.Report.push_back(Format("%.4d\tOpmerking\tDeze regel is vrijwel leeg en wordt genegeerd.", nRow));
    } else {
      R.Report.push_back(Format(
          "%.4d\tFOUT\tKolommen (%s) zijn ongeldig. Verbeter dit eerst in het CS export bestand", nRow, Joined(Bad)));
      R.bErrors = true;
    }
    R.Lines.push_back(std::move(L));
  }
  Xls.Close();

  if (R.nMax >= R.nMin) {
    WholeMonthsRange(R.nMin, R.nMax, R.nMin, R.nMax);
    const int32_t nDays = R.nMax - R.nMin + 1;
    if (nDays > CentralStation::kMaxDays)
      throw EZqError(Format("De periode is veel langer dan verwacht, namelijk %d dagen (maximaal verwacht is %d "
                            "dagen).\r\rVerbeter mogelijk foutieve datums",
                            nDays, CentralStation::kMaxDays));
  }

  // Stable, so the lines of one trajectory keep their workbook order and the first is the head.
  std::stable_sort(R.Lines.begin(), R.Lines.end(),
                   [](const auto& a, const auto& b) { return a->nProdID < b->nProdID; });
  const TYRBData* pFirst = nullptr;
  for (const auto& L : R.Lines) {
    if (L->nProdID == 0) continue;
    if (!pFirst || pFirst->nProdID != L->nProdID) {
      pFirst = L.get();
      continue;
    }
    std::vector<std::string> Diff;
    if (L->nStad != pFirst->nStad) Diff.emplace_back("Gemeentecode");
    if (L->nFin != pFirst->nFin) Diff.emplace_back("Onderdeel");
    if (L->sProdCode != pFirst->sProdCode) Diff.emplace_back("Productcode");
    if (L->sZin != pFirst->sZin) Diff.emplace_back("Type");
    if (L->nEenheid != pFirst->nEenheid) Diff.emplace_back("Eenheid");
    if (!Diff.empty()) {
      R.Report.push_back(Format("%.4d\tFOUT\tKolommen %s wijken af van de eerste regel (%d) met dezelfde toewijzing",
                                L->nRow, Joined(Diff), pFirst->nRow));
      R.bErrors = true;
    }
  }
  LogFmt(llDebug, "xls checked");
}

namespace {
constexpr int kStoreFrom = 45, kRemoveTo = 95;
// A removal costs about a third of a stored day (no look-ups, no question).
constexpr size_t kRemovalsPerStore = 3;
}  // namespace

size_t TCentralStationImport::DaysToStore(const TFileRun& R) const {
  // Every day of every trajectory in the file, however many lines each has.
  size_t nGroups = 0;
  for (size_t i = 0; i < R.Lines.size(); ++i)
    if (R.Lines[i]->nProdID != 0 && (nGroups == 0 || R.Lines[i]->nProdID != R.Lines[i - 1]->nProdID)) ++nGroups;
  return nGroups * static_cast<size_t>(std::max(R.nMax - R.nMin + 1, 0));
}

int TCentralStationImport::StoreRemoveSplit(TFileRun& R) {
  // The removals are about as many as the days the period holds: counted along the date index.
  TSqlStatement q(m_Dm.dbLocal, "SELECT COUNT(*) FROM UREN WHERE FDATUM >= ?1 AND FDATUM <= ?2");
  q.BindInt(1, R.nMin);
  q.BindInt(2, R.nMax);
  R.nInPeriod = q.Step() ? static_cast<size_t>(q.ColumnInt64(0)) : 0;
  const size_t nStores = DaysToStore(R) * kRemovalsPerStore;
  return kStoreFrom +
         static_cast<int>((kRemoveTo - kStoreFrom) * nStores / std::max<size_t>(nStores + R.nInPeriod, 1));
}

void TCentralStationImport::StoreHours(TFileRun& R, int nTo) {
  std::vector<double> Days(CentralStation::kMaxDays, 0.0);
  const TImportSteps Steps(Show(), kStoring, DaysToStore(R), kStoreFrom, nTo);
  size_t nDone = 0;
  const TYRBData* pHead = nullptr;
  for (size_t i = 0; i < R.Lines.size(); ++i) {
    const TYRBData& L = *R.Lines[i];
    if (L.nProdID == 0) continue;
    if (!pHead || pHead->nProdID != L.nProdID) {
      if (pHead) SaveHours(R, *pHead, Days, Steps, nDone);
      pHead = &L;
      std::fill(Days.begin(), Days.end(), 0.0);
      LogFmt(llDebug, "Process group starting from row %d", L.nRow);
    }
    Days[L.nDate - R.nMin] += L.rUren;
  }
  if (pHead) SaveHours(R, *pHead, Days, Steps, nDone);
}

void TCentralStationImport::SaveHours(TFileRun& R, const TYRBData& Head, const std::vector<double>& Days,
                                      const TImportSteps& Steps, size_t& nDone) {
  LogAssert(Head.nProdID > 0, "YRBData.nProdID must be > 0 to SaveHours");
  R.Handled.insert(Head.nProdID);
  TAnsweringHoursHost HoursHost(m_HoursHost, R.Answers);
  for (int32_t nDay = R.nMin; nDay <= R.nMax; ++nDay) {
    Steps.At(nDone);
    if (++nDone % kWriteOutEvery == 0) WriteOutBetweenSteps(m_Dm.dbLocal, Steps, nDone);
    double rOld = 0;
    std::string sError;
    const TTriStateChange Res =
        SetUrenChk(m_Dm, HoursHost, nDay, Head.nProdID, Head.nStad, Head.nBsn, Head.nFin, Head.nEenheid,
                   Days[nDay - R.nMin] * Head.nConversie, false, rOld, sError);
    if (Res == chgAllowed) {
      R.bChanged = true;
    } else if (Res == chgNotAllowed) {
      R.bPartly = true;
      if (!R.Answers.Answer(false, dkWarning,
                            Format("Voor traject met toewijzing %d mag op %s de tijdregistratie niet gewijzigd "
                                   "worden en zal worden overgeslagen wegens:\r\r",
                                   Head.nTwsNr, DayText(nDay)) +
                                sError + "\r\r" + kRetryLater +
                                "Wilt u verder gaan met het importeren van de overige regels?"))
        throw EZqError(kAborted);
    }
  }
}

void TCentralStationImport::RemoveOtherHours(TFileRun& R, int nFrom) {
  // Read first: removing changes the rows being read. Reading a row costs about half its
  // removal: the read takes the first third of the part of the bar.
  const int nRead = nFrom + (kRemoveTo - nFrom) / 3;
  const std::vector<TStoredHourRow> Rows =
      ReadOtherHours(m_Dm, R.nMin, R.nMax, R.Handled, TImportSteps(Show(), kStoring, R.nInPeriod, nFrom, nRead));
  nFrom = nRead;
  TAnsweringHoursHost HoursHost(m_HoursHost, R.Answers);
  std::string sNoRight;
  const bool bMayWrite = HoursHost.IsActionAllowed(HoursTexts::kActionPhrase, RIGHTS_WRITE, sNoRight);
  // Removing is the longest part of a large import: it shows its own steps, counted, as a day on a
  // claimed row costs many times one without.
  const TImportSteps Steps(Show(), kStoring, Rows.size(), nFrom, kRemoveTo, 20, true);
  for (size_t i = 0; i < Rows.size(); ++i) {
    Steps.At(i);
    if (i > 0 && i % kWriteOutEvery == 0) WriteOutBetweenSteps(m_Dm.dbLocal, Steps, i);
    const TStoredHourRow& Row = Rows[i];
    double rOld = 0;
    std::string sError;
    // Most days lie on claim rows without claim messages: nothing to ask, and the removal
    // needs none of the rule's look-ups.
    const std::optional<TTriStateChange> Quick =
        bMayWrite ? RemoveDayWithoutQuestions(m_Dm, Row.nProd, Row.nDatum) : std::nullopt;
    const TTriStateChange Res = Quick ? *Quick
                                      : SetUrenChk(m_Dm, HoursHost, Row.nDatum, Row.nProd, Row.nStad, Row.nBsn,
                                                   Row.nFin, 0, 0, false, rOld, sError);
    if (Res == chgAllowed) {
      R.bChanged = true;
    } else if (Res == chgNotAllowed) {
      R.bPartly = true;
      if (!R.Answers.Answer(false, dkWarning,
                            Format("Traject met toewijzing %d, gemeente %d en BSN %d komt niet voor in het CS export "
                                   "bestand, zodat alle uren ervan tijdens de export periode gewist moeten worden.  "
                                   "Op %s mag de tijdregistratie echter niet gewijzigd worden en zal worden "
                                   "overgeslagen wegens:\r\r",
                                   Row.nTwsNr, Row.nStad, Row.nBsn, DayText(Row.nDatum)) +
                                sError + "\r\r" + kRetryLater +
                                "Wilt u verder gaan met het verwerken van het CS export bestand?"))
        throw EZqError(kAborted);
    }
  }
}

std::function<void(const std::string&, int)> TCentralStationImport::Show() {
  return [this](const std::string& sText, int nPct) { m_Host.ShowFeedbackStep(sText, nPct); };
}

bool TCentralStationImport::WriteReport(const TFileRun& R, const std::string& sReport) {
  if (R.Report.empty()) return SaveImportReport(sReport, {}, "\r\n").empty();
  const std::string sEq(120, '='), sDash(120, '-');
  std::vector<std::string> Head = {
      sEq,
      "Tovenlark waarschuwingen en foutenrapportage m.b.t. importeren van het Central Station export bestand",
      sDash,
      Format("Export bestand : %s", R.sFile),
      Format("Import tijdstip: %s", ZqDateToStr(ZqNow(), dtaSeconds, ":")),
      R.bErrors    ? "LET OP: Het export bestand bevat FOUTEN en is NIET geïmporteerd!"
      : R.bChanged ? "Het export bestand bevat ongeldige regels die genegeerd zijn. De correcte regels zijn WEL "
                     "geïmporteerd."
                   : "Het export bestand bevat uitsluitend ongeldige regels die genegeerd zijn. Er is NIETS "
                     "geïmporteerd.",
      "LET OP: Sluit dit bestand af voordat u opnieuw importeert, anders kan geen nieuwe foutenrapportage "
      "aangemaakt worden.",
      sDash,
      "Regel\tMeldingstype\tOmschrijving",
      sEq};
  Head.insert(Head.end(), R.Report.begin(), R.Report.end());
  const std::string sFailed = SaveImportReport(sReport, Head, "\r\n");
  if (sFailed.empty()) return true;
  m_Host.Roles().ShowMessage(dkWarning, sFailed);
  return false;
}
