// The change request (317): lines, checks, storage, document and delivery.
//
// The rows are stored and committed before the file is written and handed over,
// as for the allocation request: the document is built and checked in memory
// first, so a document the standard would refuse stops the request before
// anything is stored.
#include "care/ChangeRequest.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <set>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "messages/JW317_v32.h"
#include "messages/WMO317_v32.h"
#include "platform/net/ZqHttp.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

// The delete in RemoveStoredRequest spells the same number out in its SQL, so the two must stay
// equal.
constexpr int32_t MSG_TYPE_317 = 317;

std::string IntStr(int64_t n) { return std::to_string(n); }

// The grid shows a category it cannot name by its number rather than fail.
std::string CategorieText(int32_t nFin, int32_t nCat, const std::string& sCode) {
  try {
    return FormatCategorieAndCode(nFin, nCat, sCode, false, true);
  } catch (const std::exception&) {
    // Reached when the lookup throws. The number is padded to two digits: category 5 shows as
    // "05", and with code 45A01 as "05 [45A01]".
    return sCode.empty() ? Format("%.2d", nCat) : Format("%.2d [%s]", nCat, sCode);
  }
}

std::string DmyText(int32_t nDate) { return ZqDateToStr(nDate, dfDMY, "", "", "Open einde"); }

// Fills eight neighbouring columns from nFirstCol. The offsets must match ReadValues and the order
// of the hidden columns in VW_COLUMNS, because VwWriteLine uses this once for the new values and
// once for the old ones.
void WriteValues(TZqGridData& Grd, int nRow, int nFirstCol, const TVwValues& V) {
  Grd.SetCell(nFirstCol + 0, nRow, IntStr(V.nCat));
  Grd.SetCell(nFirstCol + 1, nRow, V.sCode);
  Grd.SetCell(nFirstCol + 2, nRow, IntStr(V.nBegin));
  Grd.SetCell(nFirstCol + 3, nRow, IntStr(V.nEinde));
  Grd.SetCell(nFirstCol + 4, nRow, IntStr(V.nVolume));
  Grd.SetCell(nFirstCol + 5, nRow, IntStr(V.nEenheid));
  Grd.SetCell(nFirstCol + 6, nRow, IntStr(V.nFreq));
  Grd.SetCell(nFirstCol + 7, nRow, IntStr(V.nBudget));
}

// The inverse of WriteValues. An empty or unreadable number becomes 0, which CheckVerzoekWijziging
// then reports as missing on a line that is sent as new or changed.
TVwValues ReadValues(const TZqGridData& Grd, int nRow, int nFirstCol) {
  TVwValues V;
  V.nCat = StrToIntDef(Grd.Cell(nFirstCol + 0, nRow), 0);
  V.sCode = Grd.Cell(nFirstCol + 1, nRow);
  V.nBegin = StrToIntDef(Grd.Cell(nFirstCol + 2, nRow), 0);
  // The end falls back to the open end instead of 0, since 0 would lie before any begin date and
  // be refused as such.
  V.nEinde = StrToIntDef(Grd.Cell(nFirstCol + 3, nRow), VW_OPEN_END);
  V.nVolume = StrToIntDef(Grd.Cell(nFirstCol + 4, nRow), 0);
  V.nEenheid = StrToIntDef(Grd.Cell(nFirstCol + 5, nRow), 0);
  V.nFreq = StrToIntDef(Grd.Cell(nFirstCol + 6, nRow), 0);
  V.nBudget = StrToIntDef(Grd.Cell(nFirstCol + 7, nRow), 0);
  return V;
}

// Logs the refusal on one line, with the dialog's line breaks turned into spaces, and throws the
// text as it was. Callers have no return after it: the checks below a refusal rely on it never
// coming back.
[[noreturn]] void Refuse(const std::string& sMsg, int nHelpContext) {
  Log(llInfo, ReplaceLineBreaks(sMsg, " "));
  throw EZqError(sMsg, nHelpContext);
}

// The format must hold exactly one %d, for the line number as the user counts it, from 1. Refusals
// that also name a date or a second line call Refuse with their own Format.
[[noreturn]] void RefuseLine(const char* sFmt, int nLine) { Refuse(Format(sFmt, nLine), HC_INFORMATION); }

bool IsOpenEnd(int32_t nEinde) { return nEinde < 1 || nEinde == VW_OPEN_END; }

// Shared by the count in VwCheckMayOpen and the query in VwLoadLines, so that with the same values
// both see the same rows. P4 and P5 both take today: a trajectory that starts or ends today still
// counts as active. The text starts at FROM, so each caller puts its own SELECT list in front.
const char* const ACTIVE_WHERE =
    " FROM PRODUCTEN WHERE FSTAD = :P1 AND FFIN = :P2 AND FBSN = :P3 AND FTWS_NR > 0 AND FAAN > 0 AND "
    "FTWS_INGANGSDATUM <= :P4 and FTWS_EINDDATUM >= :P5 AND FID = FORG_ID";

