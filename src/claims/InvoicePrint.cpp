// The order is fixed: the invoice-level codes, the template (built when missing) and its
// marker checks, so that a bad template is told before the lines are read; then the line
// and work-date codes, the totals, the row copies and only then the translation of the
// cells. The PDF is written last, after every check passed.
#include "claims/InvoicePrint.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <vector>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "components/ZqFormat.h"
#include "components/ZqWriteFailure.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "database/DmSettings.h"
#include "database/ZorgClasses.h"
#include "database/ZqReportPrinter.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"
#include "platform/workbook/ZqSheetPrint.h"
#include "platform/workbook/ZqXlsLoader.h"
#include "templates/XOTemplates.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHcError = 101;

// A date of zero or less and the open end date give an empty text, so the invoice shows a blank
// instead of a placeholder date.
std::string DateText(int32_t nDate) {
  return nDate <= 0 || nDate == ZQ_OPEN_END_DATE ? std::string() : ZqDateToStr(nDate, dfDMY);
}
// Two overloads on cents: whole amounts, and products with a fraction of a cent that the format
// rounds. An int32_t converts equally well to either, so callers must cast it to int64_t or the
// call is ambiguous.
std::string Euro(int64_t nCents) { return Format("%.2f", static_cast<double>(nCents) / 100.0); }
std::string Euro(double rCents) { return Format("%.2f", rCents / 100.0); }

struct TAddress {
  std::string sStraat, sHuisletter, sToevoeging, sPostcode, sPlaats, sNaam;
  int32_t nHuisnr = 0, nBsn = 0;
};

// nMaster 0 fills the invoice-level client, a line number from 1 on the client of that line; the
// detail index is 0 in both cases.
void SetClientCodes(TZqReportPrinter& Rp, const TAddress& C, int nMaster) {
  Rp.SetItem("<Client.BSN>", BsnToStr(C.nBsn), nMaster, 0);
  Rp.SetItem("<Client.Naam>", C.sNaam, nMaster, 0);
  Rp.SetItem("<Client.Straat+Nr>", FormatStraatHuisnr(C.sStraat, C.nHuisnr, C.sHuisletter, C.sToevoeging), nMaster, 0);
  Rp.SetItem("<Client.Postcode+Plaats>", C.sPostcode + " " + C.sPlaats, nMaster, 0);
}

// The client columns of a line query, from column nFirst on, in this order.
constexpr const char* kClientCols =
    "C.FBSN, C.FHUISNR, C.FSTRAAT, C.FHUISLETTER, C.FHUISNR_EXT, C.FPOSTCODE, C.FSTADNAAM, C.FDISPLAYNAAM";
// The offsets must follow the order of kClientCols. The caller gives the column where that list
// starts in its query: 0 when it stands alone, 13 in ReadLines.
TAddress ClientOf(const TSqlStatement& Q, int nFirst) {
  TAddress C;
  C.nBsn = Q.ColumnInt(nFirst);
  C.nHuisnr = Q.ColumnInt(nFirst + 1);
  C.sStraat = Q.ColumnText(nFirst + 2);
  C.sHuisletter = Q.ColumnText(nFirst + 3);
  C.sToevoeging = Q.ColumnText(nFirst + 4);
  C.sPostcode = Q.ColumnText(nFirst + 5);
  C.sPlaats = Q.ColumnText(nFirst + 6);
  C.sNaam = Q.ColumnText(nFirst + 7);
  return C;
}

// The lines in the order the database keeps them (its key), so a reprint is the same invoice.
const std::string kLineFrom =
    "FROM MSG_PROD_303_LINE L JOIN MSG_HDR_303 H3 ON H3.FMSG = L.FMSG JOIN PRODUCTEN P ON P.FID = L.FPROD "
    "JOIN CLIENTEN C ON C.FBSN = P.FBSN WHERE L.FMSG = ?1";
// Shared by ReadLines and the query for the invoice-level client, so both agree on which line
// comes first.
const std::string kLineOrder = " ORDER BY L.FPROD, L.FACT_PROD_PERIOD, L.FIS_CREDIT";

// One claim line with its client. The tariff, total and VAT are in cents, and nVat is the VAT of
// the whole line, not of one unit.
struct TLine {
  int32_t nStart = 0, nStop = 0, nVol = 0, nEenheid = 0, nTarief = 0, nTotal = 0, nVat = 0, nProd = 0;
  int32_t nPrevRef = 0;  // 0: a debit line
  int32_t nBesNr = 0, nTwsNr = 0, nDc = 0;
  std::string sCode;
  TAddress Client;
};

