/*
 * Turns the stored messages of one care trajectory into grid rows and memo texts, and sends a
 * stored message again. LoadMsgHistoryRows reads the rows first, then gathers the details of all
 * messages in bulk and joins them by message id; MsgTypeSpecificText does the same for one
 * message, and both end in MsgTypeTextOf so the wording agrees. FillMsgHistoryGrid also writes ids
 * and raw numbers into hidden cells, and ChangeMsgViewStates reads its input back from those
 * cells, so the grid must be filled before states are changed. For a resend, ReadMsgResendInfo
 * feeds CheckMsgResendAllowed and MsgResendConfirmText. ResendStoredMessage repeats hardly any of
 * those checks, so a caller runs them first.
 */
#include "care/MsgHistory.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <functional>
#include <map>

#include "claims/ClaimsGrid.h"
#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/ZorgClasses.h"
#include "database/ZorgClasses_Product.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/net/ZqHttp.h"
#include "platform/sqlite/ZqSqlite.h"

// The entries stand in the order of the TMsMainCol indices; a column moved here must move in that
// enum too, because cells are written by index. The sort columns exist because a date shown as
// day-month-year text would not sort by time.
const TMsGridColumnDef MsMainColumns[10] = {
    {"ColMsState_LKPVAL", "", 36, 0},
    {"ColMsDate_LKPVAL", "Datum", 90, 0},
    {"ColMsDateReply_LKPVAL", "Beantwoord", 90, 0},
    {"ColMsType_TXT", "Type", 220, 0},
    {"ColMsDetails_TXT", "Details", 300, 1},
    {"ColMsMsgID", "", 1, 0},
    {"ColMsProdID", "", 1, 0},
    {"ColMsState_SORT", "", 1, 0},
    {"ColMsDate_SORT", "", 1, 0},
    {"ColMsDateReply_SORT", "", 1, 0},
};

const TMsGridColumnDef MsDetailsColumns[2] = {
    {"ColMsMsgCode", "Code", 260, 0},
    {"ColMsMsgValue", "Waarde", 300, 1},
};

namespace {

// The largest 32-bit value marks an end date that is open; Line317DateText prints it as empty
// text, never as a date.
constexpr int32_t OPEN_END = 2147483647;

std::string DateDMY(int32_t nDay) { return ZqDateToStr(nDay, dfDMY, "", "", ""); }

// An old or new value of a request line; NULL stands for "unchanged" (new) or "new product" (old).
std::optional<int32_t> IntOrNull(const TSqlStatement& Q, int nCol) {
  // A negative index is treated like a NULL field, so a column that is not in the result reads as
  // absent instead of being fetched.
  if (nCol < 0 || Q.IsNull(nCol)) return std::nullopt;
  return Q.ColumnInt(nCol);
}

// A missing date and an open end both give empty text, so an open end that becomes 31-12-2024
// reads "Einddatum -->31-12-2024".
std::string Line317DateText(std::optional<int32_t> n) { return n && *n != OPEN_END ? DateDMY(*n) : std::string(); }

// Describes the current row of Q, so the caller must have stepped to a row first. Fields are found
// by name, which lets Request317LinesText select all columns without fixing their order.
std::string Line317Text(const TSqlStatement& Q) {
  auto Col = [&Q](const char* s) { return Q.ColumnIndex(s); };
  // Folds NULL into 0, for fields where the difference does not matter. The old and new values
  // further down stay optional, because there NULL means something else than 0.
  auto Int = [&](const char* s) { return IntOrNull(Q, Col(s)).value_or(0); };
  const int32_t nChgType = Int("FCHG_TYPE");
  const int32_t nAntw = Int("FANTWOORD");
  // An answer outside the four known values keeps this empty text, and the line then shows "()".
  const char* sState = "";
  switch (nAntw) {
    case antwNone:
      sState = "Nog in onderzoek";
      break;
    case antwNoChange:
      sState = "goedgekeurd";
      break;
    case antwOK:
      sState = "Goedgekeurd";
      break;
    case antwNotOK:
      sState = "Afgewezen";
      break;
    default:
      break;
  }
  const std::string sPrefix = Format("Aanvraag %s:", nChgType == ctTeWijzigen ? "WIJZIGING" : "NIEUW");
  const int nCodeCol = Col("FNEW_PRODCODE");
  const std::string sCode = nCodeCol >= 0 && !Q.IsNull(nCodeCol) ? Q.ColumnText(nCodeCol) : std::string();
  const int32_t nCat = Int("FNEW_PRODCAT");
  std::string s;
  // The most specific description wins: a product code, else a category above 0, else generic.
  // With no code, category 45 and a refusal, a new line starts "Aanvraag NIEUW: Aspecifiek
  // categorie 45 traject (Afgewezen)".
  if (!sCode.empty())
    s = Format("%s %s traject (%s)", sPrefix, sCode, sState);
  else if (nCat > 0)
    s = Format("%s Aspecifiek categorie %d traject (%s)", sPrefix, nCat, sState);
  else
    s = Format("%s Generiek traject (%s)", sPrefix, sState);

  auto Unit = [](std::optional<int32_t> n) { return VecozoIntToTextDef(vlWJ756_Eh_Full, n.value_or(0), false, ""); };
  auto Freq = [](std::optional<int32_t> n) { return VecozoIntToTextDef(vlJWMO757_Freq, n.value_or(0), false, ""); };
  const auto NewBegin = IntOrNull(Q, Col("FNEW_BEGIN")), NewEinde = IntOrNull(Q, Col("FNEW_EINDE"));
  const auto NewVol = IntOrNull(Q, Col("FNEW_VOLUME")), NewEh = IntOrNull(Q, Col("FNEW_EENHEID"));
  const auto NewFreq = IntOrNull(Q, Col("FNEW_FREQ")), NewBudget = IntOrNull(Q, Col("FNEW_BUDGET"));
  // A change lists just the fields that differ, as old-->new; any other line lists all six fields
  // with their new value, even when that is empty or 0.
  if (nChgType == ctTeWijzigen) {
    const auto OldBegin = IntOrNull(Q, Col("FOLD_BEGIN")), OldEinde = IntOrNull(Q, Col("FOLD_EINDE"));
    const auto OldVol = IntOrNull(Q, Col("FOLD_VOLUME")), OldEh = IntOrNull(Q, Col("FOLD_EENHEID"));
    const auto OldFreq = IntOrNull(Q, Col("FOLD_FREQ")), OldBudget = IntOrNull(Q, Col("FOLD_BUDGET"));
    // A new value that is NULL was not asked to change.
    auto Differs = [](std::optional<int32_t> o, std::optional<int32_t> n) { return n && o.value_or(0) != *n; };
    // An old NULL is compared as 0: going from NULL to 0 prints nothing, while a volume from NULL
    // to 5 prints "Volume 0-->5".
    if (Differs(OldBegin, NewBegin))
      s = Format("%s, Begindatum %s-->%s", s, Line317DateText(OldBegin), Line317DateText(NewBegin));
    if (Differs(OldEinde, NewEinde))
      s = Format("%s, Einddatum %s-->%s", s, Line317DateText(OldEinde), Line317DateText(NewEinde));
    // Differs is true only when the new value is present, which is what permits dereferencing
    // NewVol here, and NewBudget below.
    if (Differs(OldVol, NewVol)) s = Format("%s, Volume %d-->%d", s, OldVol.value_or(0), *NewVol);
    if (Differs(OldEh, NewEh)) s = Format("%s, Eenheid %s-->%s", s, Unit(OldEh), Unit(NewEh));
    if (Differs(OldFreq, NewFreq)) s = Format("%s, Frequentie %s-->%s", s, Freq(OldFreq), Freq(NewFreq));
    if (Differs(OldBudget, NewBudget)) s = Format("%s, Budget %d-->%d", s, OldBudget.value_or(0), *NewBudget);
  } else {
    s = Format("%s, Begindatum %s", s, Line317DateText(NewBegin));
    s = Format("%s, Einddatum %s", s, Line317DateText(NewEinde));
    s = Format("%s, Volume %d", s, NewVol.value_or(0));
    s = Format("%s, Eenheid %s", s, Unit(NewEh));
    s = Format("%s, Frequentie %s", s, Freq(NewFreq));
    s = Format("%s, Budget %d", s, NewBudget.value_or(0));
  }
  return s;
}

// Scans from left to right and turns two adjacent blanks into one line break; a single blank
// stays. Three blanks give a line break followed by one blank, four give two line breaks.
std::string ReplaceBlankPairs(const std::string& s) {
  std::string sOut;
  // Two characters are replaced by two, so the result is exactly as long as the input and this
  // reservation covers it.
  sOut.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') {
      sOut += "\r\n";
      // Skips the second blank of the pair; otherwise it could pair up again with a third one.
      ++i;
    } else {
      sOut += s[i];
    }
  }
  return sOut;
}