// One writer for both standards: they differ in unit and BerichtCode.
template <class TRoot>
void Fill317(const TRoot& Root, const TVwRequest& R, const char* sBerichtCode, int32_t nAgb, int32_t nMsgID,
             int32_t nDate) {
  const std::string sMsgID = IntStr(nMsgID);
  auto H = Root.GetHeader();
  H.SetBerichtCode(sBerichtCode);
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(IntStr(nAgb));
  H.SetOntvanger(VecozoIntToCode(R.nStad, vlGemeenten));
  H.GetBerichtIdentificatie().SetIdentificatie(sMsgID);
  H.GetBerichtIdentificatie().SetDagtekening(nDate);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");

  auto Cl = Root.GetClient();
  Cl.SetBsn(BsnToStr(R.nBsn));
  auto V = Cl.GetVerzoek();
  // The message number serves as the identification in the header and as the provider's reference;
  // WriteToXML317 also stores it as FIDENT.
  V.SetReferentieAanbieder(sMsgID);
  V.SetRedenVerzoek(VecozoIntToCode(R.nReden, vlWJ758_RedenVzk));

  // Generic because changed and new products are different types with the same setters. A product
  // gets either a budget or a volume with unit and frequency, never both, and the budget decides:
  // any value other than 0 leaves the volume out.
  auto SetPeriodAndAmount = [](auto& P, const TVwValues& N) {
    P.SetGewensteIngangsdatum(N.nBegin);
    // An open end is expressed by leaving the element out, so neither 0 nor VW_OPEN_END may reach
    // the document as a date.
    if (N.nEinde > 0 && N.nEinde < VW_OPEN_END) P.SetEinddatum(N.nEinde);
    if (N.nBudget == 0) {
      P.GetOmvang().SetVolume(N.nVolume);
      P.GetOmvang().SetEenheid(VecozoIntToCode(N.nEenheid, vlWJ756_Eh_Full));
      P.GetOmvang().SetFrequentie(VecozoIntToCode(N.nFreq, vlJWMO757_Freq));
    } else {
      P.SetBudget(N.nBudget);
    }
  };
  // Three passes, one per kind of line, keep the groups in a fixed order whatever the order in the
  // grid: rows that are new, unchanged, changed come out as unchanged, changed, new. Within a
  // group the grid order stays. An unchanged product is named by its allocation number alone.
  for (const TVwLine& L : R.Lines)
    if (L.ChgType == ctOngewijzigd) V.GetOngewijzigdeProducten().Add().SetToewijzingNummer(L.nTwsNr);
  for (const TVwLine& L : R.Lines) {
    if (L.ChgType != ctTeWijzigen) continue;
    auto P = V.GetTeWijzigenProducten().Add();
    P.SetToewijzingNummer(L.nTwsNr);
    SetPeriodAndAmount(P, L.New);
  }
  for (const TVwLine& L : R.Lines) {
    if (L.ChgType != ctNieuw) continue;
    auto P = V.GetNieuweProducten().Add();
    // Only new products state what care they are for; a changed one is identified by its
    // allocation number. Category and code are written separately, because a budget line may lack
    // either of them.
    if (L.New.nCat > 0) P.GetProduct().SetCategorie(VecozoIntToCode(L.New.nCat, vlALL_ProdCat));
    if (!L.New.sCode.empty()) P.GetProduct().SetCode(L.New.sCode);
    SetPeriodAndAmount(P, L.New);
  }
}

// Stores what each kind of line has: an unchanged line its old values, a changed line both sets, a
// new line only its new values under allocation number 0. FCHG_TYPE is written as a literal 0, 1
// or 2 in these three cases. The numbers are formatted into the SQL in column order, so a column
// added to the list needs its argument at the same place; the product code is text and is bound as
// :P1.
void InsertLine(TDM& Dm, int32_t nMsgID, const TVwLine& L) {
  const TVwValues& N = L.New;
  const TVwValues& O = L.Old;
  switch (L.ChgType) {
    case ctOngewijzigd:
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FCHG_TYPE, FOLD_BEGIN, FOLD_EINDE, "
                            "FOLD_VOLUME, FOLD_EENHEID, FOLD_FREQ, FOLD_BUDGET) VALUES (%d, %d, %d, %d, %d, %d, %d, "
                            "%d, %d)",
                            nMsgID, L.nTwsNr, 0, O.nBegin, O.nEinde, O.nVolume, O.nEenheid, O.nFreq, O.nBudget));
      break;
    case ctTeWijzigen:
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FNEW_PRODCAT, FNEW_PRODCODE, FNEW_BEGIN, "
                            "FNEW_EINDE, FNEW_VOLUME, FNEW_EENHEID, FNEW_FREQ, FNEW_BUDGET,  FCHG_TYPE, FOLD_BEGIN, "
                            "FOLD_EINDE, FOLD_VOLUME, FOLD_EENHEID, FOLD_FREQ, FOLD_BUDGET) VALUES (%d, %d, %d, :P1, "
                            "%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d)",
                            nMsgID, L.nTwsNr, N.nCat, N.nBegin, N.nEinde, N.nVolume, N.nEenheid, N.nFreq, N.nBudget,
                            1, O.nBegin, O.nEinde, O.nVolume, O.nEenheid, O.nFreq, O.nBudget),
                   {N.sCode});
      break;
    case ctNieuw:
      Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD_317_LINE (FMSG, FTWS_NR, FCHG_TYPE, FNEW_PRODCAT, FNEW_PRODCODE, "
                            "FNEW_BEGIN, FNEW_EINDE, FNEW_VOLUME, FNEW_EENHEID, FNEW_FREQ, FNEW_BUDGET) VALUES (%d, "
                            "%d, %d, %d, :P1, %d, %d, %d, %d, %d, %d)",
                            nMsgID, 0, 2, N.nCat, N.nBegin, N.nEinde, N.nVolume, N.nEenheid, N.nFreq, N.nBudget),
                   {N.sCode});
      break;
  }
}

