// The money of the claims road after sequences of office actions: the hours stored by the
// hours rule, the claims grid's "Nieuw", declaring through the local VECOZO stand-in, 325
// answers through the Inbox or answers by hand, withdrawal and archive. A book of what
// VECOZO holds is kept from the delivered 323 documents and the answers given, apart from
// what the program stores, and checked against the hours after every step.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "care/Trajectories.h"
#include "claims/ClaimDetails.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "claims/Hours.h"
#include "claims/ManualAnswers.h"
#include "components/ZQUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/ZorgClasses_Product.h"
#include "support/ClaimsRoadFixture.h"
#include "support/DeclareHostFake.h"

namespace {

constexpr int64_t kTariff = 6000;  // cents per hour: every half hour is exact
constexpr int64_t kChangedTariff = 7200;  // a tariff that replaces it, as exact
constexpr int32_t kBsn = 999990019;
constexpr int32_t kOpen = 2147483647;

int32_t Jan(int nDay) { return EncodeDate(2024, 1, nDay); }
std::string Ct(int64_t n) { return std::to_string(n); }

// "€ -600,00" in cents.
int64_t CentsOf(const std::string& sEuro) {
  std::string s;
  for (char c : sEuro)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') s += c;
  return s.empty() ? 0 : std::stoll(s);
}

// Every question of storing hours answered with OK, as an office that knows what it changes.
class TYesHoursHost : public IHoursHost {
 public:
  bool IsActionAllowed(const std::string&, TRights, std::string&) override { return true; }
  IZqQuestions& Questions() override { return m_Roles; }

 private:
  TTestRoles m_Roles;  // OK to every question
};

// What VECOZO holds, read from the delivered documents and the answers given.
struct TSentLine {
  int32_t nRef = 0, nPrevRef = 0;
  int64_t nAmount = 0;  // negative for a credit
  double rHours = 0;    // negative for a credit
};
struct TSentClaim {
  int32_t nDc = 0;
  std::vector<TSentLine> Lines;
  bool bAnswered = false;
  int64_t nIngediend = 0, nToegekend = 0;
};
struct TVecozoBook {
  std::map<int32_t, TSentClaim> Claims;  // by message id
  std::map<int32_t, std::pair<int32_t, int64_t>> Live;  // debit ref -> (claim row, amount)
  std::set<int32_t> Granted;
  std::map<int32_t, double> LiveHours;  // debit ref -> hours

  double LiveHoursOf(int32_t nDc) const {
    double r = 0;
    for (const auto& [nRef, L] : Live)
      if (nDc == 0 || L.first == nDc) r += LiveHours.at(nRef);
    return r;
  }
  int64_t LiveOf(int32_t nDc) const {
    int64_t n = 0;
    for (const auto& [nRef, L] : Live)
      if (nDc == 0 || L.first == nDc) n += L.second;
    return n;
  }
  bool Pending(int32_t nDc) const {
    for (const auto& [nMsg, C] : Claims)
      if (C.nDc == nDc && !C.bAnswered) return true;
    return false;
  }
};

class ClaimsMoneyTest : public TClaimsRoadFixture {
 protected:
  void SetUp() override {
    TClaimsRoadFixture::SetUp();
    m_s325 = ReadTextFile(TestDataDir() / "exchange" / "import" / "wmo325_granted_and_rejected.xml");
  }