// The Outbox files a failed resend wrote: the one whose path came back and any that carry
// the new conversation id, which no other file can have.
void DeleteResentFiles(TDM& Dm, const std::string& sPath, const std::string& sNewUuid) {
  // The path is empty when the writer threw before it returned one; the search by conversation id
  // below then has to find the file.
  if (!sPath.empty()) ForceDeleteFile(sPath);
  // This return is essential: an empty string is found in every file name, so without it the loop
  // would delete the whole Outbox.
  if (sNewUuid.empty()) return;
  // The error code variants end the loop on an unreadable folder instead of throwing. This runs
  // inside a catch block, where a new exception would replace the handling of the original one.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Dm.OutboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string sName = it->path().filename().string();
    if (sName.find(sNewUuid) != std::string::npos) ForceDeleteFile(it->path().string());
  }
}

}  // namespace

std::string MsgHistoryHeaderText(const TProduct& P) {
  const std::string s = Format("%s     %s      %s", P.ClientnaamDisplay(), P.GemeenteNaamInProduct(),
                                P.CategorieAndCodeNaam(false));
  // A trajectory without a decision number shows none, not a 0.
  return P.nBeschikNr > 0 ? Format("%s     beschikking %d", s, P.nBeschikNr) : s;
}

std::string MsgResendPartText(int32_t nDate) { return Format("Bericht op %s opnieuw verstuurd!", DateDMY(nDate)); }

