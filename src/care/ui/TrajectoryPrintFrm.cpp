/*
 * Gathers the texts of one trajectory for a printed report and writes that report to a file.
 * Database values are filled in first, then the texts in the detail screen's controls are laid
 * over them, along with a few from the list panel and the main window. The click handler checks
 * the user's right, has the data gathered, prints it, and hands the file's path to the caller's
 * open function.
 */
#include "care/ui/TrajectoryPrintFrm.h"

#include <filesystem>

#include "care/ui/TrajectoriesFrm.h"
#include "components/ZqFormat.h"
#include "shell/MainFrm.h"

namespace {
std::string Text(const QLineEdit* p) { return p->text().toStdString(); }
std::string Text(const QComboBox* p) { return p->currentText().toStdString(); }
}  // namespace

std::string ReadProductDetailsPrintData(TFrmMain& Main, TTrajectoriesFrm& F, TDM& Dm, TProductDetailsPrintData& Data) {
  // Must run before the assignments below, so that the screen's texts win wherever both set the
  // same entry.
  std::string sSort = FillProductDetailsFromDb(Dm, Dm.Product.ID(), Dm.Product.nClientBSN, Data);
  auto& T = Data.Texts;
  T[pdiBeschikNr] = Text(F.EdPrDtBeschikNr);
  T[pdiBeschikStart] = Text(F.EdPrDtBeschikIngangsdatum);
  T[pdiDebtor] = Text(F.CbPrDtGemeente);
  T[pdiFinancing] = Text(F.CbPrDtFin);
  T[pdiZinPgb] = Text(F.CbPrDtIsPgb);
  T[pdiTwsNr] = Text(F.EdPrDtTwsNr);
  T[pdiVerwijzerType] = Text(Main.CbPrDtVerwijzerType);
  T[pdiTwsDatum] = Text(F.EdPrDtTwsDatum);
  T[pdiVerwijzer] = Text(F.EdPrDtVerwijzernaam);
  T[pdiTwsTijd] = Text(F.EdPrDtTwsTijd);
  // The detail screen's own allocation dates: the list's fields belong to the trajectory
  // selected there, which for a new trajectory is another one.
  T[pdiTwsStart] = Text(F.EdPrDtTwsIngangsdatum);
  T[pdiTwsEnd] = Text(F.EdPrDtTwsEinddatum);
  T[pdiClient] = Text(F.CbPrDtClient);
  T[pdiBsn] = std::to_string(Dm.Product.nClientBSN);
  T[pdiWoonplaats] = Text(F.EdPrDtWoonplaatsnaam);
  T[pdiCategorie] = Text(Main.CbPrDtCategorie);
  T[pdiCode] = Text(Main.CbPrDtCode);
  // Volume, unit and frequency become one phrase: "2", "uur" and "per week" give "2 uur per week".
  // An empty part still leaves its space.
  T[pdiOmvang] = Format("%s %s %s", Text(F.EdPrDtVolume_TagIsDigits), Text(Main.CbPrDtEenheid), Text(Main.CbPrDtFrequentie));
  T[pdiPeriode] = Text(F.CbPrDtPeriodIsMonth);
  T[pdiVoortgang] = Text(F.EdPrProgress);
  T[pdiStatus] = Text(F.EdPrStatus);
  // Counted from the code text set above, so it has to follow that assignment.
  Data.nCodeLines = ProductCodeLineCount(T[pdiCode]);
  return sSort;
}

void BtPrDtPrintClick(TFrmMain& Main, TTrajectoriesFrm& F, TDM& Dm, const std::function<void(const std::string&)>& Open) {
  // A refusal ends here, before anything is read or written.
  if (Main.ShowWarningWhenNotAllowed("het printen van rapporten, overzichten en facturen", TRights{0})) return;
  TProductDetailsPrintData Data;
  const std::string sSort = ReadProductDetailsPrintData(Main, F, Dm, Data);
  // The name needs the sort name, so the data is read before the path can be built.
  const std::string sFile = (std::filesystem::path(Dm.ReportsDir()) / ProductDetailsFileName(sSort, ZqNow())).string();
  PrintProductDetails(Data, sFile);
  Open(sFile);
  Main.ShowFeedback("Zorgtrajectdetails genereren...",
                    "Zorgtrajectdetails aangemaakt in Tovenlark/Reports. Dubbelklik deze statusregel om Tovenlark "
                    "folder te openen.",
                    100, 0);
}