  void LinkTariff(int32_t nProd, const std::string& sCode) {
    const std::string sProd = std::to_string(nProd);
    m_Dm->DbExecSQL("UPDATE PRODUCTEN SET FTWS_INGANGSDATUM = :P1, FTWS_EINDDATUM = 2147483647, FDC_PERIODE = 1, "
                    "FEENHEID = 4 WHERE FID = :P2",
                    {std::to_string(Jan(1)), sProd});
    const int32_t nContract = m_Dm->KeyGen(4);
    m_Dm->DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, FEENHEID, "
                    "FPRIJS) VALUES (:P1, 363, 0, 2, :P2, :P3, 2147483647, 4, :P4)",
                    {std::to_string(nContract), sCode, std::to_string(Jan(1)), std::to_string(kTariff)});
    m_Dm->DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (:P1, :P2, :P3, 2147483647)",
                    {sProd, std::to_string(nContract), std::to_string(Jan(1))});
  }
  // A new tariff of nPrice from nFrom on, as the trajectory screen stores it: the link in use
  // then stops the day before.
  void ChangeTariff(int32_t nProd, int32_t nFrom, int64_t nPrice) {
    const std::string sProd = std::to_string(nProd), sFrom = std::to_string(nFrom);
    m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT WHERE FPROD = :P1 AND FSTART >= :P2", {sProd, sFrom});
    m_Dm->DbExecSQL("UPDATE PROD_CONTRACT SET FSTOP = :P1 - 1 WHERE FPROD = :P2 AND FSTOP >= :P3", {sFrom, sProd, sFrom});
    const int32_t nContract = m_Dm->KeyGen(4);
    m_Dm->DbExecSQL("INSERT INTO CONTRACTEN (FID, FSTAD, FFIN, FCATEGORIE, FCODE, FBEGINDATUM, FEINDDATUM, FEENHEID, "
                    "FPRIJS) VALUES (:P1, 363, 0, 2, (SELECT FCODE FROM PRODUCTEN WHERE FID = :P2), :P3, 2147483647, "
                    "4, :P4)",
                    {std::to_string(nContract), sProd, std::to_string(Jan(1)), std::to_string(nPrice)});
    m_Dm->DbExecSQL("INSERT INTO PROD_CONTRACT (FPROD, FCONTRACT, FSTART, FSTOP) VALUES (:P1, :P2, :P3, 2147483647)",
                    {sProd, std::to_string(nContract), sFrom});
    m_bTariffChanged = true;
    m_Steps.push_back(FormatUS("tariff %s of %d from %s", Ct(nPrice).c_str(), nProd, ZqDateToStr(nFrom, dfDMY).c_str()));
  }
  // The latest tariff moved to start on nFrom; the links it now covers are cleared.
  void MoveTariff(int32_t nProd, int32_t nFrom) {
    const std::string sProd = std::to_string(nProd), sFrom = std::to_string(nFrom);
    const int32_t nLatest =
        m_Dm->DbGetInt(FormatUS("SELECT FCONTRACT FROM PROD_CONTRACT WHERE FPROD = %d ORDER BY FSTART DESC", nProd));
    const std::string sLatest = std::to_string(nLatest);
    m_Dm->DbExecSQL("DELETE FROM PROD_CONTRACT WHERE FPROD = :P1 AND FCONTRACT <> :P2 AND FSTART >= :P3",
                    {sProd, sLatest, sFrom});
    m_Dm->DbExecSQL("UPDATE PROD_CONTRACT SET FSTOP = :P1 - 1 WHERE FPROD = :P2 AND FCONTRACT <> :P3 AND FSTOP >= :P4",
                    {sFrom, sProd, sLatest, sFrom});
    m_Dm->DbExecSQL("UPDATE PROD_CONTRACT SET FSTART = :P1 WHERE FPROD = :P2 AND FCONTRACT = :P3",
                    {sFrom, sProd, sLatest});
    m_Steps.push_back(FormatUS("tariff of %d moved to %s", nProd, ZqDateToStr(nFrom, dfDMY).c_str()));
  }
  // A trajectory in hours, claimed per month, with the given active periods (as stored).
  int32_t Trajectory(const std::vector<std::pair<int32_t, int32_t>>& Periods) {
    const int nNr = static_cast<int>(m_Prods.size()) + 1;
    const std::string sCode = FormatUS("02A%.2d", nNr);
    const int32_t nProd = AddClientAndTrajectory(kBsn, 0, 5000 + nNr, 2, sCode);
    LinkTariff(nProd, sCode);
    for (const auto& [nStart, nStop] : Periods) AddPeriod(nProd, nStart, nStop);
    m_Prods.push_back(nProd);
    return nProd;
  }
  // An active period stored straight, as earlier saves left them.
  void AddPeriod(int32_t nOrg, int32_t nStart, int32_t nStop) {
    m_Dm->DbExecSQL("INSERT INTO ACTIVE_PROD_PERIODS (FID, FPROD, FSTART, FSTOP) VALUES (:P1, :P2, :P3, :P4)",
                    {std::to_string(m_Dm->KeyGen(6)), std::to_string(nOrg), std::to_string(nStart),
                     std::to_string(nStop)});
  }
  // A new member of nFirst's group saved from the trajectory screen with its start date.
  int32_t Member(int32_t nFirst, int32_t nStart) {
    const int nNr = static_cast<int>(m_Prods.size()) + 1;
    TProduct P;
    P.nClientBSN = kBsn;
    P.nGemeente = 363;
    P.nTwsNr = 5000 + nNr;
    P.nProduct_Categorie = 2;
    P.sProduct_Code = FormatUS("02A%.2d", nNr);
    P.nTwsIngangsdatum = Jan(1);
    P.nTwsEinddatum = kOpen;
    P.nOmvangEenheid = 4;
    P.nAan = 1;
    P.bUseMonthPeriod = true;
    P.nOrgID = nFirst;
    const int32_t nProd = StorePrTrajectory(*m_Dm, P, true, nStart, nullptr);
    LinkTariff(nProd, P.sProduct_Code);
    m_Prods.push_back(nProd);
    return nProd;
  }

  void SetHours(int32_t nProd, int32_t nDate, double rHours) {
    double rOld = 0;
    std::string sError;
    TYesHoursHost Host;
    SetUrenChk(*m_Dm, Host, nDate, nProd, 363, kBsn, 0, 4, rHours, false, rOld, sError);
    m_Steps.push_back(FormatUS("hours %d on %s: %.1f", nProd, ZqDateToStr(nDate, dfDMY).c_str(), rHours) +
                      (sError.empty() ? "" : " (refused)"));
  }
  double HoursOf(int32_t nDc) {
    TSqlStatement Q(m_Dm->dbLocal, "SELECT IFNULL(SUM(FRVOL), 0) FROM UREN WHERE FDC = ?1 OR ?1 = 0");
    Q.BindInt(1, nDc);
    return Q.Step() ? Q.ColumnDouble(0) : 0;
  }
  int64_t HoursAtTariff(int32_t nDc) { return std::llround(HoursOf(nDc) * static_cast<double>(kTariff)); }

  // The grid's "Nieuw" by claim row.
  std::map<int32_t, int64_t> GridNew() {
    std::map<int32_t, int64_t> m;
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).State == dsToDeclare) m[Grid.Row(r).nDcID] = CentsOf(Grid.Row(r).Cell(ColDcNew_VAL));
    return m;
  }
  int64_t GridNewTotal() {
    int64_t n = 0;
    for (const auto& [nDc, nNew] : GridNew()) n += nNew;
    return n;
  }

  // Declares what the grid offers (of one claim row, or of all with no claim waiting).
  void Declare(int32_t nOnlyDc = 0) {
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    std::vector<TDcGridRow> Rows;
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).State == dsToDeclare && (nOnlyDc == 0 || Grid.Row(r).nDcID == nOnlyDc) &&
          !m_Book.Pending(Grid.Row(r).nDcID))
        Rows.push_back(Grid.Row(r));
    for (TDcGridRow& Row : Rows) {
      m_Steps.push_back(FormatUS("declare row %d (Nieuw %s)", Row.nDcID, Row.Cell(ColDcNew_VAL).c_str()));
      // The claim details list the lines the claim will send.
      TDdModel Details;
      Details.LoadDeclareDetailsGridFromDB(*m_Dm, Row.nDcID, 0, Row.bPgb);
      int64_t nDetails = 0;
      for (int r = 0; r < Details.Grid().RowCount(); ++r) nDetails += CentsOf(Details.Grid().Cell(ColDdNewEuro_VAL, r));
      Expect(nDetails == CentsOf(Row.Cell(ColDcNew_VAL)),
             FormatUS("claim row %d: the details add up to %s where the grid offers %s", Row.nDcID,
                      Ct(nDetails).c_str(), Row.Cell(ColDcNew_VAL).c_str()));
      TScriptedDeclareHost Host;
      Host.Answers = {true};  // a credit and debit of the same amount: declare all the same
      const size_t nBefore = m_Link->Fake.Deliveries().size();
      const TDcActionResult Res = BtDcDeclareRowClick(*m_Dm, Host, &Row);
      if (Res != TDcActionResult::arDeclared) {
        const bool bNothing = !Host.Shown.empty() && Host.Shown.back().second == DeclareTexts::kNothingToDeclare;
        Expect(bNothing, "the offered row was not declared: " + (Host.Shown.empty() ? "" : Host.Shown.back().second));
        Expect(!bNothing || (m_bTariffChanged ? std::fabs(m_Book.LiveHoursOf(Row.nDcID) - HoursOf(Row.nDcID)) < 0.001
                                              : m_Book.LiveOf(Row.nDcID) == HoursAtTariff(Row.nDcID)),
               "nothing to declare while the hours are not claimed exactly");
        continue;
      }
      const auto D = m_Link->Fake.Deliveries();
      Expect(D.size() == nBefore + 1, "the claim was not delivered");
      if (D.size() != nBefore + 1) continue;
      const int64_t nSent = Book323(D.back().sZipEntryData);
      // The office approved the grid's figure; the municipality gets that figure.
      Expect(nSent == CentsOf(Row.Cell(ColDcNew_VAL)),
             FormatUS("claim row %d sent %s where the grid offered %s", Row.nDcID, Ct(nSent).c_str(),
                      Row.Cell(ColDcNew_VAL).c_str()));
    }
  }
  // Enters a delivered claim in the book: each credit must cancel one live debit for its amount.
  // Answers the net of its lines.
  int64_t Book323(const std::string& sXml) {
    pugi::xml_document Doc;
    if (!Doc.load_string(sXml.c_str())) {
      Expect(false, "the delivered claim is no document");
      return 0;
    }
    auto Text = [](const pugi::xml_node& N, const char* sName) {
      return N.select_node((std::string(".//*[local-name()='") + sName + "']").c_str()).node().text();
    };
    const int32_t nMsg = Doc.select_node("//*[local-name()='BerichtIdentificatie']/*[local-name()='Identificatie']")
                             .node()
                             .text()
                             .as_int();
    TSentClaim C;
    C.nDc = m_Dm->DbGetInt(FormatUS("SELECT FDC FROM MSG_HDR_303 WHERE FMSG = %d", nMsg));
    std::set<int32_t> Credited;
    int64_t nNet = 0;
    for (const auto& X : Doc.select_nodes("//*[local-name()='Prestatie']")) {
      const pugi::xml_node P = X.node();
      TSentLine L;
      L.nRef = Text(P, "ReferentieNummer").as_int();
      L.nPrevRef = Text(P, "VorigReferentieNummer").as_int();
      const pugi::xml_node Amount = P.select_node(".//*[local-name()='IngediendBedrag']").node();
      L.nAmount = Text(Amount, "Bedrag").as_llong();
      if (std::string(Text(Amount, "DebetCredit").as_string()) == "C") L.nAmount = -L.nAmount;
      nNet += L.nAmount;
      const int nUnit = Text(P, "Eenheid").as_int();
      L.rHours = Text(P, "GeleverdVolume").as_double() / (nUnit == 1 ? 60.0 : 1.0) * (L.nAmount < 0 ? -1 : 1);
      if (L.nAmount > 0) {
        // A debit claims its hours at one tariff of the trajectory.
        const double rPerHour = static_cast<double>(L.nAmount) / L.rHours;
        Expect(rPerHour == kTariff || (m_bTariffChanged && rPerHour == kChangedTariff),
               FormatUS("debit %d of %s claims %.2f hours", L.nRef, Ct(L.nAmount).c_str(), L.rHours));
      }
      if (L.nAmount < 0) {
        const auto It = m_Book.Live.find(L.nPrevRef);
        Expect(It != m_Book.Live.end() && It->second.second == -L.nAmount && Credited.insert(L.nPrevRef).second,
               FormatUS("credit %d of %s cancels no live debit %d for its amount", L.nRef, Ct(L.nAmount).c_str(),
                        L.nPrevRef));
        if (m_Book.Granted.count(L.nPrevRef)) C.nIngediend += L.nAmount;
      } else {
        C.nIngediend += L.nAmount;
      }
      C.Lines.push_back(L);
    }
    m_Steps.push_back(FormatUS("  claim %d: %d lines, %s", nMsg, static_cast<int>(C.Lines.size()),
                               Ct(C.nIngediend).c_str()));
    m_Book.Claims[nMsg] = C;
    return nNet;
  }
  void Apply(int32_t nMsg, const std::function<bool(const TSentLine&)>& Grant) {
    TSentClaim& C = m_Book.Claims[nMsg];
    C.bAnswered = true;
    for (const TSentLine& L : C.Lines) {
      if (!Grant(L)) continue;
      C.nToegekend += L.nAmount;
      m_Book.Granted.insert(L.nRef);
      if (L.nAmount < 0) {
        m_Book.Live.erase(L.nPrevRef);
      } else {
        m_Book.Live[L.nRef] = {C.nDc, L.nAmount};
        m_Book.LiveHours[L.nRef] = L.rHours;
      }
    }
  }

  // The municipality's 325 through the Inbox, each line granted or rejected by Grant.
  void Answer325(int32_t nMsg, const std::function<bool(const TSentLine&)>& Decide) {
    const TSentClaim& C = m_Book.Claims[nMsg];
    // Each line decided once.
    std::set<int32_t> Granted;
    for (const TSentLine& L : C.Lines)
      if (Decide(L)) Granted.insert(L.nRef);
    auto Grant = [&Granted](const TSentLine& L) { return Granted.count(L.nRef) > 0; };
    const size_t nBegin = m_s325.find("<wmo325:Prestatie>"), nSecond = m_s325.find("<wmo325:Prestatie>", nBegin + 1);
    const size_t nEnd = m_s325.find("</wmo325:Prestaties>");
    std::string sHead = m_s325.substr(0, nBegin), sTail = m_s325.substr(nEnd);
    const std::string sBlock = m_s325.substr(nBegin, nSecond - nBegin);
    auto Replace = [](std::string& s, const std::string& sFrom, const std::string& sTo) {
      s.replace(s.find(sFrom), sFrom.size(), sTo);
    };
    Replace(sHead, "{IDENT}", std::to_string(nMsg));
    Replace(sHead, "GEM-325-1", FormatUS("GEM-325-%d", ++m_n325));
    Replace(sHead, "DC202400001",
            m_Dm->DbGetStrDef(FormatUS("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = %d", nMsg), ""));
    std::string sLines;
    for (const TSentLine& L : C.Lines) {
      std::string s = sBlock;
      Replace(s, "{REF1}", std::to_string(L.nRef));
      Replace(s, "<iwmo:Bedrag>10000</iwmo:Bedrag>", "<iwmo:Bedrag>" + Ct(std::llabs(L.nAmount)) + "</iwmo:Bedrag>");
      Replace(s, "<iwmo:DebetCredit>D</iwmo:DebetCredit>",
              L.nAmount < 0 ? "<iwmo:DebetCredit>C</iwmo:DebetCredit>" : "<iwmo:DebetCredit>D</iwmo:DebetCredit>");
      Replace(s, "<wmo325:RetourCode>8001</wmo325:RetourCode>",
              Grant(L) ? "<wmo325:RetourCode>8001</wmo325:RetourCode>" : "<wmo325:RetourCode>9321</wmo325:RetourCode>");
      sLines += s;
    }
    TFakeMailMessage A;
    A.sConversatieId = FormatUS("aaaaaaaa-bbbb-4ccc-8ddd-%.12d", m_n325);
    A.sTraceerId = FormatUS("99999999-8888-4777-8666-%.12d", m_n325);
    A.sBerichtsubtype = "WMO325";
    A.Entries = {{"wmo325.xml", sHead + sLines + sTail}};
    m_Link->Fake.AddMessage(A);
    m_Dm->ImportAllFiles();
    Expect(m_Dm->DbGetInt(FormatUS("SELECT FDATUM_REPLY FROM MSG_HDR WHERE FID = %d", nMsg)) > 0,
           "the 325 was not imported");
    Apply(nMsg, Grant);
    m_Steps.push_back(FormatUS("  325 on claim %d", nMsg));
  }
  void AnswerAll(const std::function<bool(const TSentLine&)>& Grant) {
    for (auto& [nMsg, C] : m_Book.Claims)
      if (!C.bAnswered) Answer325(nMsg, Grant);
  }
  void AnswerByHand(int32_t nMsg, bool bApprove) {
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r)
      if (Grid.Row(r).nMsgID == nMsg) {
        TScriptedDeclareHost Host;
        Host.Answers = {true, true};
        bool bAnswered = false;
        BtDcManualReplyClick(*m_Dm, Host, &Grid.Row(r), bApprove, &bAnswered);
        Expect(bAnswered, "the answer by hand was not stored");
        if (bAnswered) Apply(nMsg, [bApprove](const TSentLine&) { return bApprove; });
      }
    m_Steps.push_back(FormatUS("  answered claim %d by hand: %s", nMsg, bApprove ? "approved" : "rejected"));
  }

  // The rules that hold after every step.
  void CheckRules() {
    const std::map<int32_t, int64_t> New = GridNew();
    TSqlStatement Q(m_Dm->dbLocal, "SELECT FID FROM DC");
    while (Q.Step()) {
      const int32_t nDc = Q.ColumnInt(0);
      if (m_Book.Pending(nDc)) continue;
      const auto It = New.find(nDc);
      const int64_t nNew = It == New.end() ? 0 : It->second;
      // Once a tariff changed, claimed months keep the price they were granted at until they
      // change; their hours still add up.
      if (m_bTariffChanged) {
        Expect(It != New.end() || std::fabs(m_Book.LiveHoursOf(nDc) - HoursOf(nDc)) < 0.001,
               FormatUS("claim row %d: live %.2f hours, registered %.2f, nothing offered", nDc,
                        m_Book.LiveHoursOf(nDc), HoursOf(nDc)));
        continue;
      }
      Expect(m_Book.LiveOf(nDc) + nNew == HoursAtTariff(nDc),
             FormatUS("claim row %d: live %s + Nieuw %s <> hours %s", nDc, Ct(m_Book.LiveOf(nDc)).c_str(),
                      Ct(nNew).c_str(), Ct(HoursAtTariff(nDc)).c_str()));
    }
    // The grid's claim rows show the claim's own lines.
    TDcGridModel Grid;
    Grid.Load(*m_Dm, 0, {});
    for (int r = 0; r < Grid.RowCount(); ++r) {
      const TDcGridRow& R = Grid.Row(r);
      const auto It = m_Book.Claims.find(R.nMsgID);
      if (R.nMsgID == 0 || It == m_Book.Claims.end()) continue;
      Expect(CentsOf(R.Cell(ColDcIngediend_VAL)) == It->second.nIngediend,
             FormatUS("claim %d: Ingediend %s", R.nMsgID, R.Cell(ColDcIngediend_VAL).c_str()));
      if (It->second.bAnswered)
        Expect(CentsOf(R.Cell(ColDcToegekend_VAL)) == It->second.nToegekend,
               FormatUS("claim %d: Toegekend %s", R.nMsgID, R.Cell(ColDcToegekend_VAL).c_str()));
    }
    // The kept figures of unchanged claim rows show what computing every row again shows.
    auto Shown = [this] {
      std::vector<std::string> v;
      TDcGridModel G;
      G.Load(*m_Dm, 0, {});
      for (int r = 0; r < G.RowCount(); ++r) {
        std::string s = FormatUS("DC %d msg %d state %d contract %d", G.Row(r).nDcID, G.Row(r).nMsgID,
                                 static_cast<int>(G.Row(r).State), static_cast<int>(G.Row(r).Contract));
        for (const std::string& c : G.Row(r).Cells) s += " | " + c;
        v.push_back(s);
      }
      return v;
    };
    const std::vector<std::string> Kept = Shown();
    m_Dm->DbExecSQL("UPDATE DC_KEPT SET FSTALE = FSTALE + 1");
    Expect(Kept == Shown(), "the kept figures differ from the hours");
  }
  // At rest after one round: every claim answered, the offered rows declared and granted.
  void ExpectAtRestAfterOneRound() {
    auto All = [](const TSentLine&) { return true; };
    AnswerAll(All);
    Declare();
    AnswerAll(All);
    Expect(GridNew().empty(), "a second claim round is needed");
    if (m_bTariffChanged)
      Expect(std::fabs(m_Book.LiveHoursOf(0) - HoursOf(0)) < 0.001,
             FormatUS("at rest live %.2f hours <> registered %.2f", m_Book.LiveHoursOf(0), HoursOf(0)));
    else
      Expect(m_Book.LiveOf(0) == HoursAtTariff(0),
           FormatUS("at rest live %s <> hours %s", Ct(m_Book.LiveOf(0)).c_str(), Ct(HoursAtTariff(0)).c_str()));
  }

  void Expect(bool bOK, const std::string& sWhat) {
    if (bOK) return;
    std::ostringstream s;
    s << m_sTrace << ": " << sWhat << "\nsteps:\n";
    for (const std::string& sStep : m_Steps) s << "  " << sStep << "\n";
    ADD_FAILURE() << s.str();
    m_bFailed = true;
  }

  std::string m_s325;
  int m_n325 = 0;
  bool m_bTariffChanged = false;
  std::vector<int32_t> m_Prods;
  TVecozoBook m_Book;
  std::vector<std::string> m_Steps;
  std::string m_sTrace;
  bool m_bFailed = false;
};

