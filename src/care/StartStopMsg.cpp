// The start and stop notices 305 and 307.
#include "care/StartStopMsg.h"

#include <filesystem>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DataModule_Texts.h"
#include "database/DataModule_Units.h"
#include "messages/JW305_v32.h"
#include "messages/JW307_v32.h"
#include "messages/WMO305_v32.h"
#include "messages/WMO307_v32.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

constexpr int32_t MSG_TYPE_307 = 307;

// Everything the document holds, as stored with the notice.
struct TInput3057 {
  std::string sUUID;
  int32_t nMsgType = 0, nDatum = 0, nStad = 0, nProd = 0;
  std::string sReason;
  // For a 305, nOrgStart is the start being withdrawn and nSetDate the new start. For a 307,
  // nOrgStart is the start of the period and nSetDate its stop.
  int32_t nOrgStart = 0, nSetDate = 0;
  TStartStopAction Action = ssaNone;
  std::string sOrgCode;
  int32_t nOrgCat = 0, nBSN = 0, nFin = 0, nTwsNr = 0, nTwsIngangsdatum = 0;
  std::string sAchternaam, sVoorvoegsel, sVoorletters;
  int32_t nGeboorte = 0, nGeslacht = 0;
  // Set by ReadInput only for a moved start or a withdrawal; for a plain start or stop it stays
  // false, as these withdraw nothing.
  bool bWithdrawnStands = false;  // what a status 3 would name is held by the municipality
};

// A NULL column reads as 0 here and as '' in ColStr, which is why the fill functions below test
// for > 0 or not empty before they write an optional element.
int32_t ColInt(TSqlStatement& Q, int n) { return Q.IsNull(n) ? 0 : Q.ColumnInt(n); }
std::string ColStr(TSqlStatement& Q, int n) { return Q.IsNull(n) ? std::string() : Q.ColumnText(n); }

// What the municipality holds of the start nStart (bStop: of the stop nStop of that period)
// after the told notices of the group that come before nMsgID, in the order they were made.
// A notice counts when it travelled (no answer yet, or an answer from the municipality) and
// was not refused; one stored without message exchange is answered at once and never travelled.
bool ToldAndStanding(TDM& Dm, int32_t nOrgProd, int32_t nMsgID, bool bStop, int32_t nStart, int32_t nStop) {
  // B is the notice being judged and serves only as the end point in time: notices of an earlier
  // date count, and on the same date those with a lower id. When nMsgID has no row the join gives
  // nothing and the answer is false.
  TSqlStatement Q(Dm.dbLocal,
                  "SELECT S.FACTIE, S.FORG_START, S.FSET_DATE FROM MSG_HDR H "
                  "JOIN MSG_HDR_3057 S ON S.FMSG = H.FID JOIN MSG_PROD MP ON MP.FMSG = H.FID AND MP.FPROD = :P1 "
                  "JOIN MSG_HDR B ON B.FID = :P2 "
                  "WHERE H.FID <> B.FID AND (H.FDATUM < B.FDATUM OR (H.FDATUM = B.FDATUM AND H.FID < B.FID)) "
                  "AND H.FMSG_TYPE = :P3 AND (H.FRET IS NULL OR (H.FRET = '0200' AND H.FSTAD_REF_NBR <> '')) "
                  "ORDER BY H.FDATUM, H.FID");
  Q.BindInt(1, nOrgProd);
  Q.BindInt(2, nMsgID);
  Q.BindInt(3, bStop ? MSG_TYPE_307 : 305);
  // The rows are replayed from old to new, so the last notice that touches the date decides.
  bool bStands = false;
  while (Q.Step()) {
    const int32_t nAction = ColInt(Q, 0), nOrgStart = ColInt(Q, 1), nSet = ColInt(Q, 2);
    if (bStop) {
      // A stop is recognised by its start and stop together: a stop on 150 of the period from 100
      // says nothing about a stop on 160 of that same period.
      if (nOrgStart != nStart || nSet != nStop) continue;
      if (nAction == ssaStop) bStands = true;
      if (nAction == ssaDelStop) bStands = false;
    } else {
      // A moved start counts on both sides. After a told start on 100 and a told move from 100 to
      // 110, the start on 100 no longer stands and the one on 110 does.
      if ((nAction == ssaStart || nAction == ssaChgStart) && nSet == nStart) bStands = true;
      if ((nAction == ssaChgStart || nAction == ssaDelStart || nAction == ssaDelStartStop) && nOrgStart == nStart)
        bStands = false;
    }
  }
  return bStands;
}