// The FDC_IS_OK condition depends on the kind of message: for an invoice (FIS_INVOICE 1) the
// threshold is 0, so lines not granted are printed too; for a claim (FIS_INVOICE 0) it is 1, so
// only granted lines come through. An empty result is left to FillInvoice to refuse.
std::vector<TLine> ReadLines(TDM& Dm, int32_t nMsgID) {
  TSqlStatement Q(Dm.dbLocal,
                  "SELECT L.FSTART, L.FSTOP, L.FDC_VOL, L.FDC_EENHEID, L.FDC_TARIEF, L.FDC_TOTAL, L.FDC_VAT, L.FPROD, "
                  "COALESCE(L.FPREV_REF, 0), P.FBES_NR, P.FTWS_NR, P.FCODE, H3.FDC, " +
                      std::string(kClientCols) + " " + kLineFrom + " AND L.FDC_IS_OK >= 1 - H3.FIS_INVOICE" +
                      kLineOrder);
  Q.BindInt(1, nMsgID);
  std::vector<TLine> Lines;
  while (Q.Step()) {
    TLine L;
    // The pointers stand in the order of the first eleven columns of the SELECT. A column added
    // there shifts the loop bound and the fixed positions 11, 12 and 13 below.
    int32_t* Ints[] = {&L.nStart, &L.nStop, &L.nVol, &L.nEenheid, &L.nTarief, &L.nTotal, &L.nVat, &L.nProd,
                       &L.nPrevRef, &L.nBesNr, &L.nTwsNr};
    for (int i = 0; i < 11; ++i) *Ints[i] = Q.ColumnInt(i);
    L.sCode = Q.ColumnText(11);
    L.nDc = Q.ColumnInt(12);
    L.Client = ClientOf(Q, 13);
    Lines.push_back(std::move(L));
  }
  return Lines;
}

// The work dates of a debit line: each hours date of its trajectory and claim row within the
// line's own period, once, with the tariff of the trajectory's link that holds the date (the
// latest link when several do).
void SetWorkDateCodes(TDM& Dm, TZqReportPrinter& Rp, const TLine& L, int nLine) {
  // The subselect picks one contract per hours date: the link with the latest FSTART that holds
  // the date, and on a tie the lowest FCONTRACT. A date that no link covers gives NULL there, so
  // it drops out of the result.
  TSqlStatement Q(Dm.dbLocal,
                  "SELECT U.FDATUM, U.FRVOL, K.FEENHEID, K.FPRIJS FROM UREN U JOIN PROD_CONTRACT PC ON PC.FPROD = "
                  "U.FPROD JOIN CONTRACTEN K ON K.FID = PC.FCONTRACT WHERE U.FPROD = ?1 AND U.FDC = ?2 AND "
                  "U.FDATUM >= ?3 AND U.FDATUM <= ?4 AND PC.FCONTRACT = (SELECT PC2.FCONTRACT FROM PROD_CONTRACT PC2 "
                  "WHERE PC2.FPROD = U.FPROD AND PC2.FSTART <= U.FDATUM AND PC2.FSTOP >= U.FDATUM ORDER BY "
                  "PC2.FSTART DESC, PC2.FCONTRACT LIMIT 1) ORDER BY U.FDATUM");
  Q.BindInt(1, L.nProd);
  Q.BindInt(2, L.nDc);
  Q.BindInt(3, L.nStart);
  Q.BindInt(4, L.nStop);
  // Detail positions count from 1, because 0 is the line itself. The highest one reached decides
  // how many date rows FillInvoice makes for this line.
  int j = 0;
  while (Q.Step()) {
    ++j;
    const double rVol = Q.ColumnDouble(1);
    const int32_t nEenheid = Q.ColumnInt(2), nPrijs = Q.ColumnInt(3);
    Rp.SetItem("<Aantal>", FloatToStrSignificant(rVol, 6, 2), nLine, j);
    Rp.SetItem("<EH>", EenheidToStr(nEenheid, false, true), nLine, j);
    Rp.SetItem("<EH.Lang>", EenheidToStr(nEenheid, false, false), nLine, j);
    Rp.SetItem("<Tarief.Incl>", Euro(static_cast<int64_t>(nPrijs)), nLine, j);
    // The volume can be fractional, so the product stays a double: 6050 cents times 1.5 is 9075,
    // or 90.75.
    Rp.SetItem("<SubTot.Incl>", Euro(nPrijs * rVol), nLine, j);
    Rp.SetItem("<Werk.Datum>", DateText(Q.ColumnInt(0)), nLine, j);
  }
}

