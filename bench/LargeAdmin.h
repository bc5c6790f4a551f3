#pragma once
// Fills an open, freshly created administration with a large, realistic load for
// benchmarks: clients, debtors, trajectories, claim rows, hours and claim lines.
// Header-only so every benchmark program can include it; never used by the tests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/VecozoLists.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

struct TLargeAdminSize {
  int nDebtors = 50;
  int nClients = 10000;
  int nTrajectories = 30000;
  int nHourRows = 2000000;
  int nClaimLines = 50000;
};

namespace LargeAdmin {
constexpr int kFirstKey = 1000;
constexpr int kMonths = 72;  // claim rows per debtor: the months of 2015 to 2020
inline int MonthIndex(int32_t nDate) {
  int y, m, d;
  DecodeDate(nDate, y, m, d);
  return (y - 2015) * 12 + (m - 1);
}
}  // namespace LargeAdmin

inline void GenerateLargeAdmin(TDM& Dm, const TLargeAdminSize& Size = {}) {
  using namespace LargeAdmin;
  TSqlConnection& C = Dm.dbLocal;
  TSqlTransaction Tx = Dm.StartTransaction();
  // The bulk rows go in without the triggers of the kept volumes; those are made and filled
  // once at the end, as the first start does for an administration of an earlier build.
  {
    std::vector<std::string> Triggers;
    TSqlStatement Q(C, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
    while (Q.Step()) Triggers.push_back(Q.ColumnText(0));
    for (const std::string& s : Triggers) Dm.DbExecSQL("DROP TRIGGER " + s);
  }
  {
    TSqlStatement Q(C, "INSERT INTO GEMEENTEN (FCODE, FNAAM, FPLAATS, FDECLARE_TYPE) VALUES (?1, ?2, ?3, 1)");
    for (int i = 1; i <= Size.nDebtors; ++i) {
      Q.BindInt(1, i);
      Q.BindText(2, "Gemeente " + std::to_string(i));
      Q.BindText(3, "Plaats " + std::to_string(i));
      Q.Execute();
      Q.Reset();
    }
  }
  {
    TSqlStatement Q(C, "INSERT INTO CLIENTEN (FBSN, FDEBITEURNR, FVOORNAAM, FACHTERNAAM, FDISPLAYNAAM, FSORTNAAM, "
                       "FGEBOORTEDATUM, FSTADNAAM) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (int i = 1; i <= Size.nClients; ++i) {
      const std::string sFirst = "Voornaam" + std::to_string(i), sLast = "Achternaam" + std::to_string(i);
      Q.BindInt(1, 100000000 + i);
      Q.BindInt(2, kFirstKey + i);
      Q.BindText(3, sFirst);
      Q.BindText(4, sLast);
      Q.BindText(5, sFirst + " " + sLast);
      Q.BindText(6, sLast + ", " + sFirst);
      Q.BindInt(7, EncodeDate(2000, 1, 1) + i % 5000);
      Q.BindText(8, "Plaats " + std::to_string(i % Size.nDebtors + 1));
      Q.Execute();
      Q.Reset();
    }
  }
  const int32_t nStart = EncodeDate(2019, 1, 1);
  {
    TSqlStatement Q(C, "INSERT INTO PRODUCTEN (FID, FBSN, FSTAD, FTWS_NR, FTWS_INGANGSDATUM, FCATEGORIE, FCODE, FFIN, "
                       "FVOLUME, FEENHEID, FFREQUENTIE, FCONTRACT_PRIJS, FCONTRACT_EENHEID, FORG_ID) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, 45, '45A01', 1, 10, 4, 2, 6500, 4, ?1)");
    TSqlStatement A(C, "INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART) VALUES (?1, ?2, ?3)");
    for (int i = 0; i < Size.nTrajectories; ++i) {
      Q.BindInt(1, kFirstKey + i);
      Q.BindInt(2, 100000000 + i % Size.nClients + 1);
      Q.BindInt(3, i % Size.nDebtors + 1);
      Q.BindInt(4, 500000 + i);
      Q.BindInt(5, nStart);
      Q.Execute();
      Q.Reset();
      A.BindInt(1, kFirstKey + i);
      A.BindInt(2, kFirstKey + i);
      A.BindInt(3, nStart);
      A.Execute();
      A.Reset();
    }
  }
  {
    TSqlStatement Q(C, "INSERT INTO DC (FID, FSTAD, FFIN, FPER_ISMONTH, FPER_ID) VALUES (?1, ?2, 1, 1, ?3)");
    for (int nDeb = 1; nDeb <= Size.nDebtors; ++nDeb)
      for (int m = 0; m < kMonths; ++m) {
        Q.BindInt(1, kFirstKey + (nDeb - 1) * kMonths + m);
        Q.BindInt(2, nDeb);
        Q.BindInt(3, m + 1);
        Q.Execute();
        Q.Reset();
      }
  }
  {
    // Hours spread over 2019 and 2020, the same count for each trajectory; more than one a
    // day start as many days before the end of 2020 (at most 2,190: the claim rows' months).
    TSqlStatement Q(C, "INSERT INTO UREN (FPROD, FDATUM, FDC, FRVOL) VALUES (?1, ?2, ?3, ?4)");
    const int nPerTraj = (Size.nHourRows + Size.nTrajectories - 1) / Size.nTrajectories;
    const int nDays = std::max(730, nPerTraj);
    int nDone = 0;
    for (int i = 0; i < Size.nTrajectories && nDone < Size.nHourRows; ++i) {
      const int nDeb = i % Size.nDebtors + 1;
      for (int k = 0; k < nPerTraj && nDone < Size.nHourRows; ++k, ++nDone) {
        const int32_t nDate = nStart + 730 - nDays + static_cast<int32_t>((int64_t{k} * nDays) / nPerTraj);
        Q.BindInt(1, kFirstKey + i);
        Q.BindInt(2, nDate);
        Q.BindInt(3, kFirstKey + (nDeb - 1) * kMonths + MonthIndex(nDate));
        Q.BindDouble(4, 0.25 * (1 + (i + k) % 16));
        Q.Execute();
        Q.Reset();
      }
    }
  }
  const int nLinesPerMsg = 50;
  const int nMsgs = (Size.nClaimLines + nLinesPerMsg - 1) / nLinesPerMsg;
  {
    TSqlStatement H(C, "INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) VALUES (?1, 323, ?2, ?3, ?4)");
    for (int i = 0; i < nMsgs; ++i) {
      H.BindInt(1, kFirstKey + i);
      H.BindText(2, std::to_string(kFirstKey + i));
      H.BindInt(3, nStart + i % 700);
      H.BindInt(4, i % Size.nDebtors + 1);
      H.Execute();
      H.Reset();
    }
    TSqlStatement L(C, "INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, FSTART, "
                       "FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL) "
                       "VALUES (?1, ?2, ?2, 0, ?3, ?4, ?5, 10.5, 630, 1, 108, 68040)");
    for (int i = 0; i < Size.nClaimLines; ++i) {
      L.BindInt(1, kFirstKey + i / nLinesPerMsg);
      L.BindInt(2, kFirstKey + i % Size.nTrajectories);
      L.BindInt(3, kFirstKey + i);
      L.BindInt(4, nStart);
      L.BindInt(5, nStart + 30);
      L.Execute();
      L.Reset();
    }
  }
  // The generators continue after the keys used here.
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 1", kFirstKey + Size.nTrajectories - 1));
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 2", kFirstKey + nMsgs - 1));
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 5",
                        kFirstKey + Size.nDebtors * kMonths - 1));
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 6", kFirstKey + Size.nTrajectories - 1));
  Dm.DbExecSQL(FormatUS("UPDATE KEYGEN SET FNEW_KEY = %d WHERE FGEN = 7", kFirstKey + Size.nClaimLines - 1));
  Dm.KeepUrenProdSum();
  Dm.KeepClaimRowFigures();
  Tx.Commit();
}

