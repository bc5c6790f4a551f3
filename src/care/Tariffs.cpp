/*
 * Keeps the tariffs per municipality in the table CONTRACTEN, both for the grid that lists them
 * and for the dialog that edits one. Dates are day numbers, with TARIFF_OPEN_END for a tariff
 * without an end, and prices are whole cents. The editor is first given its values by Init; Save
 * then compares the input with those values, runs the checks and questions, and only after that
 * writes in one transaction. A refusal is raised as an exception that names the field concerned,
 * so nothing has been written when one arrives. The date and price helpers turn what was typed
 * into the numbers that Save expects.
 */
#include "care/Tariffs.h"

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"

namespace {

// The save accepts dates from twenty years back to five years ahead.
constexpr int32_t kMaxDaysBack = 7300;
// Years are counted as 365 days (20 x 365 = 7300, 5 x 365 = 1825), so leap days make the window
// slightly shorter than whole calendar years.
constexpr int32_t kMaxDaysAhead = 1825;

// Both ends of the window are allowed. The test on 0 also rejects the -1 that
// ReadContractDateTexts gives for an unreadable date.
bool IsPlausibleDay(int32_t nDay, int32_t nToday) {
  return nDay >= 0 && nDay >= nToday - kMaxDaysBack && nDay <= nToday + kMaxDaysAhead;
}

std::string DateText(int32_t nDay) { return ZqDateToStr(nDay, dfDMY, "", "", TARIFF_OPEN_END_TEXT); }

}  // namespace

// Columns are added in the order of the list, while the cells are filled through the ColGm
// constants; the list and these constants have to keep the same order.
void TariffsAddColumns(TZqGridData& Grd, const std::vector<TTariffsColumnDef>& Cols) {
  for (const TTariffsColumnDef& C : Cols) Grd.AddColumn(C.sName, 64, C.nTag);
}

// Built once, on the first call, and shared by reference afterwards. The columns without a title
// hold the row id and the plain day numbers next to the readable dates.
const std::vector<TTariffsColumnDef>& GmContractColumns() {
  static const std::vector<TTariffsColumnDef> Cols = {
      {"ColGmCategorie_TXT", "Categorie", 1}, {"ColGmPrijs_VAL", "Tarief", 0},
      {"ColGmEenheid_TXT", "Eenheid", 0},     {"ColGmBegin_LKPVAL", "Begin", 0},
      {"ColGmEind_LKPVAL", "Einde", 0},       {"ColGmID", "", 0},
      {"ColGmBegin_SORT", "", 0},             {"ColGmEind_SORT", "", 0},
  };
  return Cols;
}

void LoadContractenGridFromDB(TDM& Dm, TZqGridData& Grd, int32_t nSelectID, int32_t nGemeente, bool bActiveOnly) {
  std::string w = FormatUS("WHERE FSTAD = %d", nGemeente);
  if (bActiveOnly) {
    // Both limits are inclusive: a tariff is still active on its first and on its last day.
    const int32_t nToday = ZqToday();
    w = FormatUS("%s AND FBEGINDATUM <= %d AND FEINDDATUM >= %d", w, nToday, nToday);
  }
  Grd.SetSelected(-1);
  // The grid gets its size before the rows are read, so the count and the query below must use the
  // same condition. The two assertions catch a difference: one more row than counted stops inside
  // the loop, one fewer after it.
  const int nCount = Dm.DbGetIntDef("SELECT COUNT(*) FROM CONTRACTEN " + w, 0);
  Grd.SetRowCount(nCount);
  int nRow = 0, nSelRow = -1;
  {
    // Tariffs that end first come first; among equal end dates the latest begin leads.
    TSqlStatement Q(Dm.dbLocal, "SELECT * FROM CONTRACTEN " + w + " ORDER BY FEINDDATUM, FBEGINDATUM DESC");
    // Columns are found by name, so SELECT * does not depend on their order in the table.
    auto I = [&Q](const char* s) { return Q.ColumnInt(Q.ColumnIndex(s)); };
    while (Q.Step()) {
      if (nRow >= nCount) throw EZqAssertionFailed("LoadContractenGridFromDB too few rows");
      const int32_t nID = I("FID"), nBegin = I("FBEGINDATUM"), nEind = I("FEINDDATUM");
      Grd.SetCell(ColGmCategorie_TXT, nRow,
                  FormatCategorieAndCode(I("FFIN"), I("FCATEGORIE"), Q.ColumnText(Q.ColumnIndex("FCODE")), false,
                                         false));
      Grd.SetCell(ColGmPrijs_VAL, nRow, FormatEuro_ct(I("FPRIJS"), false));
      Grd.SetCell(ColGmEenheid_TXT, nRow, VecozoIntToTextDef(vlWJ756_Eh_Full, I("FEENHEID"), true, ""));
      Grd.SetCell(ColGmBegin_LKPVAL, nRow, DateText(nBegin));
      Grd.SetCell(ColGmEind_LKPVAL, nRow, DateText(nEind));
      Grd.SetCell(ColGmID, nRow, std::to_string(nID));
      // Day numbers are stored beside the texts because a date written day first does not sort in
      // order of time.
      Grd.SetCell(ColGmBegin_SORT, nRow, std::to_string(nBegin));
      Grd.SetCell(ColGmEind_SORT, nRow, std::to_string(nEind));
      if (nID == nSelectID) nSelRow = nRow;
      ++nRow;
    }
  }
  if (nRow < nCount) throw EZqAssertionFailed("LoadContractenGridFromDB too many rows");
  // Stays -1, no selection, when nSelectID is not among the rows, for instance because the active
  // filter left it out.
  Grd.SetSelected(nSelRow);
}

