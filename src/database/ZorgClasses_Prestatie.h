#pragma once
// The claim lines of one claim row: what was claimed before, how it was
// answered, and what the hours registered now still need (a claim, a credit or
// nothing).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/ZQUtils.h"
#include "database/ZorgClasses.h"

class TPrestatie {
 public:
  TPrestatie(int32_t nRef, int32_t nPrevRef, int32_t nMsg, int32_t nProd, int32_t nActProdPeriod,
             int32_t nActProdStartDate, int32_t nDcEenheid, int32_t nDcVolDecl, int32_t nDcTarief_ct,
             int32_t nDcTotalDecl_ct, double rRVolDecl, TTriState triIsOK, TTriState triIsInvoice,
             bool bAlwaysAllowChg, const std::string& sRetCode, bool bIsCreditCombi, double rRVolActual,
             const std::string& sRemarks, const std::string& sRemarksReply, const std::string& sClientNameDisplay,
             const std::string& sClientNameSort, const std::string& sCatAndCode, int32_t nStartDate,
             int32_t nStopDate, int32_t nRVolEenheid, int32_t nMsgDate);

  bool IsCredit() const { return RVolDecl < 0; }
  bool NeedsDeclare() const;
  bool NeedsCredit() const;
  bool NeedsDeclareOrCredit() const { return NeedsDeclare() || NeedsCredit(); }
  TPrestatieStatus Status() const;
  void LogDetails(int32_t nIdx) const;

  int32_t Ref = 0;
  int32_t PrevRef = 0;
  int32_t Msg = 0;
  int32_t Prod = 0;
  int32_t ActProdPeriod = 0;
  int32_t ActProdStartDate = 0;
  int32_t DcEenheid = 0;
  int32_t DcVolDecl = 0;
  int32_t DcTarief_ct = 0;
  int32_t DcTotalDecl_ct = 0;
  double RVolDecl = 0;
  double RVolActual = 0;
  int32_t RVolEenheid = 0;
  TTriState IsOK = tsUnknown;
  TTriState IsInvoice = tsUnknown;
  bool AlwaysAllowChg = false;
  std::string RetCode;
  std::string Remarks;
  std::string RemarksReply;
  std::string ClientNameDisplay;
  std::string ClientNameSort;
  std::string CatAndCode;
  int32_t StartDate = 0;
  int32_t StopDate = 0;
  int32_t MsgDate = 0;
  int32_t Tag = 0;
  bool IsCreditCombi = false;
  // A line without a message for hours that are claimed, but at another tariff than the one
  // that covers them now: it claims them again, with the credit of their debits.
  bool TariffChanged = false;
};

class TDM;

// What the lines of one claim row are computed from, as read from the database.
struct TPrestatieSource {
  // A line of an earlier claim message of the row.
  struct TClaimed {
    int32_t nRef = 0, nPrevRef = 0, nMsg = 0, nProd = 0, nActPeriod = 0, nActStart = 0;
    int32_t nEenheid = 0, nVol = 0, nTarief = 0, nTotal = 0, nStart = 0, nStop = 0, nMsgDate = 0;
    double rRVol = 0;
    bool bAnswered = false, bOK = false, bInvoice = false, bAlwaysAllowChg = false;
    std::string sRet, sRemarks, sRemarksReply;
  };
  // The registered hours of one trajectory in one of its active periods.
  struct THours {
    int32_t nProd = 0, nActPeriod = 0, nActStart = 0, nActStop = 0, nTwsStart = 0, nTwsEnd = 0;
    double rVol = 0;
  };
  int32_t nDcID = 0;
  bool bHasPeriod = false;  // without its claim period a claim row has no hours to claim
  int32_t nPeFirst = 0, nPeLast = 0;
  int32_t nClaimedPgb = -1;  // the highest FISPGB of the trajectories of its claim lines, -1 without
  int32_t nHoursPgb = 0;     // the highest FISPGB of the trajectories of its hours, 0 without
  std::vector<TClaimed> Claimed;  // in the order the list takes them
  std::vector<THours> Hours;      // by trajectory, then active period start, the longest first
};

// What a line shows of its trajectory, and what places its hours.
struct TPrestatieProduct {
  bool bFound = false;  // hours of a trajectory that is gone count nowhere
  int32_t nEenheid = 0, nOrg = 0, nIsPgb = 0, nTwsStart = 0, nTwsEnd = 0;
  std::string sDisplay, sSort, sCatAndCode;
};

// An active period of a trajectory or group (the FORG_ID its trajectories share).
struct TActivePeriod {
  int32_t nID = 0, nStart = 0, nStop = 0;
};

class TPrestatieLookups;

// Reads the sources of claim rows, a few statements for all of them together; the
// answer follows the order of DcIDs.
std::vector<TPrestatieSource> ReadPrestatieSources(TDM& Dm, const std::vector<int32_t>& DcIDs,
                                                   TPrestatieLookups& Lookups);

// The per-trajectory lookups of filling lists, kept between claim rows: a load of many
// rows reads each trajectory and group once, and after Preload none per row.
class TPrestatieLookups {
 public:
  explicit TPrestatieLookups(TDM& Dm) : m_Dm(Dm) {}
  const TPrestatieProduct& Product(int32_t nProd);
  // The tariff unit and price of a trajectory for a period (0 without one).
  void Tariff(int32_t nProd, int32_t nStart, int32_t nStop, int32_t& nEenheid, int32_t& nPrijs);
  // The active periods of a group, by start, the longest first, then the oldest key: the
  // first that holds a day is the one its hours count in.
  const std::vector<TActivePeriod>& ActivePeriods(int32_t nOrg);
  // Reads every trajectory, active period and tariff link at once, for a load of many claim
  // rows; OnStep is called every few thousand of them with how many of all are read.
  void Preload(const std::function<void(int64_t nRead, int64_t nAll)>& OnStep = {});