// Undoes a committed request whose file could not be written, so that it does
// not count as open and can be made again.
void RemoveStoredRequest(TDM& Dm, int32_t nMsgID) {
  // Mirrors the inserts of WriteToXML317: a table that gets rows there needs a delete here.
  // MSG_HDR holds the message number in FID, the other tables in FMSG. One transaction keeps a
  // half-removed request from staying behind.
  const std::string sID = IntStr(nMsgID);
  TSqlTransaction Tx = Dm.StartTransaction();
  for (const char* sSql : {"DELETE FROM MSG_PROD WHERE FMSG = :P1", "DELETE FROM MSG_PROD_317_LINE WHERE FMSG = :P1",
                           "DELETE FROM MSG_CLIENT WHERE FMSG = :P1", "DELETE FROM MSG_HDR_317 WHERE FMSG = :P1",
                           "DELETE FROM MSG_HDR WHERE FID = :P1", "DELETE FROM OUTBOX_FILE WHERE FMSG = :P1 AND "
                           "FMSG_TYPE = 317"})
    Dm.DbExecSQL(sSql, {sID});
  Tx.Commit();
}

}  // namespace

// The position in this table is the column number in the grid, so the order must agree with the
// ColVw constants and with the offsets in WriteValues. The first nine are what the user sees. The
// sixteen without title or width carry the raw numbers and codes, eight for the new values and
// then eight for the old.
const TVwColumnDef VW_COLUMNS[VW_COL_COUNT] = {
    {"ColVwState_VAL", "St.", 90, 0},
    {"ColVwToewijzing_VAL", "Toewijzing", 80, 0},
    {"ColVwCat_TXT", "Categorie", 200, 1},
    {"ColVwBegin_LKPVAL", "Begin", 80, 0},
    {"ColVwEinde_LKPVAL", "Einde", 80, 0},
    {"ColVwVolume_LKPVAL", "Omvang", 70, 0},
    {"ColVwEenheid_TXT", "Eenheid", 90, 0},
    {"ColVwFreq_TXT", "Frequentie", 90, 0},
    {"ColVwBudget_LKPVAL", "Budget", 80, 0},
    {"ColVwCat_VAL", "", 0, 0},
    {"ColVwCode_STR", "", 0, 0},
    {"ColVwBegin_SORT", "", 0, 0},
    {"ColVwEinde_SORT", "", 0, 0},
    {"ColVwVolume_SORT", "", 0, 0},
    {"ColVwEenheid_VAL", "", 0, 0},
    {"ColVwFreq_VAL", "", 0, 0},
    {"ColVwBudget_SORT", "", 0, 0},
    {"ColVwOldCat_VAL", "", 0, 0},
    {"ColVwOldCode_STR", "", 0, 0},
    {"ColVwOldBegin_VAL", "", 0, 0},
    {"ColVwOldEinde_VAL", "", 0, 0},
    {"ColVwOldVolume_VAL", "", 0, 0},
    {"ColVwOldEenheid_VAL", "", 0, 0},
    {"ColVwOldFreq_VAL", "", 0, 0},
    {"ColVwOldBudget_VAL", "", 0, 0},
};

// Expects a grid without columns; otherwise the positions shift and the ColVw constants point at
// the wrong cells.
void AddVwColumns(TZqGridData& Grd) {
  for (const TVwColumnDef& C : VW_COLUMNS) Grd.AddColumn(C.sName, C.dWidth, C.nTag);
}

// The allocation number is looked at first, because a new row starts with equal old and new values
// and would otherwise pass for unchanged. For an existing allocation the state follows the values
// both ways: typing the original value back makes the line unchanged again.
TChgType317 VwLineChangeState(const TVwLine& Line) {
  if (Line.nTwsNr <= 0) return ctNieuw;
  return Line.New == Line.Old ? ctOngewijzigd : ctTeWijzigen;
}

// The cast needs TChgType317 and TChangeState to give the same numbers to the same states;
// VwWriteLine and VwReadLine depend on this too.
std::string VwChangeStateText(TChgType317 ChgType) {
  return ChangeStateToText(static_cast<TChangeState>(ChgType), "Ongewijzigd", "Gewijzigd", "Nieuw");
}

// Amounts in euros are kept as whole cents, so 1250 is shown as twelve and a half with two
// decimals. In any other unit 1250 is shown as it is.
std::string VwQuantityText(int32_t nQuantity, int32_t nEenheid) {
  if (nEenheid == VW_EENHEID_EURO) return Format("%.2f", nQuantity / 100.0);
  return Format("%d", nQuantity);
}