// A missing row or NULL column leaves '' or 0.
TInput3057 ReadInput(TDM& Dm, int32_t nMsgID) {
  // The reads build on each other and must keep this order: the header gives the trajectory, the
  // trajectory gives the BSN, and the BSN finds the client. The check on earlier notices comes
  // last because it needs the action and both dates.
  TInput3057 I;
  {
    // The group's first trajectory is the one whose id is its own group id.
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT MH.FUUID, MH.FMSG_TYPE, MH.FDATUM, MH.FSTAD, MP.FPROD FROM MSG_HDR MH, MSG_PROD MP, "
                    "PRODUCTEN P WHERE MH.FID = :P1 AND MP.FMSG = MH.FID AND MP.FPROD = P.FID AND MP.FPROD = P.FORG_ID");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      I.sUUID = ColStr(Q, 0);
      I.nMsgType = ColInt(Q, 1);
      I.nDatum = ColInt(Q, 2);
      I.nStad = ColInt(Q, 3);
      I.nProd = ColInt(Q, 4);
    }
  }
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT FREASON_CODE, FORG_START, FSET_DATE, FACTIE FROM MSG_HDR_3057 WHERE FMSG = :P1");
    Q.BindInt(1, nMsgID);
    if (Q.Step()) {
      I.sReason = ColStr(Q, 0);
      I.nOrgStart = ColInt(Q, 1);
      I.nSetDate = ColInt(Q, 2);
      const int32_t nAction = ColInt(Q, 3);
      // The stored number is cast only when it lies within the range of the enum; any other value
      // becomes ssaNone.
      I.Action = nAction >= ssaNone && nAction <= ssaDelStartStop ? static_cast<TStartStopAction>(nAction) : ssaNone;
    }
  }
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT FORG_CODE, FORG_CAT, FBSN, FFIN, FTWS_NR, FTWS_INGANGSDATUM FROM PRODUCTEN WHERE FID = :P1");
    Q.BindInt(1, I.nProd);
    if (Q.Step()) {
      I.sOrgCode = ColStr(Q, 0);
      I.nOrgCat = ColInt(Q, 1);
      I.nBSN = ColInt(Q, 2);
      I.nFin = ColInt(Q, 3);
      I.nTwsNr = ColInt(Q, 4);
      I.nTwsIngangsdatum = ColInt(Q, 5);
    }
  }
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT FACHTERNAAM, FVOORVOEGSEL, FVOORLETTERS, FGEBOORTEDATUM, FGESLACHT FROM CLIENTEN "
                    "WHERE FBSN = :P1");
    Q.BindInt(1, I.nBSN);
    if (Q.Step()) {
      I.sAchternaam = ColStr(Q, 0);
      I.sVoorvoegsel = ColStr(Q, 1);
      I.sVoorletters = ColStr(Q, 2);
      I.nGeboorte = ColInt(Q, 3);
      I.nGeslacht = ColInt(Q, 4);
    }
  }
  // I.nProd can be passed as the group id because the first query accepts only a trajectory whose
  // id equals its group id. The set date matters only for a withdrawn stop; for starts
  // ToldAndStanding ignores it.
  if (I.Action == ssaChgStart || IsDeleteAction(I.Action))
    I.bWithdrawnStands = ToldAndStanding(Dm, I.nProd, nMsgID, I.Action == ssaDelStop, I.nOrgStart, I.nSetDate);
  return I;
}

// A template because the four message standards have separate root types that offer the same
// setters. Root is const, yet the document is filled through the nodes its getters return.
template <class TRoot>
void FillHeaderAndClient(TDM& Dm, const TRoot& Root, const TInput3057& I, const char* sBerichtCode, int32_t nMsgID) {
  auto H = Root.GetHeader();
  H.SetBerichtCode(sBerichtCode);
  H.SetBerichtVersie(3);
  H.SetBerichtSubversie(2);
  H.SetAfzender(std::to_string(Dm.AanbiederID()));
  H.SetOntvanger(MsgRecipientCode(Dm, I.nStad, I.nMsgType));
  // Identification and date come from the stored notice and not from the current day, so that a
  // resend carries the same ones.
  H.GetBerichtIdentificatie().SetIdentificatie(std::to_string(nMsgID));
  H.GetBerichtIdentificatie().SetDagtekening(I.nDatum);
  H.GetXsdVersie().SetBasisschemaXsdVersie("1.0.0");
  H.GetXsdVersie().SetBerichtXsdVersie("1.0.0");

  auto C = Root.GetClient();
  C.SetBsn(BsnToStr(I.nBSN));
  C.GetGeboortedatum().SetDatum(I.nGeboorte);
  C.SetGeslacht(std::to_string(I.nGeslacht));
  C.GetNaam().GetGeslachtsnaam().SetAchternaam(I.sAchternaam);
  // An empty prefix is left out and not written as an empty element. The same goes for the
  // initials, which are tested after VoorlettersForMsg because that result is what would be
  // written.
  if (!I.sVoorvoegsel.empty()) C.GetNaam().GetGeslachtsnaam().SetVoorvoegsel(I.sVoorvoegsel);
  const std::string sVoorletters = VoorlettersForMsg(I.sVoorletters);
  if (!sVoorletters.empty()) C.GetNaam().SetVoorletters(sVoorletters);
}