 private:
  struct TLink {
    int32_t nStart, nStop, nEenheid, nPrijs;
  };
  TDM& m_Dm;
  bool m_bPreloaded = false;
  std::unordered_map<int32_t, TPrestatieProduct> m_Products;
  std::unordered_map<int32_t, std::vector<TActivePeriod>> m_Periods;
  std::unordered_map<int32_t, std::vector<TLink>> m_Tariffs;  // per trajectory, the latest start first
};

// What one claim writes for a line without a message: a credit of every live debit the
// line corrects, each at that debit's own unit, volume, tariff and total, then one debit
// for the whole volume left at the line's tariff. A changed month is thus claimed anew at
// the tariff that holds now, for a raise as for a lowering; the claims grid's "Nieuw",
// the claim details and the claim itself all take their lines from here.
struct TNewClaim {
  std::vector<const TPrestatie*> Credits;
  double rVolume = 0;  // the registered volume the debit claims; no debit when not above 0
  int32_t nEenheid = 0, nTarief = 0, nVol = 0, nTotal = 0;  // the debit as claimed
  bool HasDebit() const { return rVolume > 0; }
  int64_t Net() const;
};

// The refusal of a claim whose hours have no tariff for the line's whole period.
std::string NoTariffText(const TPrestatie& Line);
// How a claim text names the line's trajectory: its product and client.
std::string ZorgtrajectOfLine(const TPrestatie& Line);

class TPrestatieList {
 public:
  explicit TPrestatieList(bool bForceDeclareMinutes);
  ~TPrestatieList();
  TPrestatieList(const TPrestatieList&) = delete;
  TPrestatieList& operator=(const TPrestatieList&) = delete;

  // Replaces the content with the lines of claim row nDcID. Changes nothing in the database.
  void LoadFromDB(int32_t nDcID, bool bInclTechnischeFouten, bool bForceDeclareMinutes);
  // The same from a source read before (ReadPrestatieSources).
  void LoadFrom(const TPrestatieSource& Src, TPrestatieLookups& Lookups, bool bInclTechnischeFouten,
                bool bForceDeclareMinutes);

  int32_t Count() const { return static_cast<int32_t>(m_List.size()); }
  // Raises for an index outside 0..Count-1.
  TPrestatie& Item(int32_t nIdx) const;
  TPrestatie* GetByRef(int32_t nRef) const;
  bool SetItemByRefIsCreditCombi(int32_t nRef);

  bool AtLeastOnePrestatieNeedsDeclareOrCredit() const;
  // Some line claims hours without a tariff (a credit takes its debit's own).
  bool IsContractMissing() const;
  bool HasPrestatieWithExactSameDebetCreditVolAndTarif() const;
  // The net amount still to claim (negative: to credit); nDefResult with the
  // reason in sBadContractExceptionText when a tariff or unit does not serve.
  int64_t GetNew_ct_Def(std::string& sBadContractExceptionText, int64_t nDefResult) const;
  int64_t GetIngediend_ct(int32_t nMsgFilter) const;
  int64_t GetAfgewezen_ct(int32_t nMsgFilter) const;
  int64_t GetToegekend_ct(int32_t nMsgFilter) const;
  // The granted or invoiced debits that a line without a message corrects: a claim
  // credits every one of them and claims their hours again with its own. Each debit
  // belongs to at most one such line.
  const std::vector<TPrestatie*>& FindPrevDebetsForNewHours(const TPrestatie& Prestatie_NewHrs) const;
  // The lines a claim writes for a line without a message. The debit is priced only when there
  // is one: a missing tariff raises NoTariffText, an unusable one the tariff assertion or the
  // unit conversion's refusal.
  TNewClaim NewClaimOf(const TPrestatie& Line) const;
  // The registered volume the debit of that claim claims (no debit when not above 0).
  double NewClaimVolume(const TPrestatie& Line) const;
  // The active periods whose hours a line claims: a line without a message claims every
  // period of its allocation, product and product period; any other line its own.
  std::vector<int32_t> ActivePeriodsOf(const TPrestatie& Line) const;
  void LogContent(const std::string& sPrefixNote) const;

  int32_t DcID() const { return m_nDCId; }

 private:
  // The claimed unit, tariff, volume and total of a line to be claimed for rVolume.
  void CalcNew(const TPrestatie& P, double rVolume, int32_t& nDcEenheid, int32_t& nDcTarief, int32_t& nDcVol,
               int32_t& nDcTotal, const char* sAssertFmt) const;

  std::vector<std::unique_ptr<TPrestatie>> m_List;
  // Line without a message -> the debits it corrects (set by LoadFromDB).
  std::unordered_map<const TPrestatie*, std::vector<TPrestatie*>> m_PrevDebets;
  // Line without a message -> the active periods of its hours (set by LoadFromDB).
  std::unordered_map<const TPrestatie*, std::vector<int32_t>> m_LinePeriods;
  int32_t m_nDCId = 0;
  bool m_bForceDeclareMinutes = false;
};