// Sequences of one trajectory (and a group member) with the exact amounts at each step.
enum class TAct {
  Hours, Period, Member, Trajectory, Tariff, MoveTariff, Declare, Grant, RejectCredits, ExpectNew, ExpectLive,
  ExpectNoTariff
};
struct TStep {
  TAct Act;
  int nDay = 0;         // in January 2024
  double rHours = 0;    // Hours; the stop day for Period (0: open end)
  int64_t nCents = 0;   // ExpectNew, ExpectLive; the price of Tariff
  int nTraj = 0;        // 0: the trajectory, then the member or further trajectories in their order
};
struct TSequence {
  const char* sName;
  std::vector<std::pair<int, int>> Periods;  // of the trajectory, days in January (0: open end)
  std::vector<TStep> Steps;
};
void PrintTo(const TSequence& S, std::ostream* os) { *os << S.sName; }
TStep Hours(int nDay, double r, int nTraj = 0) { return {TAct::Hours, nDay, r, 0, nTraj}; }
TStep New(int64_t n) { return {TAct::ExpectNew, 0, 0, n}; }
TStep Live(int64_t n) { return {TAct::ExpectLive, 0, 0, n}; }
TStep Tariff(int nFrom, int64_t nPrice, int nTraj = 0) { return {TAct::Tariff, nFrom, 0, nPrice, nTraj}; }
TStep MoveTariff(int nFrom, int nTraj = 0) { return {TAct::MoveTariff, nFrom, 0, 0, nTraj}; }
const TStep kDeclare{TAct::Declare}, kGrant{TAct::Grant}, kRejectCredits{TAct::RejectCredits};
const TStep kNoTariff{TAct::ExpectNoTariff};  // the grid offers a row it cannot price
constexpr int64_t kNewTariff = kChangedTariff;