// The allocation part both notices share; a generic allocation has no product.
template <class TProd>
void FillAllocation(const TProd& P, const TInput3057& I, TVecozoLists vlCategorie) {
  // GetProduct is called only inside the tests, so an allocation without category and code never
  // asks for a product node.
  if (I.nTwsNr > 0) P.SetToewijzingNummer(I.nTwsNr);
  if (I.nOrgCat > 0) P.GetProduct().SetCategorie(VecozoIntToCode(I.nOrgCat, vlCategorie));
  if (!I.sOrgCode.empty()) P.GetProduct().SetCode(I.sOrgCode);
  if (I.nTwsIngangsdatum > 0) P.SetToewijzingIngangsdatum(I.nTwsIngangsdatum);
}

// Withdrawing a stop sends the same record as the stop itself, with the same begin and end date;
// only the delivery status differs, 3 for the withdrawal and 1 for a new stop.
template <class TRoot>
void FillStop307(const TRoot& Root, const TInput3057& I, TVecozoLists vlCategorie) {
  auto P = Root.GetClient().GetStopProducten().Add();
  FillAllocation(P, I, vlCategorie);
  P.SetBegindatum(I.nOrgStart);
  P.SetRedenBeeindiging(I.sReason);
  P.SetEinddatum(I.nSetDate);
  P.SetStatusAanlevering(IsDeleteAction(I.Action) ? "3" : "1");
}

// A moved start travels as the withdrawal of the old start followed by the new one; an old
// start the municipality never received is not withdrawn, the new one goes alone.
template <class TRoot>
void AddStart305(const TRoot& Root, const TInput3057& I, TVecozoLists vlCategorie) {
  // Moving a start from 100 to 110 gives two products when the old start stands: begin 100 with
  // status 3, then begin 110 with status 1. Otherwise only the second is added.
  auto Lst = Root.GetClient().GetStartProducten();
  if (I.Action == ssaChgStart || I.Action == ssaDelStart || I.Action == ssaDelStartStop) {
    if (I.bWithdrawnStands) {
      auto P = Lst.Add();
      FillAllocation(P, I, vlCategorie);
      P.SetBegindatum(I.nOrgStart);
      P.SetStatusAanlevering("3");
    }
    // A pure withdrawal ends here. BuildXML3057 has already refused one whose start does not
    // stand, so the list is not left empty on this path.
    if (I.Action != ssaChgStart) return;
  }
  auto P = Lst.Add();
  FillAllocation(P, I, vlCategorie);
  P.SetBegindatum(I.nSetDate);
  P.SetStatusAanlevering("1");
}

}  // namespace

// Reads the whole notice again on each call, so the answer follows the notices as they are stored
// at that moment.
bool WithdrawnNoticeStands(TDM& Dm, int32_t nMsgID) { return ReadInput(Dm, nMsgID).bWithdrawnStands; }

std::string Msg3057FileName(int32_t nDatum, int32_t nFin, int32_t nMsgType, int32_t nProd, const std::string& sUUID,
                            bool bResend) {
  // The resend mark lands inside the braces, giving a name that ends in "CID-{<uuid>-RESENT}.xml".
  // It keeps the resend apart from the first file, whose name is otherwise equal because the date
  // is the stored one.
  return Format("%s %s%d P%d %s%s%s%s.xml", ZqDateToStr(nDatum, dfYMD), FinToStr(nFin, -1), nMsgType, nProd, "CID-{",
                sUUID, bResend ? "-RESENT" : "", "}");
}