void VwWriteLine(TZqGridData& Grd, int nRow, const TVwLine& L, int32_t nFin) {
  const TVwValues& N = L.New;
  // The state is kept in the cell as the number of its picture, and VwReadLine turns that back
  // with the same three picture constants. Both places must use them in the same order.
  Grd.SetCell(ColVwState_VAL, nRow,
              IntStr(ChangeStateToImgIdx(static_cast<TChangeState>(L.ChgType), VW_IMG_UNCHANGED, VW_IMG_CHANGED,
                                         VW_IMG_NEW)));
  Grd.SetCell(ColVwToewijzing_VAL, nRow, L.nTwsNr > 0 ? IntStr(L.nTwsNr) : "");
  Grd.SetCell(ColVwCat_TXT, nRow, CategorieText(nFin, N.nCat, N.sCode));
  Grd.SetCell(ColVwBegin_LKPVAL, nRow, DmyText(N.nBegin));
  Grd.SetCell(ColVwEinde_LKPVAL, nRow, DmyText(N.nEinde));
  // A budget line shows "n.v.t." as its volume, a line without a budget shows it as its budget.
  Grd.SetCell(ColVwVolume_LKPVAL, nRow, N.nBudget != 0 ? "n.v.t." : VwQuantityText(N.nVolume, N.nEenheid));
  Grd.SetCell(ColVwEenheid_TXT, nRow, VecozoIntToTextDef(vlWJ756_Eh_Full, N.nEenheid, false, ""));
  Grd.SetCell(ColVwFreq_TXT, nRow, VecozoIntToTextDef(vlJWMO757_Freq, N.nFreq, false, ""));
  Grd.SetCell(ColVwBudget_LKPVAL, nRow, N.nBudget > 0 ? VwQuantityText(N.nBudget, N.nEenheid) : "n.v.t.");
  // These hidden cells are what VwReadLine takes the values from. The texts above are for display
  // and are not parsed back, so a value written only as text would be lost on the next read.
  WriteValues(Grd, nRow, ColVwCat_VAL, N);
  WriteValues(Grd, nRow, ColVwOldCat_VAL, L.Old);
}

// Rebuilds a line from the state, the allocation number and the hidden cells. A new row has an
// empty number cell, which reads as 0 and so stays new in VwLineChangeState.
TVwLine VwReadLine(const TZqGridData& Grd, int nRow) {
  TVwLine L;
  L.ChgType = static_cast<TChgType317>(ImgIdxToChangeState(StrToIntDef(Grd.Cell(ColVwState_VAL, nRow), -1),
                                                           VW_IMG_UNCHANGED, VW_IMG_CHANGED, VW_IMG_NEW));
  L.nTwsNr = StrToIntDef(Grd.Cell(ColVwToewijzing_VAL, nRow), 0);
  L.New = ReadValues(Grd, nRow, ColVwCat_VAL);
  L.Old = ReadValues(Grd, nRow, ColVwOldCat_VAL);
  return L;
}

// Keeps the order of the grid, so that position plus 1 is the row number that
// CheckVerzoekWijziging names in its refusals.
std::vector<TVwLine> VwReadLines(const TZqGridData& Grd) {
  std::vector<TVwLine> Lines;
  Lines.reserve(static_cast<size_t>(Grd.RowCount()));
  for (int r = 0; r < Grd.RowCount(); ++r) Lines.push_back(VwReadLine(Grd, r));
  return Lines;
}

TVwValues VwValuesFromEditors(const TVwEditorInput& In) {
  TVwValues V;
  V.nCat = In.nCat;
  V.sCode = In.sCode;
  V.nEenheid = In.nEenheid;
  V.nFreq = In.nFreq;
  // A begin that cannot be read becomes 0 and is later refused as missing; an end that cannot be
  // read counts as open.
  V.nBegin = ZqStrToDateDef(In.sBegin, dfDMY, 70, 0);
  V.nEinde = ZqStrToDateDef(In.sEinde, dfDMY, 70, VW_OPEN_END);
  double dQuantity = StrToFloatExDef(In.sQuantity, 0);
  // Scaled to cents before the rounding below, or the cents would be rounded away: 12.5 euros
  // becomes 1250, not 13.
  if (In.nEenheid == VW_EENHEID_EURO) dQuantity *= 100;
  // Stored as 32-bit numbers; a negative amount means nothing in a request.
  const int64_t nQuantity =
      std::clamp<int64_t>(RoundHalfAwayFromZero(dQuantity), 0, std::numeric_limits<int32_t>::max());
  // The editors have one quantity field. With both a category and a code it is the volume, with
  // either of them missing it is the budget; the other one stays 0. So 1250 with category 45 but
  // no code is stored as a budget of 1250.
  if (V.nCat > 0 && !V.sCode.empty())
    V.nVolume = static_cast<int32_t>(nQuantity);
  else
    V.nBudget = static_cast<int32_t>(nQuantity);
  return V;
}

// Tells whether the values differ from those in the row; with bStore false it only asks and leaves
// the grid alone. When they are equal nothing is written, so a fresh row also keeps its "Nieuw
// traject..." text.
bool VwStoreValuesInRow(TZqGridData& Grd, int nRow, const TVwValues& Values, bool bStore, int32_t nFin) {
  TVwLine L = VwReadLine(Grd, nRow);
  if (L.New == Values) return false;
  if (bStore) {
    L.New = Values;
    // Must come after the new values are set and before the row is written, since it compares them
    // with the old values that stay in the row.
    L.ChgType = VwLineChangeState(L);
    VwWriteLine(Grd, nRow, L, nFin);
  }
  return true;
}

