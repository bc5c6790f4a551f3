/*
 * Derives a claim message's state from its answered lines and stores it, which can bring an
 * archived message back into view.
 */
#include "claims/Hours.h"

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

TDeclareState RecalcDcMsgState(TDM& Dm, int32_t nMsgID) {
  int32_t nAnswered = 0;
  const TDeclareState State = AnsweredDcMsgState(Dm, nMsgID, nAnswered);
  // LogFmt raises at llException, so without answered lines the UPDATE is never reached.
  if (nAnswered == 0)
    LogFmt(llException,
           "Bericht %d was gearchiveerd zonder prestaties of zonder antwoord van de gemeente.\rEen dergelijk ongeldig "
           "bericht kan niet opnieuw geactiveerd worden.",
           nMsgID);
  Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_STATE = %d, FDC_BETAALD = 0 WHERE FMSG = %d",
                        static_cast<int>(State), nMsgID));
  return State;
}