TMsg3057 BuildXML3057(TDM& Dm, int32_t nMsgID, bool bResend) {
  const TInput3057 I = ReadInput(Dm, nMsgID);
  // Checked before any document is made. A moved start is not refused here, since its new start
  // still has to travel when the old one was never received.
  if (IsDeleteAction(I.Action) && !I.bWithdrawnStands)
    RaiseZq(Format("Bericht %d trekt een %s in die de gemeente niet van ons heeft (nooit verstuurd, afgekeurd of al "
                   "ingetrokken). Er is niets te versturen.",
                   nMsgID, I.Action == ssaDelStop ? "stopmelding" : "startmelding"));
  TMsg3057 M;
  M.nMsgID = nMsgID;
  M.nMsgType = I.nMsgType;
  M.nStad = I.nStad;
  M.nFin = I.nFin;
  M.nProd = I.nProd;
  M.sUUID = I.sUUID;
  M.sFile = (std::filesystem::path(Dm.OutboxDir()) /
             Msg3057FileName(I.nDatum, I.nFin, I.nMsgType, I.nProd, I.sUUID, bResend))
                .string();
  // The stored message type and the financing together choose the standard, its message code and
  // the category list. These three must stay in step: the category list belongs to the same law as
  // the root type.
  const bool bStop = I.nMsgType == MSG_TYPE_307;
  if (I.nFin == 0 && bStop) {
    auto Root = WMO307_v32::NewXMLRoot({dboAutoCreateNodes});
    FillHeaderAndClient(Dm, Root, I, "420", nMsgID);
    FillStop307(Root, I, vlWMO020_ProdCat);
    M.Doc = Root.GetXMLDoc();
  } else if (I.nFin == 0) {
    auto Root = WMO305_v32::NewXMLRoot({dboAutoCreateNodes});
    FillHeaderAndClient(Dm, Root, I, "418", nMsgID);
    AddStart305(Root, I, vlWMO020_ProdCat);
    M.Doc = Root.GetXMLDoc();
  } else if (I.nFin == 1 && bStop) {
    auto Root = JW307_v32::NewXMLRoot({dboAutoCreateNodes});
    FillHeaderAndClient(Dm, Root, I, "440", nMsgID);
    FillStop307(Root, I, vlJW020_ProdCat);
    M.Doc = Root.GetXMLDoc();
  } else if (I.nFin == 1) {
    auto Root = JW305_v32::NewXMLRoot({dboAutoCreateNodes});
    FillHeaderAndClient(Dm, Root, I, "438", nMsgID);
    AddStart305(Root, I, vlJW020_ProdCat);
    M.Doc = Root.GetXMLDoc();
  } else {
    ZqAssert(false, "Assertion failure");
  }
  // Serialised once here, so that a document the standard refuses stops the caller
  // before anything is committed or saved.
  (void)M.Doc->SaveToString();
  return M;
}

bool SaveAndSoap3057(TDM& Dm, const TMsg3057& M) {
  // The file is placed before delivery is tried, so it is in the Outbox also when sending is off
  // or not confirmed.
  Dm.PlaceOutboxFile(M.sFile, M.Doc->SaveToString(),
                     TOutboxMsg{M.nMsgType, M.nMsgID, std::to_string(M.nMsgID), M.nStad, M.nFin, M.sUUID});
  // False covers both this case and an unconfirmed delivery; only the log tells them apart.
  if (!Dm.ChkStUseSoap()) {
    LogFmt(llInfo, "Bericht %d met MsgID %d saved in Outbox (sending is off)", M.nMsgType, M.nMsgID);
    return false;
  }
  const std::string sMsgID = std::to_string(M.nMsgID);
  if (!Dm.SoapPush(M.sFile, M.nStad, M.nFin, M.nMsgType, sMsgID, M.sUUID, M.sUUID, M.sUUID)) {
    LogFmt(llWarning, "Bericht %d met MsgID %d NOT confirmed by Vecozo", M.nMsgType, M.nMsgID);
    return false;
  }
  LogFmt(llInfo, "Bericht %d met MsgID %d sent OK", M.nMsgType, M.nMsgID);
  return true;
}

std::string WriteToXML3057_AndSoap(int32_t nMsgID, bool bResend, bool& bOut_IsSoapSent) {
  // Cleared first, so that the caller does not read an old value when building or sending raises.
  bOut_IsSoapSent = false;
  const TMsg3057 M = BuildXML3057(*DM, nMsgID, bResend);
  bOut_IsSoapSent = SaveAndSoap3057(*DM, M);
  return M.sFile;
}
