/*
 * Turns stored codes, dates and client name parts into display texts and image indexes. The
 * routines keep no state between calls; a result depends on the arguments alone. For names, the
 * name-usage code selects an ordered list of pieces, which are then joined with the empty ones
 * dropped. Unknown codes are handled in two ways: message states and request states fall back to a
 * neutral result, while the edit-state conversions raise.
 */
#include "database/DataModule_Texts.h"

#include <vector>

#include "components/ZQUtils.h"

namespace {

// One name part with the texts around it; an empty part writes nothing at all.
struct TNamePiece {
  const char* sBefore;
  // A reference, not a copy: the string must outlive the piece, which holds here because pieces
  // exist only during the JoinPieces call.
  const std::string& sPart;
  const char* sAfter;
};

// The separators belong to a piece, so they vanish with it: an empty prefix in {"", p1, " "}
// leaves no stray space.
std::string JoinPieces(std::initializer_list<TNamePiece> Pieces) {
  std::string s;
  for (const TNamePiece& P : Pieces)
    if (!P.sPart.empty()) s.append(P.sBefore).append(P.sPart).append(P.sAfter);
  return s;
}

}  // namespace

// All three tests must hold; debtor 9999 passes the last one, 10000 does not.
bool UsesMsgExchange(int32_t nFin, bool bIsPgb, int32_t nDebiteur) {
  return nFin < 2 && !bIsPgb && nDebiteur < 10000;
}

std::string FormatClientnaam(const std::string& sVoornaam, const std::string& sVoorletters,
                             const std::string& sVoorvoegsel, const std::string& sAchternaam,
                             const std::string& sVoorvoegsel2, const std::string& sAchternaam2, int32_t nNaamgebruik,
                             bool bSortName) {
  // Tested before the name parts are looked at, so code 0 hides even a filled-in name.
  if (nNaamgebruik == 0) return "Onbekend";
  const std::string &F = sVoornaam, &I = sVoorletters, &p1 = sVoorvoegsel, &S1 = sAchternaam, &p2 = sVoorvoegsel2,
                    &S2 = sAchternaam2;
  if (bSortName) {
    switch (nNaamgebruik) {
      case 2:
        return JoinPieces({{"", S2, ""}, {", ", p2, ""}, {" ", F, ""}, {" (", I, ")"}});
      case 3:
        return JoinPieces(
            {{"", S2, ""}, {", ", p2, ""}, {" - ", S1, ""}, {", ", p1, ""}, {" ", F, ""}, {" (", I, ")"}});
      case 4:
        return JoinPieces(
            {{"", S1, ""}, {", ", p1, ""}, {" - ", S2, ""}, {", ", p2, ""}, {" ", F, ""}, {" (", I, ")"}});
      // Code 1 and any other code not listed use the first surname only. With first name Ann,
      // initial A, prefix "de" and surname Boer this gives "Boer, de Ann (A)".
      default:
        return JoinPieces({{"", S1, ""}, {", ", p1, ""}, {" ", F, ""}, {" (", I, ")"}});
    }
  }
  switch (nNaamgebruik) {
    case 2:
      return JoinPieces({{"", I, ". "}, {"", p2, " "}, {"", S2, ""}, {" (", F, ")"}});
    // Second surname first, for example "A. Smit - de Boer (Ann)"; case 4 reverses the two. The
    // dash hangs on the leading surname.
    case 3:
      return JoinPieces({{"", I, ". "}, {"", p2, " "}, {"", S2, " - "}, {"", p1, " "}, {"", S1, ""}, {" (", F, ")"}});
    case 4:
      return JoinPieces({{"", I, ". "}, {"", p1, " "}, {"", S1, " - "}, {"", p2, " "}, {"", S2, ""}, {" (", F, ")"}});
    default:
      return JoinPieces({{"", I, ". "}, {"", p1, " "}, {"", S1, ""}, {" (", F, ")"}});
  }
}