namespace {

// What the type-specific text of one message is made of.
struct TMsgTypeFacts {
  // Both loaders fill the fields for which they find a row; the rest keep their zero or empty
  // defaults, and MsgTypeTextOf works with those.
  std::string sRemarks301;
  std::string sInvNbr303;
  int64_t nOpen = 0, nBad = 0, nOK = 0;  // claim line sums of this trajectory
  int32_t nStatus317 = 0;
  int32_t nAntw = 0, nDatumAntw = 0;  // the first request line of this trajectory's allocation
};

// Uses no database, only the gathered facts. Message types not listed have no text of their own
// and give an empty string.
std::string MsgTypeTextOf(int32_t nMsgType, const TMsgTypeFacts& F) {
  switch (nMsgType) {
    case 301:
      return F.sRemarks301;
    case 303:
    case 323:
      return Format("Ref. %s. %s", F.sInvNbr303, DeclAnswerSummaryText(F.nOpen, F.nBad, F.nOK));
    case 317: {
      std::string sText = State317ToText(static_cast<TState317>(F.nStatus317));
      // Only with this header status can the answer on the trajectory's own line replace the
      // header text. With any other status, or with antwNone on the line, the text of the header
      // status stands.
      if (F.nStatus317 == st317SomeOK) {
        switch (F.nAntw) {
          case antwNone:
            break;
          case antwNoChange:
            sText = "Voor dit traject waren in het verzoek geen wijzigingen aangevraagd";
            break;
          case antwOK:
            sText = "Het verzoek voor dit traject is toegekend op " + DateDMY(F.nDatumAntw);
            break;
          case antwNotOK:
            sText = "Het verzoek voor dit traject is AFGEKEURD op " + DateDMY(F.nDatumAntw);
            break;
          default:
            sText = "MSG_PROD_317_LINE.FANTWOORD heeft onverwachte waarde! (bug)";
            break;
        }
      }
      return sText;
    }
    default:
      return {};
  }
}

std::string TextOrEmpty(const TSqlStatement& Q, int n) { return Q.IsNull(n) ? std::string() : Q.ColumnText(n); }
int32_t IntOrZero(const TSqlStatement& Q, int n) { return Q.IsNull(n) ? 0 : Q.ColumnInt(n); }
// Read as a real: a sum of many lines may pass the 32-bit range.
int64_t SumOrZero(const TSqlStatement& Q, int n) { return Q.IsNull(n) ? 0 : static_cast<int64_t>(Q.ColumnDouble(n)); }

// The claim line sums of one message and trajectory: open, refused and granted.
constexpr const char* kSums303 =
    "SUM(CASE WHEN L.FRET IS NULL THEN L.FDC_TOTAL END), "
    "SUM(CASE WHEN L.FRET IS NOT NULL AND L.FDC_IS_OK = 0 THEN L.FDC_TOTAL END), "
    "SUM(CASE WHEN L.FDC_IS_OK = 1 THEN L.FDC_TOTAL END)";
// A request's lines in key order; the first line of an allocation number answers for it.
constexpr const char* kLineOrder317 = "L.FNEW_PRODCAT, L.FNEW_PRODCODE, L.FNEW_BEGIN";

}  // namespace

// Runs one or two small queries for a single message. nProdID matters for 301, 303 and 323, nTwsNr
// only for 317. The conditions must stay in step with the bulk queries in LoadMsgHistoryRows, or
// the same message would get two different texts.
std::string MsgTypeSpecificText(TDM& Dm, int32_t nMsgID, int32_t nProdID, int32_t nMsgType, int32_t nTwsNr) {
  TMsgTypeFacts F;
  auto Read = [&](const std::string& sSql, std::initializer_list<int32_t> Values,
                  const std::function<void(TSqlStatement&)>& Fn) {
    TSqlStatement Q(Dm.dbLocal, sSql);
    // SQL parameters count from 1, so the first value goes to ?1 and the second to ?2; the list
    // must follow that order.
    int i = 0;
    for (const int32_t n : Values) Q.BindInt(++i, n);
    // Only the first row is used, and without a row the fact keeps its default.
    if (Q.Step()) Fn(Q);
  };
  switch (nMsgType) {
    case 301:
      Read("SELECT FREMARKS FROM MSG_PROD_301 WHERE FMSG = ?1 AND FPROD = ?2", {nMsgID, nProdID},
           [&](TSqlStatement& Q) { F.sRemarks301 = TextOrEmpty(Q, 0); });
      break;
    case 303:
    case 323:
      // The invoice number belongs to the whole message, while the sums read next are limited to
      // this trajectory's lines.
      Read("SELECT FDC_INV_NBR FROM MSG_HDR_303 WHERE FMSG = ?1", {nMsgID},
           [&](TSqlStatement& Q) { F.sInvNbr303 = TextOrEmpty(Q, 0); });
      // An aggregate without GROUP BY gives one row even when no line matches. Its sums are then
      // NULL, and SumOrZero makes them 0.
      Read(std::string("SELECT ") + kSums303 + " FROM MSG_PROD_303_LINE L WHERE L.FMSG = ?1 AND L.FPROD = ?2",
           {nMsgID, nProdID}, [&](TSqlStatement& Q) {
             F.nOpen = SumOrZero(Q, 0);
             F.nBad = SumOrZero(Q, 1);
             F.nOK = SumOrZero(Q, 2);
           });
      break;
    case 317:
      Read("SELECT FSTATUS FROM MSG_HDR_317 WHERE FMSG = ?1", {nMsgID},
           [&](TSqlStatement& Q) { F.nStatus317 = IntOrZero(Q, 0); });
      // A request line is matched by allocation number, not by trajectory id. Several lines can
      // share the number, so the fixed order decides which one answers.
      Read(std::string("SELECT L.FANTWOORD, L.FDATUM_ANTW FROM MSG_PROD_317_LINE L WHERE L.FMSG = ?1 AND "
                       "L.FTWS_NR = ?2 ORDER BY ") +
               kLineOrder317 + " LIMIT 1",
           {nMsgID, nTwsNr}, [&](TSqlStatement& Q) {
             F.nAntw = IntOrZero(Q, 0);
             F.nDatumAntw = IntOrZero(Q, 1);
           });
      break;
    default:
      break;
  }
  return MsgTypeTextOf(nMsgType, F);
}