void SetCreditCodes(TDM& Dm, TZqReportPrinter& Rp, const TLine& L, int nLine) {
  // Raises when the credited line's message is gone.
  const std::string sNr = Dm.DbGetStrFmt(
      "SELECT H3.FDC_INV_NBR FROM MSG_PROD_303_LINE L, MSG_HDR_303 H3 WHERE L.FLINE_REF = :P1 AND H3.FMSG = L.FMSG",
      {std::to_string(L.nPrevRef)});
  // A credit line gets exactly one detail row, at position 1, which names the credited invoice in
  // place of work dates and amounts.
  Rp.SetItem("<Aantal>", "n.v.t.", nLine, 1);
  Rp.SetItem("<EH>", "", nLine, 1);
  Rp.SetItem("<EH.Lang>", "", nLine, 1);
  Rp.SetItem("<Tarief.Incl>", "n.v.t.", nLine, 1);
  Rp.SetItem("<SubTot.Incl>", "n.v.t.", nLine, 1);
  Rp.SetItem("<Werk.Datum>", Format("n.v.t (CREDIT voor prestatie uit factuur %s)", sNr), nLine, 1);
}

// Fills position (i, 0), the row of the line itself. The work-date rows below it are filled
// separately at (i, 1) and up.
void SetLineCodes(TZqReportPrinter& Rp, const TLine& L, int i) {
  // VAT per unit in whole cents, as only the line's total VAT is stored: 1000 cents over 3 units
  // gives 333. A volume of 0 gives 0 instead of a division by zero.
  const int64_t U = L.nVol != 0 ? RoundHalfAwayFromZero(static_cast<double>(L.nVat) / L.nVol) : 0;
  SetClientCodes(Rp, L.Client, i);
  // A number never given prints as nothing, not "0".
  Rp.SetItem("<BeschikNr>", IntToStrNoZero(L.nBesNr), i, 0);
  Rp.SetItem("<ToewijsNr>", IntToStrNoZero(L.nTwsNr), i, 0);
  Rp.SetItem("<Prod.Code>", L.sCode, i, 0);
  Rp.SetItem("<Prod.Omschrijving>", ProdCodeNaam(L.sCode, true, L.sCode), i, 0);
  Rp.SetItem("<Zorg.Eerste>", DateText(L.nStart), i, 0);
  Rp.SetItem("<Zorg.Laatste>", DateText(L.nStop), i, 0);
  Rp.SetItem("<Aantal>", std::to_string(L.nVol), i, 0);
  Rp.SetItem("<EH>", EenheidToStr(L.nEenheid, false, true), i, 0);
  Rp.SetItem("<EH.Lang>", EenheidToStr(L.nEenheid, false, false), i, 0);
  Rp.SetItem("<Tarief.Incl>", Euro(static_cast<int64_t>(L.nTarief)), i, 0);
  Rp.SetItem("<Tarief.BTW>", Euro(U), i, 0);
  // Taken as the difference, so the printed tariff without VAT and the VAT per unit add up to the
  // tariff including VAT despite the rounding.
  Rp.SetItem("<Tarief.Excl>", Euro(L.nTarief - U), i, 0);
  // The subtotals use the line's stored amounts, not the rounded unit VAT times the volume: 3
  // times 333 would lose a cent of a VAT of 1000.
  Rp.SetItem("<SubTot.Incl>", Euro(static_cast<int64_t>(L.nTotal)), i, 0);
  Rp.SetItem("<SubTot.BTW>", Euro(static_cast<int64_t>(L.nVat)), i, 0);
  // Widened before the subtraction, which also selects the whole-cents overload of Euro.
  Rp.SetItem("<SubTot.Excl>", Euro(static_cast<int64_t>(L.nTotal) - L.nVat), i, 0);
}