std::string PeriodFromToText(int32_t nStart, int32_t nStop) {
  // Without a start the stop date is ignored.
  if (nStart <= 0) return "Niet gedefiniëerd";
  if (nStop == ZQ_OPEN_END_DATE) return "Vanaf  " + ZqDateToStr(nStart, dfDMY);
  return ZqDateToStr(nStart, dfDMY) + "  t/m  " + ZqDateToStr(nStop, dfDMY);
}

bool IsDateInRange(int32_t nDate, int32_t nStart, int32_t nStop) {
  // Both bounds are inclusive: 10 to 12 contains 10 and 12.
  return nStart >= 1 && nDate >= nStart && (nStop == 0 || nDate <= nStop);
}

// The cast selects the int32_t overload; without it this function would call itself endlessly.
std::string MsgViewStateToImgIdx(TMsgViewState State) { return MsgViewStateToImgIdx(static_cast<int32_t>(State)); }

std::string MsgViewStateToImgIdx(int32_t nState) {
  switch (nState) {
    case mvsNewReceived:
    case mvsReplyRcv:
      return "13";
    case mvsNewSent:
      return "21";
    case mvsRead:
      return "19";
    case mvsFollowUp:
      return "20";
    case mvsReply302Sent:
      return "10";
    case mvsArchived:
      return "1";
  }
  return "99";
}

void AddToRemarks(std::string& sRemarks, const std::string& sNew, const std::string& sLabel) {
  // An empty text adds nothing, not even its label. Otherwise "a" with new text "b" and label
  // "Tel" becomes "a  Tel: b".
  if (sNew.empty()) return;
  if (!sRemarks.empty()) sRemarks += "  ";
  sRemarks += sLabel;
  if (!sLabel.empty()) sRemarks += ": ";
  sRemarks += sNew;
}

std::string ChangeStateToText(TChangeState ChgSt, const std::string& sText0, const std::string& sText1,
                              const std::string& sText2) {
  switch (ChgSt) {
    case chgOriginal:
      return sText0;
    case chgChanged:
      return sText1;
    case chgNew:
      return sText2;
  }
  // Reached only by a number cast to the enum that matches none of its states.
  RaiseZq(Format("ChangeStateToText called with invalid ChgSt %d", static_cast<int>(ChgSt)));
}

int32_t ChangeStateToImgIdx(TChangeState ChgSt, int32_t nIdx0, int32_t nIdx1, int32_t nIdx2) {
  switch (ChgSt) {
    case chgOriginal:
      return nIdx0;
    case chgChanged:
      return nIdx1;
    case chgNew:
      return nIdx2;
  }
  RaiseZq(Format("ChangeStateToImgIdx called with invalid ChgSt %d", static_cast<int>(ChgSt)));
}

// Reverse of ChangeStateToImgIdx with the same three indexes. They must differ for the round trip
// to work, since the first equal index decides.
TChangeState ImgIdxToChangeState(int32_t nImgIdx, int32_t nIdx0, int32_t nIdx1, int32_t nIdx2) {
  if (nImgIdx == nIdx0) return chgOriginal;
  if (nImgIdx == nIdx1) return chgChanged;
  if (nImgIdx == nIdx2) return chgNew;
  RaiseZq(Format("ImgIdxToChangeState called with invalid ImgIdx %d", nImgIdx));
}

std::string State317ToText(TState317 State) {
  switch (State) {
    case st317Verstuurd:
      return "Verzoek verstuurd, nog geen ontvangstbevestiging ontvangen.";
    case st317GemeenteOntv:
      return "Gemeente heeft ontvangst van het verzoek bevestig";
    case st317InOnderzoek:
      return "Gemeente heeft aangegeven het verzoek in onderzoek te hebben";
    case st317SomeOK:
      return "Enkele verzoeken zijn al toegekend";
    case st317AllOK:
      return "Alle verzoeken zijn toegekend";
    case st317Afgewezen:
      return "Alle verzoeken zijn AFGEWEZEN";
  }
  // An unknown stored state gives a readable text with its number, so a screen can still show the
  // row.
  return Format("TState317 %d ONBEKEND", static_cast<int>(State));
}