// Merges three sources into one entry per trajectory and message. The map key also sets the order
// of the result: by trajectory id, then by message id.
std::vector<TMsgSending> ReadMsgSending(TDM& Dm, int32_t nProdID) {
  // Later reads win: a maybe sent over a waiting file.
  std::map<std::pair<int32_t, int32_t>, TMsgSending> Found;
  auto Read = [&](const std::string& sSql, const std::function<bool(TSqlStatement&)>& MaybeSent) {
    TSqlStatement Q(Dm.dbLocal, sSql);
    // With nProdID 0 the SQL text has no ?1, so there is nothing to bind.
    if (nProdID != 0) Q.BindInt(1, nProdID);
    while (Q.Step()) {
      // Each query passed in must select message, trajectory and type as its first three columns,
      // in this order.
      TMsgSending M{Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnInt(2), MaybeSent(Q)};
      // Assignment replaces an earlier entry. A message with both an Outbox file and a
      // MSG_MAYBE_SENT row is first stored as not sent and then overwritten as maybe sent, so the
      // order of the three reads matters.
      Found[{M.nProdID, M.nMsgID}] = M;
    }
  };
  const std::string sFrom = "SELECT MP.FMSG, MP.FPROD, H.FMSG_TYPE FROM MSG_PROD MP JOIN MSG_HDR H ON H.FID = MP.FMSG ";
  // A condition of its own for one trajectory, so its index is used.
  const std::string sOfProd = nProdID != 0 ? " AND MP.FPROD = ?1" : "";
  // Type 323 is left out here because the state in CLAIM_FILE decides for it in the next read. The
  // trajectory condition begins with AND, so it can only follow an existing WHERE.
  Read(sFrom + "WHERE EXISTS (SELECT 1 FROM OUTBOX_FILE O WHERE O.FMSG = MP.FMSG AND O.FMSG_TYPE <> 323)" + sOfProd,
       [](TSqlStatement&) { return false; });
  // The extra fourth column tells the two outcomes apart: a claim file in state CLAIM_FILE_SENDING
  // counts as maybe sent, one that is owed or written as not sent.
  Read(FormatUS("SELECT MP.FMSG, MP.FPROD, H.FMSG_TYPE, C.FSTATE FROM MSG_PROD MP JOIN MSG_HDR H ON H.FID = MP.FMSG "
                "JOIN CLAIM_FILE C ON C.FMSG = MP.FMSG WHERE C.FKIND = %d AND C.FSTATE IN (%d, %d, %d)",
                CLAIM_FILE_323, CLAIM_FILE_OWED, CLAIM_FILE_WRITTEN, CLAIM_FILE_SENDING) +
           sOfProd,
       [](TSqlStatement& Q) { return Q.ColumnInt(3) == CLAIM_FILE_SENDING; });
  Read(sFrom + "WHERE EXISTS (SELECT 1 FROM MSG_MAYBE_SENT S WHERE S.FMSG = MP.FMSG)" + sOfProd,
       [](TSqlStatement&) { return true; });
  std::vector<TMsgSending> Out;
  Out.reserve(Found.size());
  for (const auto& [Key, M] : Found) Out.push_back(M);
  return Out;
}

std::string MsgOutboxNotice(TDM& Dm, int32_t nMsgType, int32_t nMsgID) {
  if (Dm.ChkStUseSoap()) return {};
  const std::vector<std::string> Waiting = Dm.WaitingOutboxFiles(nMsgType, nMsgID);
  if (Waiting.empty()) return {};
  // Only the first waiting file is named, and without its folder.
  return Format(MSG_NOT_SENT_SOAP_OFF, std::filesystem::path(Waiting.front()).filename().string());
}