// Everything the invoice level shows, position (0, 0). Answers the debtor type.
int32_t SetInvoiceCodes(TDM& Dm, TZqReportPrinter& Rp, int32_t nMsgID, const TInvoiceSender& Me,
                        std::string& sInvNbr, bool& bIsInvoice) {
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT FDC_INV_NBR, FIS_INVOICE FROM MSG_HDR_303 WHERE FMSG = ?1");
    Q.BindInt(1, nMsgID);
    // Checked before anything else is read: without a MSG_HDR_303 row there is no invoice number
    // and no kind of message to go on with.
    if (!Q.Step()) RaiseZq(Format(InvoiceTexts::kNoClaim, nMsgID), kHcError);
    sInvNbr = Q.ColumnText(0);
    bIsInvoice = Q.ColumnInt(1) != 0;
  }
  TAddress Deb;
  std::string sInitials, sPrefix, sContact, sDebCode, sKplCode;
  int32_t nDatum = 0, nDebType = 0, nAanhef = 0;
  {
    // The LEFT JOIN keeps the message row, and with it the invoice date, when FSTAD matches no row
    // in GEMEENTEN.
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT H.FDATUM, G.FPLAATS, G.FHUISLETTER, G.FHUISNR_EXT, G.FHUISNR, G.FNAAM, G.FINITIALS, "
                    "G.FPREFIX, G.FCONTACT, G.FPOSTCODE, G.FSTRAAT, G.FDEB_CODE, G.FKPL_CODE, G.FDEB_TYPE, G.FAANHEF "
                    "FROM MSG_HDR H LEFT JOIN GEMEENTEN G ON G.FCODE = H.FSTAD WHERE H.FID = ?1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      nDatum = Q.ColumnInt(0);
      Deb.sPlaats = Q.ColumnText(1);
      Deb.sHuisletter = Q.ColumnText(2);
      Deb.sToevoeging = Q.ColumnText(3);
      Deb.nHuisnr = Q.ColumnInt(4);
      Deb.sNaam = Q.ColumnText(5);
      sInitials = Q.ColumnText(6);
      sPrefix = Q.ColumnText(7);
      sContact = Q.ColumnText(8);
      Deb.sPostcode = Q.ColumnText(9);
      Deb.sStraat = Q.ColumnText(10);
      sDebCode = Q.ColumnText(11);
      sKplCode = Q.ColumnText(12);
      nDebType = Q.ColumnInt(13);
      nAanhef = Q.ColumnInt(14);
    }
  }
  // Both stay 0 when the claim row or its period is not found, and DateText then prints them as
  // blanks.
  int32_t nFirst = 0, nLast = 0;
  {
    // A period is identified by FISMONTH and FID together, so both must be in the join.
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT P.FFIRSTDATE, P.FLASTDATE FROM MSG_HDR_303 H3 JOIN DC ON DC.FID = H3.FDC JOIN PERIODS P "
                    "ON P.FISMONTH = DC.FPER_ISMONTH AND P.FID = DC.FPER_ID WHERE H3.FMSG = ?1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      nFirst = Q.ColumnInt(0);
      nLast = Q.ColumnInt(1);
    }
  }
  TAddress Client;
  {
    // The client of the first line in the printing order. The FDC_IS_OK condition of ReadLines is
    // not applied here, so this line counts whether it was granted or not.
    TSqlStatement Q(Dm.dbLocal, "SELECT " + std::string(kClientCols) + " " + kLineFrom + kLineOrder + " LIMIT 1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) Client = ClientOf(Q, 0);
  }

  // Debtor type 2 gets no attention line. For the others the text is built from the inside out:
  // the name, then the salutation when one is set, then "T.a.v."; an empty name stays empty, so no
  // prefix is printed on its own.
  std::string sTav = nDebType == 2 ? "" : FormatClientnaam("", sInitials, sPrefix, sContact, "", "", 1, false);
  if (!sTav.empty()) {
    if (nAanhef > 0) sTav = GeslachtToAanhef(nAanhef) + " " + sTav;
    sTav = "T.a.v. " + sTav;
  }
  Rp.SetItem("<Debiteur.InstellingOfNaam>", Deb.sNaam, 0, 0);
  Rp.SetItem("<Debiteur.TAV>", sTav, 0, 0);
  Rp.SetItem("<Debiteur.Straat+Nr>", FormatStraatHuisnr(Deb.sStraat, Deb.nHuisnr, Deb.sHuisletter, Deb.sToevoeging),
             0, 0);
  Rp.SetItem("<Debiteur.Postcode+Plaats>", FormatPostcodePlaats(Deb.sPostcode, Deb.sPlaats), 0, 0);
  Rp.SetItem("<Debiteur.Nr>", sDebCode, 0, 0);
  Rp.SetItem("<Debiteur.KPL>", sKplCode, 0, 0);
  Rp.SetItem("<Mijn.AGB>", Me.sAgb, 0, 0);
  Rp.SetItem("<Mijn.Bedrijfsnaam>", Me.sCompany, 0, 0);
  Rp.SetItem("<Mijn.KVK>", Me.sKvk, 0, 0);
  Rp.SetItem("<Mijn.IBAN>", Me.sIban, 0, 0);
  // An empty VAT number prints the exemption text, so this code has a value either way.
  Rp.SetItem("<Mijn.BTW.Nr>", Me.sVatNbr.empty() ? "Vrijgesteld van BTW" : Me.sVatNbr, 0, 0);
  Rp.SetItem("<Mijn.Email>", Me.sEmail, 0, 0);
  Rp.SetItem("<Mijn.Straat>", Me.sStraat, 0, 0);
  Rp.SetItem("<Mijn.HuisNr>", Me.sHuisNr, 0, 0);
  Rp.SetItem("<Mijn.Postcode>", Me.sPostcode, 0, 0);
  Rp.SetItem("<Mijn.Woonplaats>", Me.sWoonplaats, 0, 0);
  Rp.SetItem("<Mijn.Adresregel.1>", Me.sStraat + " " + Me.sHuisNr, 0, 0);
  Rp.SetItem("<Mijn.Adresregel.2>", Me.sPostcode + "  " + Me.sWoonplaats, 0, 0);
  Rp.SetItem("<Fact.Nr>", sInvNbr, 0, 0);
  Rp.SetItem("<Fact.Datum>", DateText(nDatum), 0, 0);
  Rp.SetItem("<Fact.Per.Begin>", DateText(nFirst), 0, 0);
  Rp.SetItem("<Fact.Per.Eind>", DateText(nLast), 0, 0);
  SetClientCodes(Rp, Client, 0);
  // FillInvoice takes the detailed template for a type other than 0.
  return nDebType;
}