int VwAddNewRow(TZqGridData& Grd, int32_t nFin, int32_t nToday) {
  const int nRow = Grd.RowCount();
  Grd.SetRowCount(nRow + 1);
  TVwLine L;
  L.ChgType = ctNieuw;
  // Today is just a starting value: CheckVerzoekWijziging accepts a new line only from tomorrow
  // on, so the user still has to pick a date.
  L.New.nBegin = nToday;
  L.Old = L.New;
  VwWriteLine(Grd, nRow, L, nFin);
  // Has to follow VwWriteLine, which fills these cells with texts for zero values. Only the
  // display is replaced; the hidden cells keep their numbers.
  Grd.SetCell(ColVwCat_TXT, nRow, "Nieuw traject...");
  for (int c : {ColVwVolume_LKPVAL, ColVwEenheid_TXT, ColVwFreq_TXT, ColVwBudget_LKPVAL}) Grd.SetCell(c, nRow, "");
  Grd.SetSelected(nRow);
  return nRow;
}

const char* const VW_REMOVE_REFUSED =
    "Alleen nieuw toegevoegde trajecten kunnen hier verwijderd worden.\r\rOm lopende trajecten te beeindigen kunt u "
    "het beste de einddatum ervan wijzigen naar vandaag of het einde van de huidge declaratieperiode.";

// False means nothing was removed, either because there is no such row or because it has an
// allocation number and so is not a new one.
bool VwRemoveRow(TZqGridData& Grd, int nRow) {
  if (nRow < 0 || nRow >= Grd.RowCount()) return false;
  if (StrToIntDef(Grd.Cell(ColVwToewijzing_VAL, nRow), 0) > 0) return false;
  const int nLast = Grd.RowCount() - 1;
  // The last row fills the gap and the grid is then cut by one, so the order can change: removing
  // row 1 of rows 0 to 4 moves row 4 to place 1. The copy must come before the cut.
  if (nRow != nLast) StringGridCopyRowData(Grd, nLast, nRow);
  Grd.SetRowCount(nLast);
  return true;
}

// ---------------------------------------------------------------------------
// Opening

TVwHeader VwCheckMayOpen(TDM& Dm, const TProduct& Product, bool bRowSelected) {
  TVwHeader H;
  int32_t nOverleden = 0, nAan = 0;
  // Without a matching client the defaults are filled in, and the zero for FAAN then leads to the
  // refusal for a client not in care.
  Dm.DbGet1Str3IntDef(FormatUS("SELECT C.FDISPLAYNAAM, C.FBSN, C.FOVERLEDEN, C.FAAN FROM CLIENTEN C, PRODUCTEN P "
                               "WHERE P.FID = %d AND P.FBSN = C.FBSN",
                               Product.ID()),
                      H.sClientName, H.nBsn, nOverleden, nAan, assAllowNullFieldsAndNoRecords, "", 0, 0, 0);
  // Comes before the refusals about the client, which would make no sense to a user who has not
  // selected a trajectory yet.
  if (!bRowSelected) Refuse("Selecteer eerst een zorgtraject in bovenstaande lijst.", HC_WARNING);
  if (nAan < 1)
    Refuse("De geselecteerde cliënt is momenteel niet bij ons in zorg.\r\rControleer dit en pas zonodig de cliënt "
           "instellingen aan.",
           HC_WARNING);
  if (H.nBsn < 1) Refuse("De geselecteerde cliënt heeft geen geldige BSN.\r\rPas dit in de cliënt instellingen aan.",
                         HC_WARNING);
  if (nOverleden > 0)
    Refuse("De geselecteerde cliënt is volgens de administratie al 'overleden'.\r\rPas dit eventueel in de cliënt "
           "instellingen aan.",
           HC_WARNING);
  if (!Product.IsToewijzingNodig())
    Refuse("Het geselecteerde zorgtraject is geen Zorg-In-Natura JW of WMO traject.\r\rAlleen voor deze trajecten "
           "kan een Verzoek om Wijziging worden ingediend.",
           HC_WARNING);
  if (Product.IsDebiteurGemeente() != tsYes)
    Refuse("De debiteur van het geselecteerde zorgtraject is geen gemeente.\r\rAlleen trajecten met een gemeente als "
           "debiteur kan een Verzoek om Wijziging worden ingediend.",
           HC_WARNING);
  H.nStad = Product.nGemeente;
  H.nFin = Product.nFin;
  MsgRecipientCode(Dm, H.nStad, 317);  // before the user fills in a request that cannot go
  const int32_t nToday = ZqToday();
  // Asks the same question as VwLoadLines, so the request does not open with an empty list.
  if (Dm.DbGetIntFmtDef(std::string("SELECT COUNT(*)") + ACTIVE_WHERE,
                        {IntStr(H.nStad), IntStr(H.nFin), IntStr(H.nBsn), IntStr(nToday), IntStr(nToday)}, 0) == 0)
    Refuse("Deze client heeft geen actieve zorgtrajecten vergelijkbaar met het geselecteerde traject.\r\rU kunt "
           "hiervoor wel een nieuw traject aanvragen met de knop [Nieuw] hierboven.",
           HC_WARNING);
  // A request counts as open while its status is below st317SomeOK. Only one may be open per
  // client, law and municipality; a request for another municipality does not stand in the way.
  if (Dm.DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_HDR H, MSG_HDR_317 H3 WHERE H3.FBSN = :P1 AND H3.FFIN = :P2 AND "
                        "H.FID = H3.FMSG AND H.FSTAD = :P3 AND H3.FSTATUS < :P4",
                        {IntStr(H.nBsn), IntStr(H.nFin), IntStr(H.nStad), IntStr(st317SomeOK)}, 0) > 0)
    Refuse("Deze client heeft nog een open Verzoek om Wijziging vergelijkbaar met het geselecteerde traject.\r\rU kunt "
           "de details daarvan inzien via de knop [Berichtenoverzicht] hierboven.",
           HC_WARNING);
  return H;
}