void GetGmContractSelection(const TZqGridData& Grd, int32_t nShownDebtor, bool bNew, int32_t& nContractID,
                            int32_t& nGemeente) {
  // Id 0 stands for a new tariff, which the editor later inserts. The municipality is checked in
  // both cases, as a new row needs it too.
  if (bNew) {
    nContractID = 0;
  } else {
    if (Grd.Selected() < 0) throw EZqError("Selecteer eerst een tarief!", HC_WARNING);
    nContractID = StrToIntExDef(Grd.Cell(ColGmID, Grd.Selected()), 0);
  }
  nGemeente = nShownDebtor;
  if (nGemeente <= 0) throw EZqAssertionFailed("Gemeente onbekend!");
}

void DeleteContract(TDM& Dm, int32_t nContractID) {
  Dm.DbExecSQL(FormatUS("DELETE FROM CONTRACTEN WHERE FID = %d", nContractID));
}

// Leaves out the source municipality itself and code 0. Name and code come in the order of the
// pairs that CopyContractToDebtors takes.
std::string CopyContractTargetsSql(int32_t nGemeente) {
  return FormatUS("SELECT FNAAM, FCODE FROM GEMEENTEN WHERE FCODE <> %d AND FCODE <> 0 ORDER BY FNAAM", nGemeente);
}

std::string CopyContractToDebtors(TDM& Dm, int32_t nContractID,
                                  const std::vector<std::pair<std::string, int32_t>>& Targets) {
  // The source is read completely before the transaction starts, so a missing tariff raises
  // without anything written.
  int32_t nFin = 0, nEenheid = 0, nPrijs = 0;
  if (!Dm.DbGet3IntDef(FormatUS("SELECT FFIN, FEENHEID, FPRIJS FROM CONTRACTEN WHERE FID = %d", nContractID), nFin,
                       nEenheid, nPrijs, assCompleteOnly, 0, 0, 0))
    throw EZqAssertionFailed("BUG: Contract niet gevonden tijdens copy deel 1");
  std::string sCode;
  int32_t nCat = 0, nBegin = 0, nEind = 0;
  if (!Dm.DbGet1Str3IntDef(
          FormatUS("SELECT FCODE, FCATEGORIE, FBEGINDATUM, FEINDDATUM FROM CONTRACTEN WHERE FID = %d", nContractID),
          sCode, nCat, nBegin, nEind, assCompleteOnly, "", 0, 0, 0))
    throw EZqAssertionFailed("BUG: Contract niet gevonden tijdens copy deel 2");
  std::string sReport = "Het tarief is naar de volgende gemeenten gekopiëerd:";
  // One transaction for all targets: when an insert fails, Commit is not reached and none of the
  // copies is kept.
  TSqlTransaction Tr = Dm.StartTransaction();
  for (const auto& [sName, nStad] : Targets) {
    const int32_t nNewID = GetNewContractID();
    // The code is text and goes in as a bound parameter, so quotes in it cannot break the
    // statement; the other values are numbers.
    Dm.DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, "
                          "FEENHEID, FPRIJS) VALUES (%d, %d, %d, %d, :P1, %d, %d, %d, %d)",
                          nNewID, nStad, nFin, nCat, nBegin, nEind, nEenheid, nPrijs),
                 {sCode});
    sReport += "\r   - " + sName;
  }
  Tr.Commit();
  return sReport;
}