std::vector<TMsgHistRow> LoadMsgHistoryRows(TDM& Dm, int32_t nProdID) {
  // A fixed number of bound statements per load, whatever the number of messages: the rows,
  // then each kind of detail for all of the trajectory's messages at once.
  const std::string sFromWhere =
      " FROM MSG_PROD MP, MSG_CLIENT MC, MSG_HDR B, PRODUCTEN P, CLIENTEN C"
      " WHERE P.FID = ?1 AND MP.FMSG = B.FID AND MP.FPROD = P.FID AND P.FBSN = C.FBSN AND P.FBSN = MC.FBSN AND "
      "MC.FMSG = B.FID";
  // The count and the row read share one FROM and WHERE text, so both should see the same number
  // of rows. The two asserts report it when they differ.
  int32_t nCount = 0;
  {
    TSqlStatement Q(Dm.dbLocal, "SELECT COUNT(*)" + sFromWhere);
    Q.BindInt(1, nProdID);
    if (Q.Step()) nCount = Q.ColumnInt(0);
  }
  std::vector<TMsgHistRow> Rows;
  Rows.reserve(static_cast<size_t>(std::max(nCount, 0)));
  // Runs parallel to Rows: both grow once per step, so Replies[i] belongs to Rows[i].
  std::vector<std::string> Replies;
  int32_t nTwsNr = 0;
  {
    TSqlStatement Q(Dm.dbLocal,
                    "SELECT MP.FMSG, FVW_STATE, FDATUM, FDATUM_REPLY, FMSG_TYPE, FDISPLAYNAAM, MC.FREMARKS, "
                    "MC.FREMARKS_REPLY, FFIN, FCATEGORIE, FCODE, FIDENT, P.FSTAD, P.FTWS_NR, FTWS_INGANGSDATUM, "
                    "FTWS_EINDDATUM" +
                        sFromWhere + " ORDER BY MP.FMSG DESC");
    Q.BindInt(1, nProdID);
    while (Q.Step()) {
      LogAssert(static_cast<int32_t>(Rows.size()) < nCount, "LoadMsgGridFromDB too few rows");
      TMsgHistRow& R = Rows.emplace_back();
      R.nMsgID = Q.ColumnInt(0);
      R.nProdID = nProdID;
      R.nState = Q.ColumnInt(1);
      R.nDatum = Q.ColumnInt(2);
      R.nDatumReply = Q.ColumnInt(3);
      R.nMsgType = Q.ColumnInt(4);
      R.nFin = Q.ColumnInt(8);
      R.sDetails = TextOrEmpty(Q, 6);  // the client remarks, after the type's own text below
      Replies.push_back(TextOrEmpty(Q, 7));
      // Comes from the trajectory's own record and is therefore the same in each row; it is bound
      // as ?2 when the request lines are read.
      nTwsNr = Q.ColumnInt(13);
    }
  }
  LogAssert(static_cast<int32_t>(Rows.size()) == nCount, "LoadMsgGridFromDB too many rows");
  if (Rows.empty()) return Rows;

  // The detail queries do not require a client row, so these maps may hold messages that Rows
  // lacks. That does no harm, since the final loop looks entries up by the ids in Rows.
  std::unordered_map<int32_t, TMsgTypeFacts> Facts;
  std::unordered_map<int32_t, std::vector<int32_t>> Resends;
  auto ReadAll = [&](const std::string& sSql, const std::function<void(TSqlStatement&)>& Fn) {
    TSqlStatement Q(Dm.dbLocal, sSql);
    Q.BindInt(1, nProdID);
    // Just the request line query has a second parameter; the others take the trajectory id alone.
    if (Q.ParameterCount() >= 2) Q.BindInt(2, nTwsNr);
    while (Q.Step()) Fn(Q);
  };
  ReadAll("SELECT FMSG, FREMARKS FROM MSG_PROD_301 WHERE FPROD = ?1",
          [&](TSqlStatement& Q) { Facts[Q.ColumnInt(0)].sRemarks301 = TextOrEmpty(Q, 1); });
  ReadAll("SELECT H.FMSG, H.FDC_INV_NBR FROM MSG_PROD MP JOIN MSG_HDR_303 H ON H.FMSG = MP.FMSG WHERE MP.FPROD = ?1",
          [&](TSqlStatement& Q) { Facts[Q.ColumnInt(0)].sInvNbr303 = TextOrEmpty(Q, 1); });
  // One row per message, with the message id in column 0. The sums therefore sit in columns 1 to
  // 3, where MsgTypeSpecificText has them in 0 to 2.
  ReadAll(std::string("SELECT L.FMSG, ") + kSums303 +
              " FROM MSG_PROD MP JOIN MSG_PROD_303_LINE L ON L.FMSG = MP.FMSG AND L.FPROD = MP.FPROD "
              "WHERE MP.FPROD = ?1 GROUP BY L.FMSG",
          [&](TSqlStatement& Q) {
            TMsgTypeFacts& F = Facts[Q.ColumnInt(0)];
            F.nOpen = SumOrZero(Q, 1);
            F.nBad = SumOrZero(Q, 2);
            F.nOK = SumOrZero(Q, 3);
          });
  ReadAll("SELECT H.FMSG, H.FSTATUS FROM MSG_PROD MP JOIN MSG_HDR_317 H ON H.FMSG = MP.FMSG WHERE MP.FPROD = ?1",
          [&](TSqlStatement& Q) { Facts[Q.ColumnInt(0)].nStatus317 = IntOrZero(Q, 1); });
  {
    // A LIMIT 1 would hold for the whole result, not per message. The rows are sorted by message
    // instead and only the first of each group is kept: of lines for messages 12, 12 and 15, the
    // first and third count.
    int32_t nPrevMsg = 0;
    bool bAny = false;
    ReadAll(std::string("SELECT L.FMSG, L.FANTWOORD, L.FDATUM_ANTW FROM MSG_PROD MP JOIN MSG_PROD_317_LINE L ON "
                        "L.FMSG = MP.FMSG WHERE MP.FPROD = ?1 AND L.FTWS_NR = ?2 ORDER BY L.FMSG, ") +
                kLineOrder317,
            [&](TSqlStatement& Q) {
              const int32_t nMsg = Q.ColumnInt(0);
              if (bAny && nMsg == nPrevMsg) return;
              bAny = true;
              nPrevMsg = nMsg;
              TMsgTypeFacts& F = Facts[nMsg];
              F.nAntw = IntOrZero(Q, 1);
              F.nDatumAntw = IntOrZero(Q, 2);
            });
  }
  // Sorted by date so the resend parts appear oldest first; two resends on one day give two parts.
  ReadAll("SELECT R.FMSG, R.FRESEND_DATE FROM MSG_PROD MP JOIN MSG_RESEND R ON R.FMSG = MP.FMSG WHERE MP.FPROD = ?1 "
          "ORDER BY R.FMSG, R.FRESEND_DATE",
          [&](TSqlStatement& Q) { Resends[Q.ColumnInt(0)].push_back(IntOrZero(Q, 1)); });

  std::unordered_map<int32_t, int> Sending;  // 1 not sent, 2 maybe sent
  for (const TMsgSending& M : ReadMsgSending(Dm, nProdID)) Sending[M.nMsgID] = M.bMaybeSent ? 2 : 1;

  static const TMsgTypeFacts kNone;
  for (size_t i = 0; i < Rows.size(); ++i) {
    TMsgHistRow& R = Rows[i];
    const auto it = Facts.find(R.nMsgID);
    // R.sDetails still holds the client remarks at this point, so the full text is built aside and
    // moved in at the end. The parts follow a fixed order: type text, client remarks, reply,
    // resends.
    std::string sDetails;
    AddToRemarks(sDetails, MsgTypeTextOf(R.nMsgType, it == Facts.end() ? kNone : it->second), "");
    AddToRemarks(sDetails, R.sDetails, "");
    AddToRemarks(sDetails, Replies[i], R.nMsgType == 317 ? "Eerste antwoord" : "Antw.");
    if (const auto r = Resends.find(R.nMsgID); r != Resends.end())
      for (const int32_t nDate : r->second) AddToRemarks(sDetails, MsgResendPartText(nDate), "");
    R.sDetails = std::move(sDetails);
    R.sType = MsgTypeText(R.nFin, R.nMsgType, R.nDatumReply != 0);
    if (const auto s = Sending.find(R.nMsgID); s != Sending.end()) {
      // ReadMsgSending gives one entry per message here, so at most one of these two flags is set.
      R.bMaybeSent = s->second == 2;
      R.bNotSent = s->second == 1;
    }
  }
  return Rows;
}

// Gives the image index as text, because that is what the grid cell holds. The two sending images
// apply only while the state is still one of the two sent states.
std::string MsgHistStateImg(const TMsgHistRow& R) {
  // A state the user chose (read, follow up, archived) stays his.
  if (R.nState == mvsNewSent || R.nState == mvsReply302Sent) {
    if (R.bMaybeSent) return std::to_string(IMG_IDX_MAYBE_SENT);
    if (R.bNotSent) return std::to_string(IMG_IDX_NOT_SENT);
  }
  return MsgViewStateToImgIdx(R.nState);
}

