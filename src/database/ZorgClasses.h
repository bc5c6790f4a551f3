#pragma once
// The care domain's shared states and the small routines that turn them into
// the Dutch texts, grid colours (32-bit ARGB) and image indexes of the claim,
// trajectory and start/stop screens, and grid texts back into states.
#include <cstdint>
#include <string>

#include "components/ZQUtils.h"
#include "database/DataModule_Texts.h"

enum TDeclareState : int {
  dsUnknown = 0,
  dsToDeclare = 1,
  dsDeclared = 2,
  dsAllBad = 3,
  dsSomeOK = 4,
  dsToPay = 5,
  dsOld = 6,
};

enum TContractState : int { csValid = 0, csMissing = 1, csBad = 2 };

enum TStartStopAction : int {
  ssaNone = 0,
  ssaStart = 1,
  ssaStop = 2,
  ssaChgStart = 3,
  ssaDelStart = 4,
  ssaDelStop = 5,
  ssaDelStartStop = 6,
};

enum TPrestatieStatus : int {
  psInvalid = 0,
  psNewUndeclared = 1,
  psJustDeclared = 2,
  psToegekend = 3,
  psAfgewezen = 4,
  psCredit = 5,
};

// Indexed by TStartStopAction.
extern const char* const StartStopActionText[7];

using TZqColor = uint32_t;  // ARGB

TDeclareState IntToDeclareState(int32_t n);
class TDM;
// The state the stored answers give a claim message: every answered line counts,
// credit lines too, so an answer import and a later re-activation agree. No
// answered line (nAnswered 0) gives dsToPay.
TDeclareState AnsweredDcMsgState(TDM& Dm, int32_t nMsgID, int32_t& nAnswered);
TDeclareState StrToDeclareState(const std::string& s);
TPrestatieStatus StrToPrestatieStatus(const std::string& s);
TStartStopAction StrToStartStopAction(const std::string& s);
bool IsDeleteAction(TStartStopAction Action);
int32_t StrToFin(const std::string& s, int32_t nDefault);
TTriState RetCodeToIsOK(const std::string& sRetCode);
void AccumulateIsOK(bool bIsOK, bool& bSomeOK, bool& bSomeBad);
bool IsPgbStr(const std::string& s);
std::string DebetCreditStr(int64_t n);
int64_t SignByDebetCredit(int64_t nAmount, const std::string& sDebetCredit);
bool IsValidAgbCode(const std::string& s);
bool IsAgbVerwijzerType(int32_t nVerwijzerType);
bool CheckVerwijzer(bool bOptional, int32_t nVerwijzerType, const std::string& sVerwijzer, std::string& sMsg);

std::string FinToStr(int32_t nFin, int32_t nPgb = -1);
std::string PgbToStr(int32_t nPgb);
std::string ClientZorgStatusText(bool bInZorg, bool bOverleden);
std::string FormatEuro_ct(int64_t nCents, bool bEmptyWhenZero);
std::string FormatStraatHuisnr(const std::string& sStraat, int32_t nHuisnr, const std::string& sHuisletter,
                               const std::string& sToevoeging);
std::string FormatPostcodePlaats(const std::string& sPostcode, const std::string& sPlaats);
// For BSNs in log texts.
std::string MaskedBsnStr(int32_t nBsn);
std::string FormatCategorieAndCode(int32_t nFin, int32_t nCat, const std::string& sProdCode, bool bLongname,
                                   bool bMarkAspecifiek);
std::string MsgTypeText(int32_t nFin, int32_t nMsgType, bool bWithReply);
std::string DeclAnswerSummaryText(int64_t nOpen_ct, int64_t nAfgewezen_ct, int64_t nToegekend_ct);
std::string DeclareStateTextByType(TDeclareState State, bool bIsInvoice, TContractState ContractState,
                                   int64_t nNew_ct, int64_t nIngediend_ct, int64_t nToegekend_ct);
// Asks DM for the debtor's claim form.
std::string DeclareStateText(TDeclareState State, int32_t nDebiteur, int32_t nFin, bool bIsPgb, int32_t nPeriodID,
                             bool bIsMonth, TContractState ContractState, int64_t nNew_ct, int64_t nIngediend_ct,
                             int64_t nToegekend_ct);

TZqColor PrestatieStatusColor(TPrestatieStatus Status, bool bStrong);
TZqColor DeclareStateColor(TDeclareState State, bool bStrong, const std::string& sStateText);
TZqColor SignColor(TZqColor DefaultColor, bool bStrong, int64_t nValue);
int32_t PrestatieStatusToImgIdx(TPrestatieStatus Status);