// TVL_BENCH_SCALE times the default size; rDefault where it is not set.
inline double LargeAdminScale(double rDefault) {
  const char* s = std::getenv("TVL_BENCH_SCALE");
  return s && *s ? std::atof(s) : rDefault;
}

inline TLargeAdminSize ScaledLargeAdminSize(double r) {
  TLargeAdminSize Size;
  Size.nClients = static_cast<int>(Size.nClients * r);
  Size.nTrajectories = static_cast<int>(Size.nTrajectories * r);
  Size.nHourRows = static_cast<int>(Size.nHourRows * r);
  Size.nClaimLines = static_cast<int>(Size.nClaimLines * r);
  return Size;
}

// Every trajectory gets a tariff of its debtor, so that every hour has a price.
inline void GiveEveryTrajectoryATariff(TDM& Dm) {
  TSqlTransaction Tx = Dm.StartTransaction();
  Dm.DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEENHEID, FPRIJS) SELECT "
               "FCODE, FCODE, 1, 45, '45A01', 0, 4, 6500 FROM GEMEENTEN");
  Dm.DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART) SELECT FID, FSTAD, FTWS_INGANGSDATUM FROM "
               "PRODUCTEN");
  Tx.Commit();
}

// Debtors take municipality codes that the code list knows (from 100 on, apart from the
// generated 1 to n), for benchmarks whose messages the program makes: it makes none for an
// unknown code. Returns the new codes in the order of the old ones.
inline std::vector<int32_t> GiveDebtorsKnownCodes(TDM& Dm) {
  std::vector<int32_t> Old, New;
  for (TSqlStatement Q(Dm.dbLocal, "SELECT FCODE FROM GEMEENTEN WHERE FCODE > 0 ORDER BY FCODE"); Q.Step();)
    Old.push_back(Q.ColumnInt(0));
  for (int32_t n = 100; n <= 9999 && New.size() < Old.size(); ++n)
    if (!VecozoCodeToTextDef(vlGemeenten, VecozoIntToCode(n, vlGemeenten), true, "").empty()) New.push_back(n);
  if (New.size() < Old.size()) throw std::runtime_error("the code list knows too few municipality codes");
  // The names are unique: the new row is named after its code.
  std::string sCols, sValues;
  for (TSqlStatement Q(Dm.dbLocal, "PRAGMA table_info(GEMEENTEN)"); Q.Step();) {
    const std::string sCol = Q.ColumnText(1);
    if (sCol == "FCODE") continue;
    sCols += ", " + sCol;
    sValues += ", " + (sCol == "FNAAM" ? std::string("'Gemeente ' || %d") : sCol);
  }
  TSqlTransaction Tx = Dm.StartTransaction();
  for (size_t i = 0; i < Old.size(); ++i) {
    // The new row first and the old one last: the references to it never dangle.
    const std::string sSelect = FormatUS("%d", New[i]) + FormatUS(sValues, New[i]);
    Dm.DbExecSQL(FormatUS("INSERT INTO GEMEENTEN (FCODE%s) SELECT %s FROM GEMEENTEN WHERE FCODE = %d", sCols, sSelect,
                          Old[i]));
    for (const char* pTable : {"PRODUCTEN", "DC", "MSG_HDR", "CONTRACTEN"})
      Dm.DbExecSQL(FormatUS("UPDATE %s SET FSTAD = %d WHERE FSTAD = %d", pTable, New[i], Old[i]));
    Dm.DbExecSQL(FormatUS("DELETE FROM GEMEENTEN WHERE FCODE = %d", Old[i]));
  }
  Tx.Commit();
  return New;
}