const TSequence kSequences[] = {
    {"hours lowered after a same-start period came beside the claimed one",
     {{1, 31}},
     {Hours(10, 4), Hours(11, 4), New(48000), kDeclare, kGrant, Live(48000), {TAct::Period, 1, 0},
      Hours(11, 2), New(-12000), kDeclare, kGrant, Live(36000), New(0)}},
    {"a group member saved with a later start",
     {{1, 0}},
     {{TAct::Member, 15}, Hours(10, 2), Hours(16, 2), Hours(20, 2, 1), New(36000), kDeclare, kGrant, Live(36000),
      New(0)}},
    {"two live debits of one period lowered",
     {{1, 0}},
     {Hours(10, 10), New(60000), kDeclare, kGrant, Hours(10, 12), New(12000), kDeclare, kRejectCredits,
      Live(132000), New(-60000), Hours(10, 8), New(-84000), kDeclare, kGrant, Live(48000), New(0)}},
    {"an overlapping period came after the claim",
     {{1, 0}},
     {Hours(10, 2), kDeclare, kGrant, {TAct::Period, 15, 0}, Hours(20, 2), New(12000), kDeclare, kGrant,
      Live(24000), New(0)}},
    // A changed month is claimed anew at the tariff that holds now, for a raise as for a
    // lowering: the granted debit is credited and all hours are claimed at 7200.
    {"hours raised after the tariff was changed and moved to the first",
     {{1, 0}},
     {Hours(3, 4), Hours(10, 4), Hours(17, 2), New(60000), kDeclare, kGrant, Live(60000), Tariff(16, kNewTariff),
      MoveTariff(1), New(12000), Hours(31, 2), New(26400), kDeclare, kGrant, Live(86400), New(0)}},
    // A month nets its hours at the tariff that covers it now, whether or not an hour changed:
    // the same final hours end at the same amount.
    {"a granted month after its tariff changed, no hour touched",
     {{1, 0}},
     {Hours(10, 10.5), New(63000), kDeclare, kGrant, Tariff(16, kNewTariff), MoveTariff(1), New(12600), kDeclare,
      kGrant, Live(75600), New(0)}},
    {"a granted month after its tariff changed, half an hour added",
     {{1, 0}},
     {Hours(10, 10), New(60000), kDeclare, kGrant, Tariff(16, kNewTariff), MoveTariff(1), Hours(11, 0.5), New(15600),
      kDeclare, kGrant, Live(75600), New(0)}},
    // One line per product period has one tariff: a month split on the tariff day waits until
    // one tariff covers it, and is then claimed anew at that tariff.
    {"hours raised in the part of a split period with a new tariff",
     {{1, 15}, {16, 0}},
     {Hours(3, 4), Hours(10, 4), Hours(17, 2), New(60000), kDeclare, kGrant, Live(60000), Tariff(16, kNewTariff),
      Hours(31, 2), kNoTariff, MoveTariff(1), New(26400), kDeclare, kGrant, Live(86400), New(0)}},
    {"hours lowered after the tariff was changed and moved to the first",
     {{1, 0}},
     {Hours(10, 10), kDeclare, kGrant, Tariff(16, kNewTariff), MoveTariff(1), Hours(10, 8), New(-2400), kDeclare,
      kGrant, Live(57600), New(0)}},
    // A credit takes its debit's own figures: no tariff needs to cover the month.
    {"hours cleared in a month whose tariff changed on the 16th",
     {{1, 0}},
     {Hours(10, 3), New(18000), kDeclare, kGrant, Live(18000), Tariff(16, kNewTariff), Hours(10, 0), New(-18000),
      kDeclare, kGrant, Live(0), New(0)}},
    {"a cleared month credited beside the client's other trajectory",
     {{1, 0}},
     {{TAct::Trajectory}, Hours(10, 3), kDeclare, kGrant, Tariff(16, kNewTariff), Hours(10, 0), Hours(20, 2.5, 1),
      New(-3000), kDeclare, kGrant, Live(15000), New(0)}},
};

