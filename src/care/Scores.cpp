/*
 * Translates respondent, instrument and score codes into texts, builds the item lists to choose
 * from, and stores or deletes one score in PROD_SCORES. The text of the chosen score item comes
 * back in TTargetResultInput, and SaveTargetResult reads the score from the number in it. The
 * numbers in the score texts are therefore data as well as display. A stored score is found by
 * trajectory, instrument and respondent together.
 */
#include "care/Scores.h"

#include <array>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"

namespace {

// A long and a short text for one code, used for the respondents and for the GAS scores alike.
struct TPersonTypeText {
  const char* sLong;
  const char* sShort;
};
// The position is the code minus 1, so entries must stay in code order.
constexpr std::array<TPersonTypeText, PERSON_TYPE_COUNT> PERSON_TYPES = {{
    {"01: Cliënt / Patiënt", "01: Cliënt"},
    {"02: Behandelaar / Begeleider", "02: Behandelaar"},
    {"03: Onafhankelijk beoordelaar", "03: Onafh. beoordelaar"},
    {"04: Vader", "04: Vader"},
    {"05: Moeder", "05: Moeder"},
    {"06: Leerkracht", "06: Leerkracht"},
    {"07: Voogd", "07: Voogd"},
    {"08: Partner", "08: Partner"},
    {"09: Ander familielid", "09: Ander familielid"},
    {"10: Anders", "10: Anders"},
}};

// The position is the score itself. There is one text per score, so the bLong argument of
// ScoreToStr makes no difference for CT.
constexpr std::array<const char*, 11> CT_SCORES = {
    "0: Uitermate ontevreden", "1: Zeer ontevreden",     "2: Ontevreden",        "3: Redelijk ontevreden",
    "4: Eniszins ontevreden",  "5: Neutraal",            "6: Eniszins tevreden", "7: Redelijk tevreden",
    "8: Tevreden",             "9: Zeer tevreden",       "10: Uitermate tevreden"};

// Scores -1..2.
constexpr std::array<TPersonTypeText, 4> GAS_SCORES = {{
    {"-1: Doel niet behaald, situatie ongunstiger dan bij start", "-1: Doel niet behaald (Slechter!)"},
    {"0: Doel niet behaald, situatie gelijk aan start", "0: Doel niet behaald (Ongewijzigd)"},
    {"1: Doel deels behaald", "1: Doel deels behaald"},
    {"2: Doel behaald", "2: Doel behaald"},
}};

// Marks the end of the query. It is higher than every respondent code, so the merge loop in
// PersonTypeItems neither reads on nor finds a match once it is set.
constexpr int32_t PAST_LAST_ROW = 2147483647;

// One respondent's row of the summary query.
struct TPersonTypeRow {
  int32_t nPersonType = PAST_LAST_ROW;
  int32_t nCtTempCnt = 0, nCtFinalCnt = 0, nGasTempCnt = 0, nGasFinalCnt = 0;
  int32_t nCtVal = 0, nGasVal = 0;
  int32_t nCtCnt = 0, nGasCnt = 0;
};

// The checks in SaveTargetResult depend on this not returning: the code after a failed check would
// otherwise go on to write.
[[noreturn]] void Notice(const std::string& sMsg) { RaiseZq(sMsg, HC_WARNING); }

}  // namespace

std::string ScoreTypeToStr(int32_t nScoreType, bool bRaise) {
  if (nScoreType == SCORE_TYPE_CT) return "CT";
  if (nScoreType == SCORE_TYPE_GAS) return "GAS";
  if (bRaise) RaiseZq(Format("Doelrealisatie GebruiktMeetinstrument int-code onbekend (%d)", nScoreType));
  return "?";
}

std::string ScoreStatusToStr(int32_t nStatus) { return nStatus == 0 ? "Nee" : "Volledig"; }

std::string PersonTypeToStr(int32_t nPersonType, bool bLong) {
  if (nPersonType < 1 || nPersonType > PERSON_TYPE_COUNT) return "";
  const TPersonTypeText& T = PERSON_TYPES[static_cast<size_t>(nPersonType - 1)];
  return bLong ? T.sLong : T.sShort;
}

std::string ScoreToStr(int32_t nScoreType, int32_t nScore, bool bLong) {
  if (nScoreType == SCORE_TYPE_CT && nScore >= 0 && nScore <= 10) return CT_SCORES[static_cast<size_t>(nScore)];
  if (nScoreType == SCORE_TYPE_GAS && nScore >= -1 && nScore <= 2) {
    // The scale starts at -1, so score -1 is entry 0 and score 2 is entry 3.
    const TPersonTypeText& T = GAS_SCORES[static_cast<size_t>(nScore + 1)];
    return bLong ? T.sLong : T.sShort;
  }
  return "";
}