void FillMsgHistoryGrid(TZqGridData& Grd, const std::vector<TMsgHistRow>& Rows) {
  // The highest index written below is 9, so at least ten columns are required.
  ZqAssert(Grd.ColumnCount() > ColMsDateReplySort, "GrdMsMain has too few columns");
  // The selection is kept by row number, not by message. When a newer message has come in at the
  // top, the same number points to another message.
  const int nSel = Grd.Selected();
  Grd.SetRowCount(static_cast<int>(Rows.size()));
  for (int r = 0; r < Grd.RowCount(); ++r) {
    const TMsgHistRow& R = Rows[static_cast<size_t>(r)];
    Grd.SetCell(ColMsState, r, MsgHistStateImg(R));
    Grd.SetCell(ColMsDate, r, DateDMY(R.nDatum));
    Grd.SetCell(ColMsDateReply, r, DateDMY(R.nDatumReply));
    Grd.SetCell(ColMsType, r, R.sType);
    Grd.SetCell(ColMsDetails, r, R.sDetails);
    Grd.SetCell(ColMsMsgID, r, std::to_string(R.nMsgID));
    Grd.SetCell(ColMsProdID, r, std::to_string(R.nProdID));
    // Holds the stored state even when the image shows something else, such as not sent.
    // ChangeMsgViewStates takes the old state from this cell.
    Grd.SetCell(ColMsStateSort, r, std::to_string(R.nState));
    Grd.SetCell(ColMsDateSort, r, std::to_string(R.nDatum));
    Grd.SetCell(ColMsDateReplySort, r, std::to_string(R.nDatumReply));
  }
  Grd.SetSelected(nSel);
}

std::string Request317LinesText(TDM& Dm, int32_t nMsgID) {
  TSqlStatement Q(Dm.dbLocal, FormatUS("SELECT * FROM MSG_PROD_317_LINE WHERE FMSG = %d", nMsgID));
  std::string s;
  bool bAny = false;
  const int nChg = Q.ColumnIndex("FCHG_TYPE");
  while (Q.Step()) {
    // The heading is set by the first line of any kind, before unchanged lines are skipped. A
    // request with only unchanged lines therefore gives the heading alone; the text is empty only
    // when there are no lines at all.
    if (!bAny) s = "Huidige status:";
    bAny = true;
    // Lines that were not changed are not part of the request's state.
    if (nChg >= 0 && !Q.IsNull(nChg) && Q.ColumnInt(nChg) == ctOngewijzigd) continue;
    s += "\r\n" + Line317Text(Q);
  }
  return s;
}

std::string MsgDetailsMemoText(TDM& Dm, const std::string& sDetails, const std::string& sTypeText, int32_t nMsgID) {
  std::string s = ReplaceBlankPairs(sDetails);
  // The type is taken from the number in the displayed type text, so the wording of that text must
  // keep the number readable for StrToIntExDef. When none is found the type is 0 and no request
  // lines are added.
  if (StrToIntExDef(sTypeText, 0) == 317) {
    const std::string sLines = Request317LinesText(Dm, nMsgID);
    if (!sLines.empty()) s += (s.empty() ? "" : "\r\n") + sLines;
  }
  return s;
}

// Type 301 is tested first, so its reply date plays no part. A message without a record reads as
// two zeros and ends as mvsNewSent.
TMsgViewState NaturalViewState(TDM& Dm, int32_t nMsgID) {
  int32_t nType = 0, nReply = 0;
  Dm.DbGet2IntDef(FormatUS("SELECT FMSG_TYPE, FDATUM_REPLY FROM MSG_HDR WHERE FID = %d", nMsgID), nType, nReply,
                  assAllowNullFieldsAndNoRecords, 0, 0);
  if (nType == 301) return mvsReply302Sent;
  if (nReply != 0) return mvsRead;
  return mvsNewSent;
}

// Works in three steps: collect the changes from the grid, store them, then rewrite the cells. If
// storing throws, the grid still shows the old states.
int ChangeMsgViewStates(TDM& Dm, TZqGridData& Grd, bool bGezien) {
  struct TChange {
    int nRow;
    int32_t nMsg, nProd, nState;
  };
  std::vector<TChange> Changes;
  const int nSel = Grd.Selected();
  for (int r = 0; r < Grd.RowCount(); ++r) {
    const int32_t nMsg = StrToIntDef(Grd.Cell(ColMsMsgID, r), 0);
    const int32_t nProd = StrToIntDef(Grd.Cell(ColMsProdID, r), 0);
    const int32_t nOld = StrToIntDef(Grd.Cell(ColMsStateSort, r), 0);
    int32_t nNew = nOld;
    // When marking as seen, each row that is new or has a new reply becomes read, and only the
    // selected row can leave follow-up. When marking for follow-up, only the selected row changes.
    // A row that already has its target state is not counted.
    if (bGezien) {
      if (nOld == mvsNewReceived || nOld == mvsReplyRcv)
        nNew = mvsRead;
      else if (r == nSel && nOld == mvsFollowUp)
        nNew = NaturalViewState(Dm, nMsg);
    } else if (r == nSel) {
      nNew = mvsFollowUp;
    }
    if (nNew != nOld) Changes.push_back({r, nMsg, nProd, nNew});
  }
  // Without changes no transaction is started.
  if (Changes.empty()) return 0;
  {
    TSqlTransaction Tx = Dm.StartTransaction();
    for (const TChange& C : Changes)
      Dm.DbExecSQL(
          FormatUS("UPDATE MSG_PROD SET FVW_STATE = %d WHERE FMSG = %d AND FPROD = %d", C.nState, C.nMsg, C.nProd));
    Tx.Commit();
  }
  for (const TChange& C : Changes) {
    Grd.SetCell(ColMsStateSort, C.nRow, std::to_string(C.nState));
    Grd.SetCell(ColMsState, C.nRow, MsgViewStateToImgIdx(C.nState));
  }
  return static_cast<int>(Changes.size());
}