// Runs after the loop over the lines, as it needs their sums, and before the translation of the
// cells, which reads these codes at (0, 0).
void SetTotals(TZqReportPrinter& Rp, int64_t nSum, int64_t nVat) {
  Rp.SetItem("<Totaal.Incl>", Euro(nSum), 0, 0);
  Rp.SetItem("<Totaal.BTW>", Euro(nVat), 0, 0);
  Rp.SetItem("<Totaal.Excl>", Euro(nSum - nVat), 0, 0);
  // The rate over the whole invoice, worked back from the sums: 12100 with 2100 VAT gives 2100 *
  // 100 / 10000 = 21. Lines with different rates give an average. The test on nSum == nVat keeps
  // the divisor from being 0.
  const double rPct = nSum == nVat || nVat == 0 ? 0.0 : static_cast<double>(nVat) * 100.0 / (nSum - nVat);
  Rp.SetItem("<Fact.BTW.Pct>", FloatToStrTrimZeros(rPct, 2, false) + "%", 0, 0);
}

// The result refers to the cell's own text, or to a shared empty string when the cell is missing
// or holds no text. Copy it before changing the cell if the old text is still needed.
const std::string& TextOf(const TZqSheet& s, int r, int c, bool& bText) {
  static const std::string sEmpty;
  const TZqCell* p = s.Cell(r, c);
  bText = p && p->Kind == TZqCellKind::Text;
  return bText ? p->sText : sEmpty;
}

// The first rows, column by column, holding each marker (0: none).
void FindMarkers(const TZqSheet& s, int& L, int& D) {
  L = D = 0;
  const std::string sList = LowerAscii(InvoiceTexts::kListCode), sDetails = LowerAscii(InvoiceTexts::kDetailsCode);
  const int nCols = s.ColCount(), nRows = s.RowCount();
  // The columns form the outer loop, so a marker in A20 is found before one in B5. The search
  // stops once both rows are known.
  for (int c = 1; c <= nCols && (L == 0 || D == 0); ++c)
    for (int r = 1; r <= nRows && (L == 0 || D == 0); ++r) {
      bool bText = false;
      const std::string& sText = TextOf(s, r, c, bText);
      if (!bText) continue;
      // Both sides are in lower case, so a user's template may write the marker in any case.
      const std::string sLower = LowerAscii(sText);
      if (L == 0 && sLower.find(sList) != std::string::npos) L = r;
      if (D == 0 && sLower.find(sDetails) != std::string::npos) D = r;
    }
}