std::vector<TVwLine> VwLoadLines(TDM& Dm, int32_t nStad, int32_t nFin, int32_t nBsn, int32_t nToday) {
  std::vector<TVwLine> Lines;
  TSqlStatement Q(Dm.dbLocal, std::string("SELECT FTWS_NR, FORG_CAT, FORG_CODE, FTWS_INGANGSDATUM, FTWS_EINDDATUM, "
                                          "FVOLUME, FEENHEID, FFREQUENTIE, FORG_BUDGET") +
                                  ACTIVE_WHERE);
  // The order follows :P1 to :P5 in ACTIVE_WHERE; today is bound twice, for the begin and for the
  // end.
  Q.BindInt(1, nStad);
  Q.BindInt(2, nFin);
  Q.BindInt(3, nBsn);
  Q.BindInt(4, nToday);
  Q.BindInt(5, nToday);
  while (Q.Step()) {
    TVwLine L;
    L.nTwsNr = Q.ColumnInt(0);
    TVwValues& N = L.New;
    N.nCat = Q.ColumnInt(1);
    N.sCode = Q.IsNull(2) ? "" : Q.ColumnText(2);
    N.nBegin = Q.ColumnInt(3);
    N.nEinde = Q.ColumnInt(4);
    N.nBudget = Q.ColumnInt(8);
    // The budget is read first because it decides here: a trajectory with a budget gets volume 0.
    // Loaded with both, it would be refused as soon as the user changed anything on it.
    N.nVolume = N.nBudget != 0 ? 0 : Q.ColumnInt(5);
    N.nEenheid = Q.ColumnInt(6);
    N.nFreq = Q.ColumnInt(7);
    // The copy is the reference that later edits are compared with, and what InsertLine stores as
    // the old values.
    L.Old = N;
    Lines.push_back(std::move(L));
  }
  return Lines;
}

std::string VwGemeenteNaam(TDM& Dm, int32_t nStad) {
  return Dm.DbGetStrFmtDef("SELECT FNAAM FROM GEMEENTEN WHERE FCODE = :P1", {IntStr(nStad)}, "");
}

// ---------------------------------------------------------------------------
// Checks before sending

