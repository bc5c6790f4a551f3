#include "claims/Hours.h"

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

TDeclareState RecalcDcMsgState(TDM& Dm, int32_t nMsgID) {
  int32_t nOK = 0, nBad = 0, nCreditAnswered = 0;
  Dm.DbGet3IntDef(FormatUS("SELECT COALESCE(SUM(CASE WHEN FIS_CREDIT = 0 AND FDC_IS_OK = 1 THEN 1 ELSE 0 END), 0), "
                           "COALESCE(SUM(CASE WHEN FIS_CREDIT = 0 AND FDC_IS_OK = 0 THEN 1 ELSE 0 END), 0), "
                           "COALESCE(SUM(CASE WHEN FIS_CREDIT = 1 THEN 1 ELSE 0 END), 0) FROM MSG_PROD_303_LINE "
                           "WHERE FMSG = %d AND FRET IS NOT NULL",
                           nMsgID),
                  nOK, nBad, nCreditAnswered, assAllowNullFieldsAndNoRecords, 0, 0, 0);
  TDeclareState State = dsToPay;
  if (nOK > 0 && nBad > 0)
    State = dsSomeOK;
  else if (nOK == 0 && nBad > 0)
    State = dsAllBad;
  else if (nOK == 0 && nCreditAnswered == 0)
    LogFmt(llException,
           "Bericht %d was gearchiveerd zonder prestaties of zonder antwoord van de gemeente.\rEen dergelijk ongeldig "
           "bericht kan niet opnieuw geactiveerd worden.",
           nMsgID);
  Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_BETAALD = 0 WHERE FMSG = %d",
                        static_cast<int>(State), nMsgID));
  return State;
}