// ---- The tariff dialog ----

void ReadContractDateTexts(std::string& sBegin, std::string& sEind, int32_t& nBegin, int32_t& nEind) {
  // -1 means unreadable. In that case the typed text is left as it was, and CheckInput refuses the
  // number later; a readable date is written back in its full form.
  nBegin = -1;
  nEind = -1;
  int32_t n = 0;
  if (ZqStrToDate(sBegin, dfDMY, n, ZQ_TWO_DIGIT_YEAR_PIVOT)) {
    nBegin = n;
    sBegin = ZqDateToStr(n, dfDMY);
  }
  // Tested before parsing, so both an empty field and the open end text mean "no end" and are not
  // taken for a wrong date.
  if (IsBlankStr(sEind) || IsSameText(TrimLowChars(sEind), TARIFF_OPEN_END_TEXT)) {
    sEind = TARIFF_OPEN_END_TEXT;
    nEind = TARIFF_OPEN_END;
  } else if (ZqStrToDate(sEind, dfDMY, n, ZQ_TWO_DIGIT_YEAR_PIVOT)) {
    nEind = n;
    sEind = ZqDateToStr(n, dfDMY);
  }
}

int32_t ContractPriceToCents(double rEuro) {
  // Halves go away from zero: 0.125 euro is 12.5 cents and becomes 13. The result is limited to
  // the 32-bit range before the cast, which would otherwise change a too large amount into another
  // number.
  const int64_t n = RoundHalfAwayFromZero(rEuro * 100);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

void TContractEditor::Init(int32_t nID, int32_t nGemeente, const TContractValues& Defaults) {
  m_nID = nID;
  m_nGemeente = nGemeente;
  SetValues(Defaults);
  m_bCalenderStartedFromBegindate = false;
  // For an existing tariff the row replaces the defaults set just above. NULL columns are allowed
  // and become '' or 0, except the end date, which becomes open.
  if (nID > 0 &&
      !m_Dm.DbGet1Str6IntDef(FormatUS("SELECT FCODE, FFIN, FCATEGORIE, FEENHEID, FPRIJS, FBEGINDATUM, FEINDDATUM "
                                      "FROM CONTRACTEN WHERE FID = %d",
                                      nID),
                             m_sCode, m_nFin, m_nCategorie, m_nEenheidCode, m_nPrijsCt, m_nBeginDt, m_nEindDt,
                             assAllowNullFields, "", 0, 0, 0, 0, 0, TARIFF_OPEN_END))
    throw EZqError(Format("Tarief %d niet gevonden!", nID));
  SetExpectUseMonthPeriod();
}

void TContractEditor::SetValues(const TContractValues& V) {
  m_nFin = V.nFin;
  m_nCategorie = V.nCategorie;
  m_sCode = V.sCode;
  m_nEenheidCode = V.nEenheid;
  m_nPrijsCt = V.nPrijsCt;
  m_nBeginDt = V.nBegin;
  m_nEindDt = V.nEind;
}

// The values are given by position, so their order has to follow the fields of TContractValues, as
// it must in Save, where the two are compared.
TContractValues TContractEditor::Values() const {
  return {m_nFin, m_nCategorie, m_sCode, m_nEenheidCode, m_nPrijsCt, m_nBeginDt, m_nEindDt};
}

void TContractEditor::CheckInput(const TContractInput& In) const {
  const int32_t nToday = ZqToday();
  // The first failing check decides which field is reported, so the order here is the order in
  // which a user is led through the errors.
  if (In.nFin < 0) throw EContractRefusal(cfFin, "Specificeer het type financiering!");
  if (In.nPrijsCt <= 0) throw EContractRefusal(cfTarief, "Specificeer het tarief!");
  if (In.nBegin < 0 || !IsPlausibleDay(In.nBegin, nToday))
    throw EContractRefusal(cfBegindatum, "Specificeer een geldige Begindatum!");
  // An open end skips the window, which would otherwise refuse it for lying too far ahead.
  if (In.nEind != TARIFF_OPEN_END && (In.nEind < 0 || !IsPlausibleDay(In.nEind, nToday)))
    throw EContractRefusal(cfEinddatum, "Specificeer een geldige Einddatum!");
  // Equal dates are refused as well: begin 100 needs an end of at least 101.
  if (In.nBegin >= In.nEind)
    throw EContractRefusal(cfBegindatum, "De Begindatum moet voor de Einddatum liggen!");
  if (In.nCategorie <= 0) throw EContractRefusal(cfCategorie, "Specificeer een geldige categorie!");
  // Looks at the flag and not at the code text, so it is the choice itself that is required.
  if (!In.bCodeChosen)
    throw EContractRefusal(cfCode,
                           "Specificeer een geldige code! Tarieven voor een hele categories zonder specifieke code "
                           "zijn niet toegestaan.");
  if (In.nEenheid <= 0) throw EContractRefusal(cfEenheid, "Specificeer een geldige eenheid!");
}

int32_t CountOverlappingContracts(TDM& Dm, int32_t nOwnID, int32_t nGemeente, int32_t nFin, int32_t nCategorie,
                                  const std::string& sCode, int32_t nBegin, int32_t nEind) {
  // Periods that share a single day overlap. Against a stored 100 to 200, a new 200 to 300 counts
  // and 201 to 300 does not. The unit is not compared, so a tariff with another unit for the same
  // code still counts. The own id is left out so that an edited tariff does not collide with
  // itself.
  return Dm.DbGetIntFmtDef(FormatUS("SELECT COUNT(*) FROM CONTRACTEN WHERE FID <> %d AND FSTAD = %d AND FFIN = %d "
                                    "AND FCATEGORIE = %d AND FCODE = :PC AND (FBEGINDATUM <= %d AND FEINDDATUM >= %d)",
                                    nOwnID, nGemeente, nFin, nCategorie, nEind, nBegin),
                           {sCode}, 0);
}

void TContractEditor::CheckOverlap(const TContractInput& In, const TContractQuestions& Qs) const {
  if (CountOverlappingContracts(m_Dm, m_nID, m_nGemeente, In.nFin, In.nCategorie, In.sCode, In.nBegin, In.nEind) <=
      0)
    return;
  // An overlap passes only when the setting allows it and the user answers OK; without a question
  // handler it is refused.
  if (m_Dm.m_bAllowContractOverlap && Qs.WarnOkCancel && Qs.WarnOkCancel(CONTRACT_OVERLAP_QUESTION)) return;
  throw EContractRefusal(cfCategorie, CONTRACT_OVERLAP_MSG);
}

void TContractEditor::CheckBeginAdvice(const TContractInput& In, const TContractQuestions& Qs) const {
  const std::string sPeriod = m_bExpectUseMonthPeriod ? "maand" : "4 weken";
  // The first day of the period that holds the begin date. With monthly periods, a begin on 15
  // March gives 1 March as the advised date.
  const int32_t nFirst =
      m_Dm.PeriodFirstDate_ofID(m_bExpectUseMonthPeriod, m_Dm.PeriodID_ofDate(m_bExpectUseMonthPeriod, In.nBegin));
  // The date the editor was opened with is accepted without a question, so changing only the price
  // does not bring up the advice again.
  if (In.nBegin == nFirst || In.nBegin == m_nBeginDt) return;
  const std::string sAsk = Format(
      "Het wordt sterk aanbevolen het tarief op een declaratieperiode-grens of op de begindatum van de toewijzing "
      "te laten beginnen indien van toepassing. Declaratie is per %s, dus kies bijvoorbeeld %s.\r\rKies annuleren "
      "om dit aan te passen.",
      sPeriod, ZqDateToStr(nFirst, dfDMY));
  if (Qs.WarnOkCancel && Qs.WarnOkCancel(sAsk)) return;
  throw EContractRefusal(cfBegindatum, CONTRACT_BEGIN_ADVICE_REFUSAL);
}

TContractSaveResult TContractEditor::Save(const TContractInput& In, const TContractQuestions& Qs) {
  const TContractValues New{In.nFin, In.nCategorie, In.sCode, In.nEenheid, In.nPrijsCt, In.nBegin, In.nEind};
  // An existing tariff without changes returns before the checks, so it can be closed even if its
  // dates have since left the allowed window. A new one goes on, even when it equals its defaults.
  if (m_nID > 0 && New == Values()) return csrUnchanged;
  // The plain checks come first because the other two work with the dates and the category. All
  // questions are answered before the transaction opens, so it does not wait for the user.
  CheckInput(In);
  CheckOverlap(In, Qs);
  CheckBeginAdvice(In, Qs);

  // The new row, its values and the links are one step: a failure leaves no half tariff.
  int32_t nID = m_nID;
  int32_t nLinked = 0;
  {
    TSqlTransaction Tr = m_Dm.StartTransaction();
    // Only the key and the municipality are inserted; the update below fills in the rest, so new
    // and existing tariffs share one statement for their values.
    if (nID <= 0) {
      nID = GetNewContractID();
      m_Dm.DbExecSQL(FormatUS("INSERT INTO CONTRACTEN (FID, FSTAD) VALUES (%d, %d)", nID, m_nGemeente));
    }
    m_Dm.DbExecSQL(FormatUS("UPDATE CONTRACTEN SET FFIN = %d, FCATEGORIE = %d, FCODE = :PC, FPRIJS = %d, "
                            "FEENHEID = %d, FBEGINDATUM = %d, FEINDDATUM = %d WHERE FID = %d",
                            In.nFin, In.nCategorie, In.nPrijsCt, In.nEenheid, In.nBegin, In.nEind, nID),
                   {In.sCode});
    // Runs after the update and before the commit, so the links and the tariff they point to are
    // kept or dropped together.
    nLinked = AutoLinkProductsToContract(nID, m_nGemeente, In.nFin, In.nCategorie, In.nEenheid, In.nBegin, In.nEind,
                                         In.sCode, false);
    Tr.Commit();
  }
  // Taken over only after the commit. After a failure the editor still holds its old id and
  // values, so a new attempt inserts again; after success the next Save updates this row.
  m_nID = nID;
  SetValues(New);
  if (nLinked > 0 && Qs.Inform) Qs.Inform(AutoLinkedNotice(nLinked));
  return csrSaved;
}

// One gives "1 Zorgtraject zonder tarief is nu ...", three gives "3 Zorgtrajecten zonder tarief
// zijn nu ...".
std::string AutoLinkedNotice(int32_t nCount) {
  if (nCount <= 0) return "";
  return Format("%d Zorgtraject%s zonder tarief %s nu automatisch gekoppeld aan dit tarief.", nCount,
                nCount > 1 ? "en" : "", nCount > 1 ? "zijn" : "is");
}

int32_t ContractDateStep(TDM& Dm, TContractDateStep Step, const std::string& sText, bool bMonths) {
  const int32_t nToday = ZqToday();
  // An unreadable text counts as today, so the step buttons also work from an empty field.
  const int32_t d = ZqStrToDateDef(sText, dfDMY, ZQ_TWO_DIGIT_YEAR_PIVOT, nToday);
  const int32_t p = Dm.PeriodID_ofDate(bMonths, d);
  int32_t nFirst = 0, nLast = 0;
  Dm.PeriodFirstLastDate_ofID(bMonths, p, nFirst, nLast);
  switch (Step) {
    // Goes to the start of the current period first and moves a period back only from there. By
    // month, 15 March gives 1 March, and 1 March gives 1 February.
    case cdsBeginBack: return d == nFirst ? Dm.PeriodFirstDate_ofID(bMonths, p - 1) : nFirst;
    case cdsBeginForward: return Dm.PeriodFirstDate_ofID(bMonths, p + 1);
    case cdsEndBack: return Dm.PeriodLastDate_ofID(bMonths, p - 1);
    // The mirror image for the end date: 15 March gives 31 March, and 31 March gives 30 April. The
    // other two steps leave the current period at once, so 15 March gives 1 April for the begin
    // and the last day of February for the end.
    case cdsEndForward: return d == nLast ? Dm.PeriodLastDate_ofID(bMonths, p + 1) : nLast;
  }
  throw EZqAssertionFailed("ContractDateStep: onbekende stap");
}