// A code of this position without a value goes out with the ", " that joins it to the next
// or the one before: a client without an address prints "Adres :", not "Adres : ,".
std::string WithoutEmptyCodes(std::string sText, const TZqReportPrinter& Rp, int m, int d) {
  static const std::string kJoin = ", ";
  for (size_t i = sText.find('<'); i != std::string::npos; i = sText.find('<', i)) {
    const size_t j = sText.find('>', i);
    if (j == std::string::npos) break;
    const std::string sCode = sText.substr(i, j + 1 - i);
    // A code unknown at this position is left standing, so that it can still be reported by
    // EmptyCodesWithoutValue. The value is trimmed first because a client without postcode and
    // town still has the blank between the two as its value.
    if (!Rp.ItemExists(sCode, m, d) || !TrimLowChars(Rp.GetItemDef(sCode, m, d, "")).empty()) {
      i = j + 1;
      continue;
    }
    // The separator after the code goes first, and the one before it only when none follows. With
    // both codes empty, "Adres : <A>, <B>" becomes "Adres : <B>" and then "Adres : "; with only
    // the second empty, the ", " before it goes.
    size_t nFrom = i, nTo = j + 1;
    if (sText.compare(nTo, kJoin.size(), kJoin) == 0) nTo += kJoin.size();
    else if (nFrom >= kJoin.size() && sText.compare(nFrom - kJoin.size(), kJoin.size(), kJoin) == 0)
      nFrom -= kJoin.size();
    sText.erase(nFrom, nTo - nFrom);
    // The text behind the cut has moved to nFrom, so the search goes on there; from the old
    // position it could skip the next code.
    i = nFrom;
  }
  return sText;
}

// nCols: the sheet's column count, which costs a walk over its rows to learn.
void TranslateRow(TZqSheet& s, int nCols, const TZqReportPrinter& Rp, int r, int m, int d) {
  for (int c = 1; c <= nCols; ++c) {
    bool bText = false;
    const std::string& sText = TextOf(s, r, c, bText);
    // The empty codes are taken out before the translation, while they can still be recognised.
    // Cells without text, such as numbers, are left as they are.
    if (bText) s.SetText(r, c, Rp.TranslateCodes(WithoutEmptyCodes(sText, Rp, m, d), m, d));
  }
}

// A code: "<", a name that starts with a letter and holds no blank or angle bracket, ">".
// Cuts each out of sText into Codes; a "<" of ordinary text ("< 30 dagen") stays.
void CutCodes(std::string& sText, std::vector<std::string>& Codes) {
  constexpr std::string_view kNotInName = "<> \t\r\n";
  for (size_t i = sText.find('<'); i != std::string::npos; i = sText.find('<', i)) {
    size_t j = i + 1;
    // The cast is needed because isalpha is undefined for a negative char, which a byte of an
    // accented letter can be.
    if (j < sText.size() && std::isalpha(static_cast<unsigned char>(sText[j]))) {
      while (j < sText.size() && kNotInName.find(sText[j]) == std::string_view::npos) ++j;
      if (j < sText.size() && sText[j] == '>') {
        Codes.push_back(sText.substr(i, j - i + 1));
        sText.erase(i, j - i + 1);
        // i stays where it is, since the erase has moved the next text there. "Nr <Abc>: < 30"
        // gives the code "<Abc>" and leaves "Nr : < 30".
        continue;
      }
    }
    ++i;
  }
}

// A code its position did not hold (a typing error, a code of another row, a value the
// invoice lacks) is emptied: the printed invoice shows no codes. Answers them with their
// cells, "<Code> (A1)", for the log that tells what to mend in the template.
std::vector<std::string> EmptyCodesWithoutValue(TZqSheet& s) {
  // Must run after every row is translated: a code still waiting for its value would be cut out as
  // well.
  std::vector<std::string> Emptied;
  const int nCols = s.ColCount(), nRows = s.RowCount();
  for (int r = 1; r <= nRows; ++r)
    for (int c = 1; c <= nCols; ++c) {
      bool bText = false;
      // A copy, as CutCodes changes the text. The cell is only written back when a code was really
      // cut.
      std::string sText = TextOf(s, r, c, bText);
      if (!bText || sText.find('<') == std::string::npos) continue;
      std::vector<std::string> Codes;
      CutCodes(sText, Codes);
      if (Codes.empty()) continue;
      s.SetText(r, c, sText);
      for (const std::string& sCode : Codes) Emptied.push_back(sCode + " (" + ZqCellRef(r, c) + ")");
    }
  return Emptied;
}

}  // namespace