// Claims the hours of the claim rows of sWhere (on DC) that have hours in one message each, as
// the program stores them, in state sState (an SQL expression on DC): 2 waits for its answer,
// 5 or 6 (archived) answered by a 325 granting every line.
inline void DeclareAsAnswered(TDM& Dm, const std::string& sWhere, const std::string& sState) {
  constexpr int32_t kMsgBase = 2000000;
  TSqlTransaction Tx = Dm.StartTransaction();
  const std::string sRows = "SELECT DC.FID FROM DC WHERE (" + sWhere + ") AND EXISTS (SELECT 1 FROM UREN U WHERE "
                            "U.FDC = DC.FID)";
  Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) SELECT %d + DC.FID, 323, "
                        "CAST(%d + DC.FID AS TEXT), PE.FLASTDATE + 5, DC.FSTAD FROM DC, PERIODS PE WHERE DC.FID IN "
                        "(",
                        kMsgBase, kMsgBase) +
               sRows + ") AND PE.FID = DC.FPER_ID AND PE.FISMONTH = DC.FPER_ISMONTH");
  Dm.DbExecSQL(FormatUS("INSERT INTO MSG_HDR_303 (FMSG, FDC, FIS_INVOICE, FDC_INV_NBR, FDC_INGEDIEND, "
                        "FDC_TOEGEKEND, FDC_STATE) SELECT %d + DC.FID, DC.FID, 0, 'DC' || DC.FID, 0, 0, ",
                        kMsgBase) +
               sState + " FROM DC WHERE DC.FID IN (" + sRows + ")");
  const bool bAnswered = sState != "2";
  Dm.DbExecSQL(FormatUS("INSERT INTO MSG_PROD_303_LINE (FMSG, FPROD, FACT_PROD_PERIOD, FIS_CREDIT, FLINE_REF, "
                        "FSTART, FSTOP, FUREN_RVOL, FDC_VOL, FDC_EENHEID, FDC_TARIEF, FDC_TOTAL, FDC_IS_OK, FRET) "
                        "SELECT %d + U.FDC, U.FPROD, U.FPROD, 0, (U.FDC - 1000) * 100000 + U.FPROD - 1000, "
                        "PE.FFIRSTDATE, PE.FLASTDATE, SUM(U.FRVOL), CAST(ROUND(SUM(U.FRVOL) * 60) AS INTEGER), 1, "
                        "108, CAST(ROUND(SUM(U.FRVOL) * 60) AS INTEGER) * 108, %d, %s FROM UREN U, DC, PERIODS PE "
                        "WHERE DC.FID = U.FDC AND PE.FID = DC.FPER_ID AND PE.FISMONTH = DC.FPER_ISMONTH AND U.FDC "
                        "IN (",
                        kMsgBase, bAnswered ? 1 : 0, bAnswered ? "'0000'" : "NULL") +
               sRows + ") GROUP BY U.FDC, U.FPROD");
  Dm.DbExecSQL("UPDATE DC SET FLAST_MSG = " + std::to_string(kMsgBase) + " + FID WHERE FID IN (" + sRows + ")");
  Tx.Commit();
}