void CheckVerzoekWijziging(const std::vector<TVwLine>& Lines, int32_t nReden, int32_t nToday) {
  // Throws at the first rule that fails, so the user gets one message at a time, and returns
  // normally when the request can be sent. The order matters: later checks build on what earlier
  // ones have ruled out.
  if (nReden < 1) Refuse("Vul eerst nog de reden voor dit verzoek in.", HC_INFORMATION);
  const int nCount = static_cast<int>(Lines.size());
  for (int i = 0; i < nCount; ++i) {
    const TVwLine& L = Lines[static_cast<size_t>(i)];
    // Existing trajectories that are not being changed are not judged on their own values; they do
    // count in the overlap check further down.
    if (L.ChgType == ctOngewijzigd) continue;
    const TVwValues& V = L.New;
    const int n = i + 1;
    if (V.nBudget == 0 && (V.sCode.empty() || V.nCat == 0))
      RefuseLine("Op regel %d: Voor een traject zonder Categorie of Code moet een budget gespecificeerd worden.", n);
    if (V.nVolume > 0 && V.nBudget > 0)
      RefuseLine("Op regel %d: Omvang en Budget kunnen niet beide ingevuld worden. Gebruik Budget alleen voor "
                 "aspecifieke/generieke trajecten zonder Categorie of Code.",
                 n);
    if (V.nVolume == 0 && V.nBudget == 0)
      RefuseLine(V.sCode.empty() ? "Op regel %d: Het Budget van het traject ontbreekt."
                                 : "Op regel %d: De Omvang van het traject ontbreekt.",
                 n);
    if (V.nEenheid == 0) RefuseLine("Op regel %d: De Eenheid van het traject ontbreekt.", n);
    if (V.nFreq == 0) RefuseLine("Op regel %d: De Frequentie van het traject ontbreekt.", n);
    if (V.nBegin < 1) RefuseLine("Op regel %d: De gewenste Ingangsdatum van het traject ontbreekt.", n);
    if (L.ChgType == ctNieuw && V.nBegin <= nToday)
      RefuseLine("Op regel %d: De gewenste Ingangsdatum moet in de toekomst liggen.", n);
    // Begin and end may be the same day. Since the begin is at least 1 by now, an end of 0 or less
    // is refused here as well.
    if (V.nEinde < V.nBegin) RefuseLine("Op regel %d: De gewenste Ingangsdatum ligt na de Einddatum.", n);
    if (IsOpenEnd(V.nEinde)) {
      if (V.nBudget > 0)
        RefuseLine("Op regel %d: De Einddatum ontbreekt. Deze is verplicht bij trajecten met een budget.", n);
      if (V.nFreq == 2 || V.nFreq == VW_FREQ_WHOLE_PERIOD)
        RefuseLine("Op regel %d: De Einddatum ontbreekt. Deze is verplicht bij trajecten met frequentie per week en "
                   "per gehele periode.",
                   n);
    }
    // A changed line may keep a begin in the past; the rules below apply when it is moved. A moved
    // begin passes only for a line with a volume, not for the whole period, and only when it lies
    // after today.
    if (L.ChgType == ctTeWijzigen && V.nBegin != L.Old.nBegin) {
      const std::string sOldBegin = ZqDateToStr(L.Old.nBegin, dfDMY);
      if (V.nFreq == VW_FREQ_WHOLE_PERIOD)
        Refuse(Format("Op regel %d: De gewenste Ingangsdatum moet ongewijzigd blijven (%s), omdat het hier een "
                      "wijziging over de gehele periode betreft.",
                      n, sOldBegin),
               HC_INFORMATION);
      if (V.nBegin <= nToday)
        Refuse(Format("Op regel %d: De gewenste Ingangsdatum moet ongewijzigd blijven (%s) of in de toekomst liggen, "
                      "maar binnen de periode van de orginele toewijzing (%s).",
                      n, sOldBegin, DmyText(L.Old.nEinde)),
               HC_INFORMATION);
      if (V.nBudget > 0)
        Refuse(Format("Op regel %d: De gewenste Ingangsdatum moet ongewijzigd blijven (%s), omdat het hier een "
                      "aspecifiek/generiek traject op basis van een budget betreft.",
                      n, sOldBegin),
               HC_INFORMATION);
    }
  }
  for (int p = 0; p < nCount; ++p) {
    const TVwLine& P = Lines[static_cast<size_t>(p)];
    if (P.ChgType == ctOngewijzigd) continue;
    // Runs over all lines, not just the later ones, because the outer loop skips unchanged lines
    // and a changed line may overlap one that stands before it.
    for (int w = 0; w < nCount; ++w) {
      if (w == p) continue;
      const TVwValues& A = P.New;
      const TVwValues& B = Lines[static_cast<size_t>(w)].New;
      // Both end days count. Days 1 to 10 and 10 to 20 overlap, as 10 >= 10 and 20 >= 1; with the
      // second starting on 11 they do not. Two budget lines with category 0 and no code are the
      // same care here too.
      if (A.nCat == B.nCat && A.sCode == B.sCode && A.nEinde >= B.nBegin && B.nEinde >= A.nBegin)
        Refuse(Format("Op regel %d: Dit traject overlapt het traject voor dezelfde zorg op regel %d.", p + 1, w + 1),
               HC_INFORMATION);
    }
  }
  // With nothing but unchanged lines, or none at all, the loops above find nothing to refuse, so
  // this is where an empty request stops.
  if (std::none_of(Lines.begin(), Lines.end(), [](const TVwLine& L) { return L.ChgType != ctOngewijzigd; }))
    Refuse("Voeg eerst één of meerdere verzoeken toe aan de lijst alvorens deze in te dienen.", HC_INFORMATION);
}

// ---------------------------------------------------------------------------
// Storage, document and delivery

std::shared_ptr<TZqXmlOutDocument> WriteToXML317_WMO(const TVwRequest& R, const std::string& sFile, int32_t nMsgID,
                                                     int32_t nDate, bool bSave) {
  // Takes requests with nFin 0 only; WriteToXML317 chooses between this one and the JW variant.
  // With bSave false the document is only built in memory and sFile is not touched.
  LogAssert(R.nFin == 0, "WriteToXML317_WMO called while Fin not WMO");
  auto Root = WMO317_v32::NewXMLRoot({dboAutoCreateNodes});
  Fill317(Root, R, "480", DM->AanbiederID(), nMsgID, nDate);
  if (bSave) Root.GetXMLDoc()->SaveToFile(sFile);
  return Root.GetXMLDoc();
}

std::shared_ptr<TZqXmlOutDocument> WriteToXML317_JW(const TVwRequest& R, const std::string& sFile, int32_t nMsgID,
                                                    int32_t nDate, bool bSave) {
  LogAssert(R.nFin == 1, "WriteToXML317_JW called while Fin not JW");
  auto Root = JW317_v32::NewXMLRoot({dboAutoCreateNodes});
  Fill317(Root, R, "486", DM->AanbiederID(), nMsgID, nDate);
  if (bSave) Root.GetXMLDoc()->SaveToFile(sFile);
  return Root.GetXMLDoc();
}