// Walks the codes 1 to 10 and the query's rows side by side, which needs the ORDER BY on the
// respondent. A respondent without scores still gets a plain item. Respondent 3 with a final CT of
// 8 and a non-final GAS of -1 gives "03: Onafhankelijk beoordelaar  -  [CT=8, GAS~-1]".
std::vector<std::string> PersonTypeItems(TDM& Dm, int32_t nProdID) {
  // The values take NULL for the other instrument's row, so that MAX keeps a GAS score of -1.
  TSqlStatement Q(
      Dm.dbLocal,
      FormatUS("SELECT FPERSON_TYPE, MAX(CASE WHEN FSCORE_TYPE = %d THEN FSCORE ELSE NULL END) AS CT_VAL, "
               "SUM(CASE WHEN FSCORE_TYPE = %d AND FSTATUS = 0 THEN 1 ELSE 0 END) AS CT_TEMP_CNT,  "
               "SUM(CASE WHEN FSCORE_TYPE = %d AND FSTATUS > 0 THEN 1 ELSE 0 END) AS CT_FINAL_CNT, "
               "MAX(CASE WHEN FSCORE_TYPE = %d THEN FSCORE ELSE NULL END) AS GAS_VAL, "
               "SUM(CASE WHEN FSCORE_TYPE = %d AND FSTATUS = 0 THEN 1 ELSE 0 END) AS GAS_TEMP_CNT, "
               "SUM(CASE WHEN FSCORE_TYPE = %d AND FSTATUS > 0 THEN 1 ELSE 0 END) AS GAS_FINAL_CNT "
               "FROM PROD_SCORES WHERE FPROD = %d  GROUP BY FPERSON_TYPE ORDER BY FPERSON_TYPE",
               SCORE_TYPE_CT, SCORE_TYPE_CT, SCORE_TYPE_CT, SCORE_TYPE_GAS, SCORE_TYPE_GAS, SCORE_TYPE_GAS,
               nProdID));
  const auto ReadNextPersonTypeRow = [&Q](TPersonTypeRow& R) {
    // Resetting before the step leaves PAST_LAST_ROW in the row when the query has ended.
    R = TPersonTypeRow{};
    if (!Q.Step()) return;
    // The MAX of an instrument without rows is NULL and becomes 0 here. As 0 is also a real score,
    // the counts and not the values tell whether a score exists.
    const auto Int = [&Q](int n) { return Q.IsNull(n) ? 0 : Q.ColumnInt(n); };
    R.nPersonType = Int(0);
    R.nCtVal = Int(1);
    R.nCtTempCnt = Int(2);
    R.nCtFinalCnt = Int(3);
    R.nGasVal = Int(4);
    R.nGasTempCnt = Int(5);
    R.nGasFinalCnt = Int(6);
    R.nCtCnt = R.nCtTempCnt + R.nCtFinalCnt;
    R.nGasCnt = R.nGasTempCnt + R.nGasFinalCnt;
  };

  std::vector<std::string> Items;
  Items.reserve(PERSON_TYPE_COUNT);
  TPersonTypeRow R;
  // Zero is below the first code, so the first pass of the loop reads the first row. Rows with a
  // code below 1, or NULL, are skipped in the same way, and rows above 10 are not reached.
  R.nPersonType = 0;
  for (int32_t i = 1; i <= PERSON_TYPE_COUNT; ++i) {
    while (R.nPersonType < i) ReadNextPersonTypeRow(R);
    std::string s = PersonTypeToStr(i, true);
    ZqAssert(!s.empty(), Format("TFrmTargetResults.SetPersonTypesCombo BUG: n = %d out of range", i));
    if (R.nPersonType == i && (R.nCtCnt > 0 || R.nGasCnt > 0)) {
      // One non-final row is enough for the "~", even beside a final one.
      const std::string sCt = Format("CT%s%d", R.nCtTempCnt > 0 ? "~" : "=", R.nCtVal);
      const std::string sGas = Format("GAS%s%d", R.nGasTempCnt > 0 ? "~" : "=", R.nGasVal);
      const std::string sSummary =
          R.nCtCnt > 0 && R.nGasCnt > 0 ? sCt + ", " + sGas : (R.nCtCnt > 0 ? sCt : sGas);
      s = Format("%s  -  [%s]", s, sSummary);
    }
    Items.push_back(std::move(s));
  }
  return Items;
}

std::vector<std::string> ScoreItems(int32_t nScoreType) {
  std::vector<std::string> Items;
  if (nScoreType == SCORE_TYPE_CT)
    for (int32_t k = 0; k <= 10; ++k) Items.push_back(ScoreToStr(SCORE_TYPE_CT, k, true));
  else if (nScoreType == SCORE_TYPE_GAS)
    for (int32_t k = -1; k <= 2; ++k) Items.push_back(ScoreToStr(SCORE_TYPE_GAS, k, true));
  // This item holds no number, which is how SaveTargetResult recognises a delete. For an unknown
  // instrument it is the only item.
  Items.emplace_back(SCORE_DELETE_ITEM);
  return Items;
}

std::string TargetResultClientName(TDM& Dm, int32_t nProdID) {
  // The client is found through the FBSN on the trajectory; a trajectory without a matching client
  // gives the empty default.
  return Dm.DbGetStrDef(
      FormatUS("SELECT FDISPLAYNAAM FROM CLIENTEN C, PRODUCTEN P WHERE P.FID = %d AND P.FBSN = C.FBSN", nProdID), "");
}