TInvoiceSender InvoiceSenderFromSettings(TDM& Dm) {
  // The values are listed in the order of the TInvoiceSender fields. Most are plain strings, so a
  // swapped pair would still compile and print in the wrong place.
  const TSettingsScreen Scr = LoadSettings(Dm);
  return {Scr.sAanbieder, Scr.sCompany, Scr.sKvk, Scr.sIban, Scr.sVatNbr, Scr.sEmail, Scr.sStraat, Scr.sHuisNr,
          Scr.sPostcode, Scr.sWoonplaats};
}

std::string InvoicePdfFileName(const std::string& sInvNbr) {
  std::string sSafe = RemoveFileNameUnsafeChars(sInvNbr);
  // Control characters go too. The comparison is unsigned, because with a signed char the bytes of
  // accented letters would be negative and be dropped with them.
  std::erase_if(sSafe, [](char c) { return static_cast<unsigned char>(c) < 32; });
  return "Factuur " + sSafe + ".pdf";
}

TFilledInvoice FillInvoice(TDM& Dm, int32_t nMsgID, const TInvoiceSender& Me) {
  TFilledInvoice Out;
  TZqReportPrinter Rp({InvoiceTexts::kListCode, InvoiceTexts::kDetailsCode});
  bool bIsInvoice = false;
  // This also sets the invoice number and the kind of message, which the texts of the later errors
  // use.
  const bool bDetailed = SetInvoiceCodes(Dm, Rp, nMsgID, Me, Out.sInvNbr, bIsInvoice) != 0;

  Out.sTemplate = (fs::path(Dm.TemplatesDir()) / (bDetailed ? "Detail_Factuur.xlsx" : "Standaard_Factuur.xlsx")).string();
  if (!CreateFactuurTemplate(Out.sTemplate, false, bDetailed ? BuildDetailFactuur : BuildStandaardFactuur))
    RaiseZq(Format(InvoiceTexts::kNoTemplate, Out.sTemplate) +
                "\r\rU kunt een sjabloon downloaden van " + PRODUCT_WEBSITE +
                " en aanpassen voor uw bedrijf. Zie de online help voor alle toegestane codes.",
            kHcError);
  ZqLoadXlsx(Out.sTemplate, Out.Book);
  TZqSheet& s = Out.Book.Sheet(Out.Book.ActiveSheet());
  int L = 0, D = 0;
  FindMarkers(s, L, D);
  if (L == 0) RaiseZq(Format(InvoiceTexts::kNoList, Out.sTemplate, InvoiceTexts::kListCode), kHcError);
  if (bDetailed && D == 0) RaiseZq(Format(InvoiceTexts::kNoDetails, Out.sTemplate, InvoiceTexts::kDetailsCode), kHcError);
  // The row copies below count on the detail row standing directly under the list row. The
  // standard template may do without a detail marker, but one that is there must obey the same
  // rule.
  if (D > 0 && D != L + 1)
    RaiseZq(Format(InvoiceTexts::kDetailsNotBelowList, Out.sTemplate, InvoiceTexts::kDetailsCode,
                   InvoiceTexts::kListCode),
            kHcError);

  int64_t nSum = 0, nVat = 0;
  const std::vector<TLine> Lines = ReadLines(Dm, nMsgID);
  // A claim prints only what was granted: without such lines there is no invoice to print.
  if (Lines.empty())
    RaiseZq(Format(bIsInvoice ? InvoiceTexts::kNoLines : InvoiceTexts::kNoGrantedLines, Out.sInvNbr), HC_WARNING);
  // Line positions start at 1, since position 0 holds the values of the invoice as a whole.
  for (size_t n = 0; n < Lines.size(); ++n) {
    const TLine& Ln = Lines[n];
    const int i = static_cast<int>(n) + 1;
    SetLineCodes(Rp, Ln, i);
    nSum += Ln.nTotal;
    nVat += Ln.nVat;
    // On the standard template no detail positions are filled, so the lines get no date rows
    // further on.
    if (!bDetailed) continue;
    if (Ln.nPrevRef != 0)
      SetCreditCodes(Dm, Rp, Ln, i);
    else
      SetWorkDateCodes(Dm, Rp, Ln, i);
  }
  SetTotals(Rp, nSum, nVat);

  // One row per line, the work-date rows under their line; the detail-marker row serves as
  // the last line's last date row. From the last line back, the rows above stay in place.
  const int M = std::max(0, Rp.MasterMaxIdx());
  // A negative index, for a position without items, counts as no rows.
  auto Details = [&](int i) { return std::max(0, Rp.DetailMaxIdx(i)); };
  // B counts the rows of the whole block: one per line here, with the date rows added in the loop
  // below.
  int B = M;
  if (M > 1) {
    // The first line uses the template's own row, so M lines need M - 1 copies. The detail row
    // moves down by as many.
    s.InsertRowCopies(L, L + 1, M - 1);
    if (D > 0) D += M - 1;
  }
  if (D > 0) {
    for (int i = M; i >= 1; --i) {
      B += Details(i);
      const int c = i == M ? Details(i) - 1 : Details(i);
      if (c > 0) {
        s.InsertRowCopies(D, L + i, c);
        D += c;
      }
    }
    // When the last line has no date rows, the detail row is left over below the block. Its texts
    // are cleared, marker included, but the row itself stays.
    if (M == 0 || Details(M) < 1)
      for (int c = 1, nCols = s.ColCount(); c <= nCols; ++c) {
        bool bText = false;
        TextOf(s, D, c, bText);
        if (bText) s.ClearValue(D, c);
      }
  }
  // R walks down the block in the order the rows were inserted, a line and then its dates. A
  // change in one of the two loops needs the same change in the other, or values land in the wrong
  // rows.
  int R = L;
  const int nCols = s.ColCount();
  for (int i = 1; i <= M; ++i) {
    TranslateRow(s, nCols, Rp, R++, i, 0);
    for (int j = 1; j <= Details(i); ++j) TranslateRow(s, nCols, Rp, R++, i, j);
  }
  // The rows above and below the block take the invoice-level values. The block is left out
  // because its rows were translated with their own positions; in the example above that is rows
  // 10 to 16.
  for (int r = 1, nRows = s.RowCount(); r <= nRows; ++r)
    if (r < L || r > L + B - 1) TranslateRow(s, nCols, Rp, r, 0, 0);
  Out.Emptied = EmptyCodesWithoutValue(s);
  if (!Out.Emptied.empty()) {
    std::string sList;
    for (const std::string& sCode : Out.Emptied) sList += (sList.empty() ? "" : ", ") + sCode;
    LogFmt(llWarning, "Factuur %s: codes zonder waarde leeggemaakt in sjabloon %s: %s", Out.sInvNbr, Out.sTemplate,
           sList);
  }
  // The PDF draws stored results: a template's own sums must read the filled-in amounts.
  // What cannot be computed shows the template's result; the log says where.
  std::string sStale;
  for (const auto& [nRow, nCol] : s.Recalculate()) sStale += (sStale.empty() ? "" : ", ") + ZqCellRef(nRow, nCol);
  if (!sStale.empty())
    Log(llWarning, "Factuur " + Out.sInvNbr + ": formules niet berekend, het resultaat uit het sjabloon blijft: " + sStale);
  return Out;
}

std::string PrintInvoicePdf(TDM& Dm, int32_t nMsgID, const TInvoiceSender& Me, const std::function<void()>& Filled,
                            const std::function<void(int nDone, int nTotal)>& OnPage) {
  // The checks that can refuse the invoice run in here, before the reports folder or an earlier
  // PDF of the same name is touched.
  const TFilledInvoice Inv = FillInvoice(Dm, nMsgID, Me);
  // The callback is optional, and calling an empty std::function would throw.
  if (Filled) Filled();
  ZqCreateOwnerDirs(Dm.ReportsDir());  // a failure shows when writing
  const std::string sFile = (fs::path(Dm.ReportsDir()) / InvoicePdfFileName(Inv.sInvNbr)).string();
  TZqPrintOptions Opt;
  // Numbers are drawn with the program's own decimal separator.
  Opt.cDecimalSep = GetProgramFormatSettings().DecimalSeparator;
  Opt.OnPage = OnPage;
  ZqWriteAs(sFile, [&] { ZqExportSheetPdf(Inv.Book, Inv.Book.ActiveSheet(), sFile, Opt); });
  return sFile;
}