int32_t WriteToXML317(TDM& Dm, const TVwRequest& R, bool& bSoapOK) {
  // Set before anything can throw, so the caller never sees an old True after a failure.
  bSoapOK = false;
  LogAssertFmt(R.nFin == 0 || R.nFin == 1, "Bug: WriteToXML317 called while Fin not WMO/JW (%d)", R.nFin);
  // Called ahead of KeyGen, so a municipality that cannot be reached does not use up a message
  // number.
  MsgRecipientCode(Dm, R.nStad, 317);
  const int32_t nDate = ZqToday();
  const int32_t nMsgID = Dm.KeyGen(2);
  const std::string sMsgID = IntStr(nMsgID);
  const std::string sGuid = CreateGuidStr();
  const std::string sFile = (std::filesystem::path(Dm.OutboxDir()) /
                             Format("%s %s317 %s%s%s.xml", ZqDateToStr(nDate, dfYMD), FinToStr(R.nFin, -1), "CID-{",
                                    sGuid, "}"))
                                .string();

  std::shared_ptr<TZqXmlOutDocument> Doc = R.nFin == 0 ? WriteToXML317_WMO(R, sFile, nMsgID, nDate, false)
                                                       : WriteToXML317_JW(R, sFile, nMsgID, nDate, false);
  // This one text goes into the outbox table and into the file, so the two hold the same content.
  const std::string sText = Doc->SaveToString();

  {
    TSqlTransaction Tx = Dm.StartTransaction();
    Dm.DbExecSQL("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD, FUUID) VALUES (:P1, :P2, :P3, :P4, :P5, "
                 ":P6)",
                 {sMsgID, IntStr(MSG_TYPE_317), sMsgID, IntStr(nDate), IntStr(R.nStad), sGuid});
    Dm.DbExecSQL("INSERT INTO MSG_HDR_317 (FMSG, FBSN, FFIN, FREDEN_VZK) VALUES (:P1, :P2, :P3, :P4)",
                 {sMsgID, IntStr(R.nBsn), IntStr(R.nFin), IntStr(R.nReden)});
    Dm.DbExecSQL("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS) VALUES (:P1, :P2, :P3)",
                 {sMsgID, IntStr(R.nBsn), Format("Verzoek-ref: %d", nMsgID)});
    // A trajectory is linked once, however many lines carry its number.
    std::set<int32_t> Linked;
    for (const TVwLine& L : R.Lines) {
      InsertLine(Dm, nMsgID, L);
      // A new line has no allocation yet and so no trajectory to link the message to.
      if (L.ChgType == ctNieuw) continue;
      std::string sIDs;
      // Several PRODUCTEN rows can carry one allocation number. Their ids come back as one text
      // and are taken off one by one: "12|15" gives 12, then 15.
      Dm.DbGetSeparatedStrings(FormatUS("SELECT FID FROM PRODUCTEN WHERE FTWS_NR = %d AND FSTAD = %d", L.nTwsNr,
                                        R.nStad),
                               sIDs, "|", stExcludeStartEndSep);
      int32_t nProd = 0;
      while (ExtractNextSeparatedInt(sIDs, nProd, stExcludeStartEndSep, '|'))
        if (Linked.insert(nProd).second)
          Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, %d)", nMsgID, nProd,
                                static_cast<int>(mvsNewSent)));
    }
    // Part of the same transaction, so the request and the text to be sent are stored together or
    // not at all.
    Dm.StoreOutboxFile(sFile, sText, TOutboxMsg{MSG_TYPE_317, nMsgID, sMsgID, R.nStad, R.nFin, sGuid});
    Tx.Commit();
  }

  try {
    ZqWriteFileOwnerOnly(sFile, sText);
  } catch (const std::exception& E) {
    LogFmt(llError, "317 M%d: Outbox file not written, request removed again: %s", nMsgID, E.what());
    // The commit has already happened, so the rows must be deleted explicitly. The original error
    // is then thrown on to the caller.
    RemoveStoredRequest(Dm, nMsgID);
    throw;
  }
  LogFmt(llInfo, "317 M%d stored and written: %s", nMsgID, sFile);

  // Without SOAP the function returns normally with bSoapOK false, and the file stays in the
  // outbox folder.
  if (Dm.ChkStUseSoap()) {
    try {
      bSoapOK = Dm.SoapPush(sFile, R.nStad, R.nFin, MSG_TYPE_317, sMsgID, sGuid, sGuid, sGuid);
    } catch (const std::exception& E) {
      // Unlike a failed file write, a failed delivery removes nothing: rows and file stay. The
      // caller gets an exception instead of the message number, so the log line is what names it.
      LogFmt(llError, "317 M%d stored, delivery failed: %s", nMsgID, E.what());
      // When the answer was lost the other side may have the message already. The text says so,
      // and the extra True lets the caller tell this case from a plain failure.
      if (ZqAnswerLost(E))
        throw EVwDeliveryFailed(MaybeReceivedText(E.what()) + "\r\rHet verzoek is opgeslagen.", HC_WARNING, true);
      const auto* pZq = dynamic_cast<const EZqError*>(&E);
      throw EVwDeliveryFailed(E.what(), pZq ? pZq->HelpContext() : 0);
    }
  }
  return nMsgID;
}
