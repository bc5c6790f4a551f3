#pragma once
// Claim messages to print as invoices: the fixture's debtor with an address, the own
// company's data, messages with numbered lines of their own trajectories, and the cells
// of the filled sheet as text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "claims/InvoicePrint.h"
#include "components/ZqFormat.h"
#include "support/CareFixture.h"

class TInvoiceFixture : public TCareFixture {
 protected:
  void SetUp() override {
    TCareFixture::SetUp();
    m_Dm->m_sDataDir = m_TempDir.Path().string();
    SeedProductCodes();
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FSTRAAT = 'Raadhuisplein', FHUISNR = 1, FPOSTCODE = '9999 ZZ', "
                             "FPLAATS = 'Testdorp', FDEB_CODE = 'D-77', FKPL_CODE = 'KPL-3' WHERE FCODE = %d",
                             m_nDebtor));
    m_Dm->DbExecSQL(FormatUS("UPDATE CLIENTEN SET FSTRAAT = 'Dorpsstraat', FHUISNR = 12, FHUISLETTER = 'a', "
                             "FPOSTCODE = '1234 AB' WHERE FBSN = %d",
                             m_nBsn));
    BuildHoursScenario();  // January 2024, 60 euro per hour
  }

  void SetDebtor(int32_t nType, int32_t nAanhef = 0, const std::string& sInitials = "",
                 const std::string& sPrefix = "", const std::string& sContact = "") {
    m_Dm->DbExecSQL(FormatUS("UPDATE GEMEENTEN SET FDEB_TYPE = %d, FAANHEF = %d, FINITIALS = :P1, FPREFIX = :P2, "
                             "FCONTACT = :P3 WHERE FCODE = %d",
                             nType, nAanhef, m_nDebtor),
                    {sInitials, sPrefix, sContact});
  }
  int32_t Msg(const std::string& sNr, bool bIsInvoice = true) {
    const int32_t nMsg = AddClaimMsg(m_nDc, bIsInvoice);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_INV_NBR = :P1 WHERE FMSG = %d", nMsg), {sNr});
    return nMsg;
  }
  // A trajectory of the fixture's client with its own allocation number, linked to the
  // fixture's tariff, active all of 2024.
  struct TTraj {
    int32_t nProd = 0, nAct = 0;
  };
  TTraj Traj(int32_t nTwsNr, const std::string& sCode = "02A01") {
    TTrajSpec S;
    S.nTwsNr = nTwsNr;
    S.sCode = sCode;
    TTraj T;
    T.nProd = AddTrajectory(S);
    LinkTariff(T.nProd, m_nContract);
    T.nAct = AddActivePeriod(T.nProd);
    return T;
  }
  // A claim line in hours; answers its own key.
  int32_t Line(int32_t nMsg, const TTraj& T, int32_t nVol, int32_t nTotal, int32_t nVat = 0, bool bOK = true,
               int32_t nPrevRef = 0, int32_t nStart = 0, int32_t nStop = 0) {
    TLineSpec L;
    L.nProd = T.nProd;
    L.nActPeriod = T.nAct;
    L.nPrevRef = nPrevRef;
    L.rVol = nPrevRef ? -nVol : nVol;
    L.nDcVol = nPrevRef ? -nVol : nVol;
    L.nTarief = 6000;
    L.nTotal = nTotal;
    L.bIsOK = bOK;
    L.nStart = nStart;
    L.nStop = nStop;
    const int32_t nRef = AddClaimLine(nMsg, L);
    m_Dm->DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FDC_VAT = %d WHERE FLINE_REF = %d", nVat, nRef));
    return nRef;
  }

  TFilledInvoice Fill(int32_t nMsg) { return FillInvoice(*m_Dm, nMsg, m_Me); }
  static const TZqSheet& Sheet(const TFilledInvoice& Inv) { return Inv.Book.Sheet(Inv.Book.ActiveSheet()); }
  static std::string Text(const TZqSheet& s, int nRow, int nCol) {
    const TZqCell* c = s.Cell(nRow, nCol);
    return c && c->Kind == TZqCellKind::Text ? c->sText : std::string();
  }
  // The texts of a row's cells joined by " | " (empty cells left out).
  static std::string RowText(const TZqSheet& s, int nRow) {
    std::string sRow;
    for (int c = 1; c <= s.ColCount(); ++c) {
      const std::string t = Text(s, nRow, c);
      if (!t.empty()) sRow += (sRow.empty() ? "" : " | ") + t;
    }
    return sRow;
  }
  static bool SheetHolds(const TZqSheet& s, const std::string& sPart) {
    for (int r = 1; r <= s.RowCount(); ++r)
      if (RowText(s, r).find(sPart) != std::string::npos) return true;
    return false;
  }
  std::filesystem::path Reports() const { return m_Dm->ReportsDir(); }

  TInvoiceSender m_Me{"12345678",    "Zorg BV",   "87654321", "NL91ABNA0417164300", "",
                      "info@zorg.nl", "Kerkstraat", "7",        "1234 AB",            "Testdorp"};
};