std::string TargetResultProductName(TDM& Dm, int32_t nProdID) {
  return Dm.DbGetStrDef(
      FormatUS("SELECT FNAME FROM PRODCODES PC, PRODUCTEN P WHERE P.FID = %d AND P.FCODE = PC.FCODE", nProdID), "");
}

namespace {

// The stored score and status of one respondent and instrument (NO_SCORE, 0 when none).
void ReadStoredScore(TDM& Dm, const TTargetResultInput& In, int32_t& nScore, int32_t& nStatus) {
  // NO_SCORE lies outside both scales, so a missing row cannot be confused with a stored 0 or -1.
  Dm.DbGet2IntDef(FormatUS("SELECT FSCORE, FSTATUS FROM PROD_SCORES WHERE FPROD = %d AND FSCORE_TYPE = %d AND "
                           "FPERSON_TYPE = %d",
                           In.nProdID, In.nScoreType, In.nPersonType),
                  nScore, nStatus, assAllowNullFieldsAndNoRecords, NO_SCORE, 0);
}

}  // namespace

// Works in a fixed order: read the stored score, check the input, then either delete or ask and
// store. The question is put before the transaction starts, so no transaction is open while the
// user decides.
TTargetResultOutcome SaveTargetResult(TDM& Dm, const TTargetResultInput& In, int32_t nToday,
                                      const std::function<bool(const std::string&)>& ConfirmCancelDefault) {
  int32_t nStoredScore = NO_SCORE, nStoredStatus = 0;
  if (In.nPersonType > 0) ReadStoredScore(Dm, In, nStoredScore, nStoredStatus);
  // The item "8: Tevreden" gives 8, the delete item gives NO_SCORE.
  const int32_t nScore = In.bScoreSelected ? StrToIntExDef(In.sScoreItem, NO_SCORE) : NO_SCORE;
  // Without a selection nScore is NO_SCORE too, so the selection must be tested as well; otherwise
  // an empty choice would count as a delete.
  const bool bDelete = In.bScoreSelected && nScore == NO_SCORE;

  if (In.nPersonType <= 0) Notice("Specificeer eerst nog de respondent!");
  // A delete needs no date, but it does need a stored score.
  if (!bDelete) {
    if (!In.bScoreSelected) Notice("Specificeer eerst nog de score!");
    if (In.nDate <= 0) Notice("Voer een geldige datum voor de meting in!");
    // A measurement of today is accepted.
    if (In.nDate > nToday) Notice("De datum van de meting mag niet in de toekomst liggen!");
  } else if (nStoredScore == NO_SCORE) {
    Notice(
        "Voor deze combinatie van respondent en meetinstrument is nog geen score ingevuld.\r\r"
        "Achter iedere respondent staat tussen haken welke scores al bestaan.");
  }

  if (bDelete) {
    // A single statement does the whole delete, so it needs no explicit transaction.
    Dm.DbExecSQL(FormatUS("DELETE FROM PROD_SCORES WHERE FPROD = %d AND FSCORE_TYPE = %d AND FPERSON_TYPE = %d",
                          In.nProdID, In.nScoreType, In.nPersonType));
    return troDeleted;
  }
  // Only a stored score with a status above 0 leads to the question; a non-final one is
  // overwritten without asking.
  if (nStoredScore != NO_SCORE && nStoredStatus > 0 &&
      !ConfirmCancelDefault(Format("Hiervoor bestaat al een eerdere volledig afgesloten meting met score %d. Als u "
                                   "doorgaat word deze overschreven.",
                                   nStoredScore) +
                            "\r\rWeet u zeker dat u hiermee door wilt gaan?"))
    return troCancelled;

  // Read again inside the transaction: the row may have come or gone while the question showed.
  TSqlTransaction Tr = Dm.StartTransaction();
  int32_t nNowScore = NO_SCORE, nNowStatus = 0;
  ReadStoredScore(Dm, In, nNowScore, nNowStatus);
  // Status 1 shows as "=" in the respondent list, status 0 as "~".
  const int32_t nStatus = In.bComplete ? 1 : 0;
  // The choice rests on the second read. With the first one, a row added in the meantime would be
  // inserted again, and a row deleted in the meantime would be updated without effect.
  if (nNowScore == NO_SCORE)
    Dm.DbExecSQL(FormatUS("INSERT INTO PROD_SCORES (FPROD, FSCORE_TYPE, FPERSON_TYPE, FSCORE, FDATE, FSTATUS) VALUES "
                          "(%d, %d, %d, %d, %d, %d)",
                          In.nProdID, In.nScoreType, In.nPersonType, nScore, In.nDate, nStatus));
  else
    Dm.DbExecSQL(FormatUS("UPDATE PROD_SCORES SET FSCORE = %d, FDATE = %d, FSTATUS = %d WHERE FPROD = %d AND "
                          "FSCORE_TYPE = %d AND FPERSON_TYPE = %d",
                          nScore, In.nDate, nStatus, In.nProdID, In.nScoreType, In.nPersonType));
  Tr.Commit();
  return troStored;
}