// Uses the first joined row only, so for a message in several trajectories nFin comes from one of
// them. Without a row the type stays 0.
TMsgResendInfo ReadMsgResendInfo(TDM& Dm, int32_t nMsgID) {
  TMsgResendInfo I;
  TSqlStatement Q(Dm.dbLocal,
                  FormatUS("SELECT MH.FRET, MH.FMSG_TYPE, MH.FDATUM_REPLY, P.FFIN FROM MSG_HDR MH, MSG_PROD MP, "
                           "PRODUCTEN P WHERE MH.FID = %d AND MH.FID = MP.FMSG AND MP.FPROD = P.FID",
                           nMsgID));
  if (Q.Step()) {
    if (!Q.IsNull(0)) I.sRet = Q.ColumnText(0);
    I.nMsgType = Q.ColumnInt(1);
    I.nDatumReply = Q.ColumnInt(2);
    I.nFin = Q.ColumnInt(3);
  }
  I.bMaybeSent = Dm.MessageMaybeSent(nMsgID);
  // Must come after the query, since it needs the message type. A maybe sent message is never
  // reported as waiting, even if a file is still there, and ResendStoredMessage makes the same
  // choice.
  I.bWaiting = !I.bMaybeSent && !Dm.WaitingOutboxFiles(I.nMsgType, nMsgID).empty();
  return I;
}

// Raises on the first rule that fails; returning normally means the resend may go on. A waiting
// message skips every rule, including the one on type.
void CheckMsgResendAllowed(TDM& Dm, int32_t nMsgID, const TMsgResendInfo& I) {
  // A message that never went may always go, once.
  if (I.bWaiting) return;
  const bool b3057 = I.nMsgType == 305 || I.nMsgType == 307;
  if (b3057 && I.nFin == 2)
    RaiseZq(
        "WLZ Start/Stop berichten worden alleen intern gebruikt om trajecten voor uw eigen overzicht te "
        "begrenzen. Deze hoeven nooit opnieuw verstuurd te worden. Zo nodig kunt u eenvoudig de Start/Stop datum "
        "wijzigen.",
        HC_INFORMATION);
  // An answered message may go again only with return code "0001". With a reply date set, any
  // other code is refused, and so is an empty one, which is what a NULL leaves.
  if ((b3057 || I.nMsgType == 315) && I.nDatumReply != 0 && I.sRet != "0001")
    RaiseZq(
        "Dit bericht is al 'door de gemeente' beantwoord en kan niet opnieuw verstuurd worden.\r\rAlleen "
        "berichten die door een Technische-Fout de gemeente nooit bereikt hebben kunnen opnieuw verstuurd worden.",
        HC_INFORMATION);
  // A resent start or stop notice needs its stored MSG_HDR_3057 record; without one it is refused
  // here, before anything is changed.
  if (b3057 && Dm.DbGetIntDef(FormatUS("SELECT COUNT(*) FROM MSG_HDR_3057 WHERE FMSG = %d", nMsgID), 0) == 0)
    RaiseZq(
        "Start- en Stopberichten aangemaakt met een Tovenlark versie voor v1.4.0.5, kunnen helaas niet opnieuw "
        "verstuurd worden. Sorry voor het ongemak.",
        HC_INFORMATION);
  if (!b3057 && I.nMsgType != 315)
    RaiseZq("Momenteel kunnen alleen Start-, Stop- en 315-berichten opnieuw verstuurd worden.", HC_INFORMATION);
}

std::string MsgResendConfirmText(const TMsgResendInfo& I) {
  if (I.bWaiting)
    return "Dit bericht is nog NIET verzonden: het wacht in de Outbox.\r\rWeet u zeker dat u het nu wilt versturen?";
  std::string s;
  // Exactly one introduction is chosen, the lost answer taking precedence. With return code "0001"
  // there is none and only the closing question remains.
  if (I.bMaybeSent)
    s = "Dit bericht is mogelijk al ontvangen: bij het vorige versturen ging het antwoord van Vecozo verloren.\r\r"
        "Controleer eerst bij Vecozo of het bericht is aangekomen.\r\r";
  else if (I.sRet != "0001")
    s = "Verstuur een bericht alleen opnieuw als de gemeente aangeeft dat deze niet ontvangen is. Het kan enkele "
        "dagen duren voordat de gemeente automatisch een antwoord stuurt.\r\r";
  return s + "Weet u zeker dat u dit bericht ongewijzigd opnieuw wilt versturen?";
}

namespace {

// A message that never went goes as it was written, under its own conversation: its kept
// file (written again when the Outbox lost it), never a new copy.
TMsgResendResult SendWaitingMessage(TDM& Dm, const std::string& sFile, const TMsgResendHooks& Hooks,
                                    std::string* psAnswerLost) {
  TOutboxMsg M;
  if (!Dm.WaitingOutboxMsg(sFile, M)) return mrFailed;
  // Done before the sending setting is looked at, so that the file is also present for delivery by
  // hand when sending is off.
  Dm.WriteOutboxFileAgain(sFile);
  if (!Dm.ChkStUseSoap()) return mrWaitingReady;
  try {
    // The message keeps its stored conversation id, and no resend is recorded. A false result
    // means not confirmed: the reason is shown and mrFailed follows.
    if (Dm.SoapPush(sFile, M.nStad, M.nFin, M.nMsgType, M.sIdent, M.sUuid, M.sUuid, M.sUuid)) {
      LogFmt(llInfo, "Bericht %d MsgID %d: waiting file sent", M.nMsgType, M.nMsg);
      return mrWaitingSent;
    }
    if (Hooks.DisplaySoapException)
      Hooks.DisplaySoapException("Het bericht is niet door Vecozo bevestigd en wacht nog in de Outbox.", true);
  } catch (const std::exception& E) {
    if (ZqAnswerLost(E)) {
      if (psAnswerLost) *psAnswerLost = E.what();
      return mrMaybeSent;
    }
    // A database fault is passed on unchanged for the caller to report; other errors are shown
    // here and end as mrFailed.
    if (const auto* pSql = dynamic_cast<const ESqliteError*>(&E); pSql && pSql->IsStoreFaultText()) throw;
    if (Hooks.DisplaySoapException) Hooks.DisplaySoapException(E.what(), true);
  }
  return mrFailed;
}

}  // namespace

