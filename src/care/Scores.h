#pragma once
// Goal-realisation scores (PROD_SCORES): per trajectory and respondent one score on
// each instrument, client satisfaction (CT) and goal attainment (GAS). The texts of
// respondents, instruments and scores, the respondent list with what each has
// already scored, and the checked storing or deleting of one score. No Qt here; the
// dialog is care/ui/ScoresFrm.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDM;

inline constexpr int32_t SCORE_TYPE_CT = 1;
inline constexpr int32_t SCORE_TYPE_GAS = 2;
inline constexpr int32_t PERSON_TYPE_COUNT = 10;
// A score item without a number (the delete item) and a missing stored score.
inline constexpr int32_t NO_SCORE = -9999;
inline constexpr const char* SCORE_DELETE_ITEM = "Bestaande score van respondent met meetinstrument VERWIJDEREN";

// 1 "CT", 2 "GAS"; any other value "?" or, with bRaise, an error.
std::string ScoreTypeToStr(int32_t nScoreType, bool bRaise);
// 0 "Nee", anything else "Volledig".
std::string ScoreStatusToStr(int32_t nStatus);
// Respondents 1..10; any other code ''.
std::string PersonTypeToStr(int32_t nPersonType, bool bLong);
// '' for an unknown instrument or score.
std::string ScoreToStr(int32_t nScoreType, int32_t nScore, bool bLong);

// The ten respondent items of a trajectory, each with a summary of its scores
// ("~" a non-final score, "=" a final one).
std::vector<std::string> PersonTypeItems(TDM& Dm, int32_t nProdID);
// The score items of an instrument (long texts), the delete item last.
std::vector<std::string> ScoreItems(int32_t nScoreType);

// The client's display name and the product code's name of a trajectory ('' when absent).
std::string TargetResultClientName(TDM& Dm, int32_t nProdID);
std::string TargetResultProductName(TDM& Dm, int32_t nProdID);

// What the dialog holds on OK.
struct TTargetResultInput {
  int32_t nProdID = 0;
  int32_t nScoreType = SCORE_TYPE_CT;
  int32_t nPersonType = 0;  // 0: no respondent chosen
  bool bScoreSelected = false;
  std::string sScoreItem;  // the selected score item's text
  int32_t nDate = 0;       // day number, 0 when unreadable
  bool bComplete = true;
};

enum TTargetResultOutcome : int {
  troCancelled = 0,  // the user kept the stored final score; nothing written
  troStored = 1,
  troDeleted = 2,
};

// The checks of OK (each raises a notice with help context 100 and writes nothing),
// then the delete or the store of the one row in one transaction. Overwriting a final
// score asks ConfirmCancelDefault first.
TTargetResultOutcome SaveTargetResult(TDM& Dm, const TTargetResultInput& In, int32_t nToday,
                                      const std::function<bool(const std::string&)>& ConfirmCancelDefault);