class ClaimsMoneySequenceTest : public ClaimsMoneyTest, public ::testing::WithParamInterface<TSequence> {};

TEST_P(ClaimsMoneySequenceTest, EveryChangeIsCorrectedInOneClaim) {
  const TSequence& S = GetParam();
  m_sTrace = S.sName;
  std::vector<std::pair<int32_t, int32_t>> Periods;
  for (const auto& [nStart, nStop] : S.Periods) Periods.emplace_back(Jan(nStart), nStop ? Jan(nStop) : kOpen);
  const int32_t nProd = Trajectory(Periods);
  auto All = [](const TSentLine&) { return true; };
  for (const TStep& St : S.Steps) {
    switch (St.Act) {
      case TAct::Hours: SetHours(m_Prods.at(static_cast<size_t>(St.nTraj)), Jan(St.nDay), St.rHours); break;
      case TAct::Period: AddPeriod(nProd, Jan(St.nDay), St.rHours > 0 ? Jan(static_cast<int>(St.rHours)) : kOpen); break;
      case TAct::Member:
        Member(nProd, Jan(St.nDay));
        EXPECT_EQ(m_Dm->DbGetInt("SELECT COUNT(*) FROM ACTIVE_PROD_PERIODS A, ACTIVE_PROD_PERIODS B WHERE A.FPROD = "
                                 "B.FPROD AND A.FID < B.FID AND A.FSTART <= B.FSTOP AND B.FSTART <= A.FSTOP"),
                  0)
            << "the save stored overlapping periods";
        break;
      case TAct::Trajectory: Trajectory({{Jan(1), kOpen}}); break;
      case TAct::Tariff: ChangeTariff(m_Prods.at(static_cast<size_t>(St.nTraj)), Jan(St.nDay), St.nCents); break;
      case TAct::MoveTariff: MoveTariff(m_Prods.at(static_cast<size_t>(St.nTraj)), Jan(St.nDay)); break;
      case TAct::Declare: Declare(); break;
      case TAct::Grant: AnswerAll(All); break;
      case TAct::RejectCredits: AnswerAll([](const TSentLine& L) { return L.nAmount > 0; }); break;
      case TAct::ExpectNew: EXPECT_EQ(GridNewTotal(), St.nCents) << "after step " << m_Steps.size(); break;
      case TAct::ExpectLive: EXPECT_EQ(m_Book.LiveOf(0), St.nCents) << "after step " << m_Steps.size(); break;
      case TAct::ExpectNoTariff: {
        TDcGridModel Grid;
        Grid.Load(*m_Dm, 0, {});
        bool bMissing = false;
        for (int r = 0; r < Grid.RowCount(); ++r)
          bMissing = bMissing || (Grid.Row(r).State == dsToDeclare && Grid.Row(r).Contract == csMissing);
        EXPECT_TRUE(bMissing) << "after step " << m_Steps.size();
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ClaimsMoneySequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<TSequence>& I) {
                           std::string s;
                           bool bUp = true;
                           for (const char* p = I.param.sName; *p; ++p) {
                             if (!std::isalnum(static_cast<unsigned char>(*p))) {
                               bUp = true;
                               continue;
                             }
                             s += bUp ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                             bUp = false;
                           }
                           return s;
                         });

// Ordinary office days in a seeded order over trajectories with the period shapes offices
// have: a plain one, a group with a member started later, and two as earlier saves left
// them (a same-start period beside a stopped one, an overlapping one). The rules hold
// after every step, and one claim round brings everything to rest.
class ClaimsMoneyWalkTest : public ClaimsMoneyTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  void Walk(bool bTariffChange);
};

TEST_P(ClaimsMoneyWalkTest, OfficeActionsKeepTheMoneyRight) { Walk(false); }

// The same with a tariff of 7200 from 16 January at some step, moved to the first: also for
// the trajectory whose period is split there, as one line of a month has one tariff.
TEST_P(ClaimsMoneyWalkTest, OfficeActionsKeepTheMoneyRightAcrossATariffChange) { Walk(true); }

void ClaimsMoneyWalkTest::Walk(bool bTariffChange) {
  const uint32_t nSeed = GetParam();
  m_sTrace = FormatUS("seed %u%s", nSeed, bTariffChange ? " with a tariff change" : "");
  std::mt19937 Rng(nSeed);
  auto Pick = [&Rng](size_t n) { return static_cast<size_t>(Rng() % n); };
  Trajectory({{Jan(1), kOpen}});
  Member(Trajectory({{Jan(1), kOpen}}), Jan(15));
  Trajectory({{Jan(1), Jan(31)}, {Jan(1), kOpen}});
  Trajectory({{Jan(1), kOpen}, {Jan(15), kOpen}});
  if (bTariffChange) Trajectory({{Jan(1), Jan(15)}, {Jan(16), kOpen}});  // split on the tariff day
  const int nChangeStep = bTariffChange ? static_cast<int>(Pick(30)) : -1;
  const int32_t Days[] = {Jan(5), Jan(16), Jan(20), EncodeDate(2024, 2, 6), EncodeDate(2024, 2, 20)};
  const double Quantities[] = {0, 0.5, 1, 2, 3, 4.5};
  auto Waiting = [this] {
    std::vector<int32_t> v;
    for (const auto& [nMsg, C] : m_Book.Claims)
      if (!C.bAnswered) v.push_back(nMsg);
    return v;
  };
  for (int nStep = 0; nStep < 40 && !m_bFailed; ++nStep) {
    if (nStep == nChangeStep) {
      for (int32_t nProd : m_Prods) {
        ChangeTariff(nProd, Jan(16), kChangedTariff);
        MoveTariff(nProd, Jan(1));
      }
      CheckRules();
    }
    const size_t nAct = Pick(20);
    if (nAct < 9) {
      SetHours(m_Prods[Pick(m_Prods.size())], Days[Pick(std::size(Days))], Quantities[Pick(std::size(Quantities))]);
    } else if (nAct < 13) {
      Declare();
    } else if (nAct < 17) {
      const std::vector<int32_t> W = Waiting();
      if (W.empty()) continue;
      const int32_t nMsg = W[Pick(W.size())];
      if (nAct == 16)
        AnswerByHand(nMsg, Pick(2) == 0);
      else
        Answer325(nMsg, [&Pick](const TSentLine&) { return Pick(4) != 0; });
    } else if (nAct == 17) {
      const std::vector<int32_t> W = Waiting();
      if (W.empty()) continue;
      const int32_t nMsg = W[Pick(W.size())];
      WithdrawClaimMsg(*m_Dm, m_Book.Claims[nMsg].nDc, nMsg);
      m_Book.Claims.erase(nMsg);
      m_Steps.push_back(FormatUS("withdraw claim %d", nMsg));
    } else {
      // An office archives a claim row once nothing is left to claim in it.
      const std::map<int32_t, int64_t> New = GridNew();
      TDcGridModel Grid;
      Grid.Load(*m_Dm, 0, {});
      for (int r = 0; r < Grid.RowCount(); ++r) {
        TDcGridRow& R = Grid.Row(r);
        if (R.State != dsAllBad && R.State != dsSomeOK && R.State != dsToPay) continue;
        if (New.count(R.nDcID) || m_Book.Pending(R.nDcID)) continue;
        TScriptedDeclareHost Host;
        BtDcDeclareRowClick(*m_Dm, Host, &R);
        m_Steps.push_back(FormatUS("archive claim %d", R.nMsgID));
        break;
      }
    }
    CheckRules();
  }
  if (!m_bFailed) ExpectAtRestAfterOneRound();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClaimsMoneyWalkTest, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