TMsgResendResult ResendStoredMessage(TDM& Dm, int32_t nMsgID, int32_t nMsgType, const TMsgResendHooks& Hooks,
                                     std::string* psAnswerLost) {
  // A message that may have arrived skips the waiting route and gets a new conversation id below,
  // even when its file still stands in the Outbox.
  if (!Dm.MessageMaybeSent(nMsgID))
    if (const std::vector<std::string> Waiting = Dm.WaitingOutboxFiles(nMsgType, nMsgID); !Waiting.empty())
      return SendWaitingMessage(Dm, Waiting.front(), Hooks, psAnswerLost);
  // Declared outside the try blocks because the cleanup and the final result need them after the
  // transaction has gone. They stay empty until the matching step is reached.
  std::string sPath, sNewUuid, sAnswerLost;
  // A delivery that went out whole stays, with its new conversation: VECOZO may have it
  // under that one, and its answer or error message will name it.
  auto Send = [&](const std::function<void()>& Deliver) {
    try {
      Deliver();
    } catch (const std::exception& E) {
      // Only a lost answer is swallowed; any other error goes on and undoes the resend. After a
      // lost answer sPath stays empty, because the writer threw before the assignment.
      if (!ZqAnswerLost(E)) throw;
      sAnswerLost = E.what();
    }
  };
  try {
    TSqlTransaction Tx = Dm.StartTransaction();
    try {
      // Read before the update overwrites it; the MSG_RESEND record keeps it as the old id.
      const std::string sOldUuid = Dm.DbGetStr(FormatUS("SELECT FUUID FROM MSG_HDR WHERE FID = %d", nMsgID));
      sNewUuid = CreateGuidStr();
      // Stored before the writer runs, since the writer is handed only the message id and not the
      // new conversation id.
      Dm.DbExecSQL(FormatUS("UPDATE MSG_HDR SET FUUID = :P1 WHERE FID = %d", nMsgID), {sNewUuid});
      Dm.DbExecSQL(
          FormatUS("INSERT INTO MSG_RESEND (FMSG, FRESEND_DATE, FOLD_UUID) VALUES (%d, %d, :P1)", nMsgID, ZqToday()),
          {sOldUuid});
      if (nMsgType == 305 || nMsgType == 307) {
        // Calling an unset hook would throw a bare library error, so a readable refusal is raised
        // first.
        if (!Hooks.WriteToXML3057_AndSoap)
          RaiseZq("Het opnieuw versturen van start- en stopberichten is in deze versie niet beschikbaar.");
        Send([&] { sPath = Hooks.WriteToXML3057_AndSoap(nMsgID, true); });
      } else if (nMsgType == 315) {
        bool bPushed = false;
        Send([&] {
          sPath = Hooks.ResendXML315_AndSoap ? Hooks.ResendXML315_AndSoap(nMsgID, bPushed)
                                             : ResendXML315_AndSoap(nMsgID, bPushed);
        });
        // A delivery that was due but not confirmed is no resend.
        int32_t nFin = 0, nPgb = 0, nStad = 0;
        Dm.DbGet3IntDef(FormatUS("SELECT P.FFIN, P.FISPGB, P.FSTAD FROM PRODUCTEN P, MSG_PROD MP WHERE MP.FMSG = %d "
                                 "AND MP.FPROD = P.FID",
                                 nMsgID),
                        nFin, nPgb, nStad, assAllowNullFieldsAndNoRecords, 0, 0, 0);
        // An unconfirmed push counts as failure only when delivery was due. With sending off, or
        // for a trajectory outside the message exchange, bPushed stays false and the resend is
        // still stored. A lost answer is excepted because it must be kept.
        if (sAnswerLost.empty() && !bPushed && Dm.ChkStUseSoap() && UsesMsgExchange(nFin, nPgb != 0, nStad))
          RaiseZq("Het bericht is niet door Vecozo bevestigd en is niet opnieuw verstuurd.");
      } else {
        RaiseZq(Format("Bericht %d kan niet opnieuw verstuurd worden.", nMsgType));
      }
      // Comes after the delivery, so a refused delivery leaves neither the new id nor the resend
      // record behind.
      Tx.Commit();
    } catch (const std::exception& E) {
      // This inner handler only logs and rethrows. Leaving the transaction's scope rolls it back,
      // so the outer handler deletes files and shows the reason with the database already
      // restored.
      LogFmt(llWarning, "Bericht %d MsgID %d RESEND-FAILED (%s)", nMsgType, nMsgID, std::string(E.what()));
      throw;
    }
  } catch (const std::exception& E) {
    // The transaction has rolled back on leaving its scope.
    DeleteResentFiles(Dm, sPath, sNewUuid);
    // A fault of the database, not of the delivery: its own notice.
    if (const auto* pSql = dynamic_cast<const ESqliteError*>(&E); pSql && pSql->IsStoreFaultText()) {
      LogFmt(llWarning, "Bericht %d MsgID %d ROLLED-BACK in DB, database fault (%s)", nMsgType, nMsgID, pSql->Detail());
      throw;
    }
    if (Hooks.DisplaySoapException) Hooks.DisplaySoapException(E.what(), true);
    LogFmt(llWarning, "Bericht %d MsgID %d ROLLED-BACK in DB and XML deleted", nMsgType, nMsgID);
    return mrFailed;
  }
  // Reached only after the commit: the resend is stored either way, and the caller learns that the
  // answer is missing.
  if (!sAnswerLost.empty()) {
    LogFmt(llWarning, "Bericht %d MsgID %d RESEND stored, its answer lost (%s)", nMsgType, nMsgID, sAnswerLost);
    if (psAnswerLost) *psAnswerLost = sAnswerLost;
    return mrMaybeSent;
  }
  LogFmt(llInfo, "Bericht %d MsgID %d RESEND stored OK in DB", nMsgType, nMsgID);
  return mrSent;
}
