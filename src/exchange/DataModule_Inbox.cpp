// Inbox processing: every received file in its own savepoint of a batch transaction,
// the file moves into Archive and Trash, and the storage of a received document in MSG_XML.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <system_error>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqXmlUtils.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "exchange/DataModule_ImportUtils.h"
#include "exchange/InboxServices.h"
#include "components/ZqVecozoXmlParser.h"
#include "platform/os/ZqOsFiles.h"

namespace fs = std::filesystem;
using namespace ImportUtils;

namespace {

std::string DateTimeForName(double dtNow) { return ZqDateToStr(dtNow, dtaSeconds, "_"); }

// Moves sFrom to sTo, creating the target directory and replacing an equal name; both
// folders are synced (in pSyncs, when given, for the moves of a whole batch at once).
bool MoveReplacing(const fs::path& From, const fs::path& To, TZqFolderSyncs* pSyncs = nullptr) {
  ZqCreateOwnerDirs(To.parent_path().string());  // a failure shows in the move
  if (ZqMoveDurable(From.string(), To.string(), true, pSyncs) != 0) return false;
  ZqTightenPath(To.string());  // a file put in the Inbox by hand may be readable by others
  return true;
}

// The archive lies beside the file's folder, named after it: InboxArchive, OutboxArchive.
fs::path ArchiveDirOf(const fs::path& Src) { return fs::path(Src.parent_path().string() + "Archive"); }

// Moves the file into Dir under its archive name; a failure leaves it for the next run.
void ArchiveInto(const fs::path& Src, const fs::path& Dir, const std::string& sAddMsgType,
                 TZqFolderSyncs* pSyncs = nullptr) {
  const fs::path Dest = Dir / InboxArchiveName(Src.filename().string(), SanitizeFileNamePart(sAddMsgType), ZqNow());
  if (MoveReplacing(Src, Dest, pSyncs))
    LogFmt(llInfo, "File moved to archive: %s", Dest.string());
  else
    LogFmt(llWarning, "File could NOT be moved to archive, it stays: %s", Src.string());
}

// A fault of the database or the disk, not of the file: the run stops and the file
// stays in the Inbox for the next run. Empty when the file itself is at fault.
std::string StorageFaultCause(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "Er is onvoldoende geheugen beschikbaar.";
  if (const auto* pSql = dynamic_cast<const ESqliteError*>(&e)) {
    switch (pSql->StoreFault()) {
      case TSqlStoreFault::sfkNone: return {};
      case TSqlStoreFault::sfkFull: return "De schijf is vol.";
      case TSqlStoreFault::sfkReadOnly:
        return "De database kan niet beschreven worden (alleen-lezen of geen schrijfrechten op de map DB).";
      case TSqlStoreFault::sfkBusy: return "De database is bezet.";
      case TSqlStoreFault::sfkIo: return "Er trad een lees- of schrijffout van de schijf op.";
      case TSqlStoreFault::sfkCorrupt: return "Het databasebestand is beschadigd.";
      case TSqlStoreFault::sfkNoMem: return "Er is onvoldoende geheugen beschikbaar.";
      case TSqlStoreFault::sfkAborted: return "De database heeft de bewerking afgebroken.";
    }
    return {};
  }
  if (const auto* pZq = dynamic_cast<const EZqError*>(&e); pZq && std::string(pZq->what()) == DB_READ_ONLY_MSG)
    return DB_READ_ONLY_MSG;
  return {};
}

// "CID-{..} TID-{..}.xml" of a collected file's name, also inside its archive name: the
// message VECOZO offered. Empty for a file named otherwise.
std::string OfferOf(const std::string& sName) {
  const size_t nAt = sName.find("CID-{");
  const size_t nEnd = nAt == std::string::npos ? nAt : sName.find(".xml", nAt);
  if (nEnd == std::string::npos || sName.find("} TID-{", nAt) > nEnd) return {};
  return sName.substr(nAt, nEnd + 4 - nAt);
}

bool SameBytes(const fs::path& A, const fs::path& B) {
  std::error_code ec1, ec2;
  const uintmax_t nA = fs::file_size(A, ec1), nB = fs::file_size(B, ec2);
  if (ec1 || ec2 || nA != nB) return false;
  std::ifstream FA(A, std::ios::binary), FB(B, std::ios::binary);
  if (!FA || !FB) return false;
  return std::equal(std::istreambuf_iterator<char>(FA), {}, std::istreambuf_iterator<char>(FB), {});
}

// Files per commit: one durable commit per file costs more than the import itself.
constexpr size_t kInboxBatchFiles = 100;

enum class TImportKind { i301, i304, i306, i308, i316, i318, i319, i325 };
struct TDispatch {
  int nCode;
  TImportKind Kind;
  int nFin;
  bool bIsInvoice;
};
constexpr TDispatch kDispatch[] = {
    {414, TImportKind::i301, 0, false}, {436, TImportKind::i301, 1, false}, {417, TImportKind::i304, 0, false},
    {433, TImportKind::i304, 1, false}, {449, TImportKind::i304, 0, true},  {451, TImportKind::i304, 1, true},
    {419, TImportKind::i306, 0, false}, {439, TImportKind::i306, 1, false}, {421, TImportKind::i308, 0, false},
    {441, TImportKind::i308, 1, false}, {445, TImportKind::i316, 0, false}, {447, TImportKind::i316, 1, false},
    {481, TImportKind::i318, 0, false}, {487, TImportKind::i318, 1, false}, {482, TImportKind::i319, 0, false},
    {488, TImportKind::i319, 1, false}, {485, TImportKind::i325, 0, false}, {491, TImportKind::i325, 1, false},
};

}  // namespace

std::string SanitizeFileNamePart(const std::string& sText) {
  std::string s;
  s.reserve(sText.size());
  for (unsigned char c : sText) {
    const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                     c == '.' || c == '_' || c == '-';
    s += bOk ? static_cast<char>(c) : '_';
  }
  for (size_t p = s.find(".."); p != std::string::npos; p = s.find("..", p)) s[p] = '_';
  return s;
}

std::string InboxArchiveName(const std::string& sFileName, const std::string& sAddMsgType, double dtNow) {
  std::string sNew = sFileName;
  if (!sAddMsgType.empty()) {
    if (sFileName.size() >= 24 && sFileName[23] == ' ')
      sNew = sFileName.substr(0, 24) + sAddMsgType + sFileName.substr(23);
    else
      sNew = sAddMsgType + " " + sFileName;
  }
  return sNew + "." + DateTimeForName(dtNow);
}

std::string InboxTrashName(const std::string& sFileName, double dtNow) {
  return sFileName + "." + DateTimeForName(dtNow);
}

void TDM::SetInboxHost(IInboxHost* pHost, IInboxWorkbookImports* pWorkbooks) noexcept {
  m_pInboxHost = pHost;
  m_pInboxWorkbooks = pWorkbooks;
}

void TDM::DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) {
  const fs::path Src(sFile);
  if (bForceDelete) {
    std::error_code ec;
    if (fs::exists(Src, ec)) {
      fs::permissions(Src, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
      fs::remove(Src, ec);
    }
    LogFmt(llInfo, "File REMOVE forced: %s", sFile);
    return;
  }
  ArchiveInto(Src, ArchiveDirOf(Src), sAddMsgType);
}

void TDM::ArchiveOutboxFile(const std::string& sFile) { ArchiveInto(sFile, OutboxArchiveDir(), ""); }

bool TDM::MoveToTrashDir(const std::string& sFile, std::string* psTrashName) {
  ZqAssert(m_pInboxHost != nullptr, "MoveToTrashDir without Inbox host");
  const fs::path Src(sFile);
  const std::string sName = InboxTrashName(Src.filename().string(), ZqNow());
  const bool bOk = MoveReplacing(Src, fs::path(m_pInboxHost->TrashDir()) / sName);
  LogFmt(llInfo, "File %s moved to TrashDir: %s", bOk ? "successfully" : "FAILED to be", sFile);
  if (bOk && psTrashName) *psTrashName = sName;
  return bOk;
}

bool TDM::IsXmlStoredInDB(int32_t nMsgID) {
  return DbGetIntFmtDef("SELECT COUNT(*) FROM MSG_XML WHERE FMSG = :P1", {IntStr(nMsgID)}, 0) > 0;
}

void TDM::StoreReceivedXmlInDB(int32_t nMsgID, const TZqVecozoReader& rd) {
  TZqTree Tree;
  if (!Tree.LoadFromVecozoReader(rd) || !Tree.HasRoot()) return;
  auto LoadPaths = [&] {
    DbAssertConsecutiveRangeFromFirst("SELECT FIDX FROM XML_PATHS ORDER BY FIDX", 0, INT32_MAX);
    TDbList Paths;
    DbGetList("SELECT FPATH FROM XML_PATHS ORDER BY FIDX", Paths, true);
    TStringList sl;
    sl.reserve(Paths.size());
    for (auto& it : Paths) sl.push_back(std::move(it.sText));
    Tree.InitKnownPaths(sl);
  };
  LoadPaths();
  TStringList slNodes;
  // Every element with a value and every empty leaf: the stored lines keep each element's place.
  TZqNode::ListNodes(Tree.Root(), slNodes, xpoParents | xpoName | xpoArrayIdx | xpoValue, 0, true,
                     [](TZqNode* n, std::string&) { return !n->Value().empty() || n->ChildCount() == 0; });
  const int nOrgCount = Tree.KnownPathsCount();
  std::string sPath, sValue;
  int nIdx = 0;
  for (const auto& s : slNodes) Tree.DecodeAnyPath(s, npaAutoAdd, sPath, sValue, nIdx);
  if (Tree.KnownPathsCount() > nOrgCount) {
    LogFmt(llInfo, "ADDING %d XML_PATHS for MSG %d", Tree.KnownPathsCount() - nOrgCount, nMsgID);
    for (int i = nOrgCount; i < Tree.KnownPathsCount(); ++i)
      DbExecSQL("INSERT INTO XML_PATHS (FPATH) VALUES (:P1)", {Tree.KnownPathByIdx_Exp(i)});
    LoadPaths();
  }
  TStringList slLines;
  Tree.SaveToKnownPathIdxValueList(slLines, true, true);
  int nSort = 0;
  for (const auto& sLine : slLines) {
    int nPathIdx = 0;
    Tree.DecodePathIdxValueStr(sLine, nPathIdx, sValue);
    ++nSort;
    DbExecSQL("INSERT INTO MSG_XML (FMSG, FSORT, FPATH_IDX, FVALUE) VALUES (:P1, :P2, :P3, :P4)",
              {IntStr(nMsgID), IntStr(nSort), IntStr(nPathIdx), sValue});
  }
  if (nSort > 0) LogFmt(llInfo, "%d XML lines saved for MSG %d", nSort, nMsgID);
}

void TDM::LinkFoutbericht(TZqVecozoReader& rd) {
  // Every Melding counts, also one whose code came before: the reader's results keep one per code.
  std::string sError;
  for (TZqXmlNode c = rd.Root().FirstChild(); c; c = c.NextSibling()) {
    if (!c.IsElement()) continue;
    sError = Format("%s%s%s [%s]", sError, sError.empty() ? "" : ", ", GetXPathValueDef(c, {"Omschrijving"}, ""),
                    GetXPathValueDef(c, {"Code"}, ""));
  }
  const std::string sUuid = rd.ConversationIDDef("");
  const int32_t nMsgID =
      sUuid.empty() ? 0 : DbGetIntFmtDef("SELECT FID FROM MSG_HDR WHERE FUUID = :P1 AND FRET IS NULL", {sUuid}, 0);
  if (nMsgID < 1) {
    LogFmt(llWarning, "Foutbericht NIET te koppelen: UUID=%s E:%s", sUuid, sError);
    return;
  }
  if (IsXmlStoredInDB(nMsgID)) {
    LogFmt(llInfo, "Foutbericht al eerder geimporteerd met Conv/UUID=%s", sUuid);
    return;
  }
  const std::string sID = IntStr(nMsgID);
  DbExecSQL("UPDATE MSG_HDR SET FRET = :P1, FDATUM_REPLY = :P2 WHERE FID = :P3 AND FRET IS NULL",
            {"0001", IntStr(ZqToday()), sID});
  DbExecSQL("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = 0, FDC_STATE = :P1 WHERE FMSG = :P2 AND FDC_TOEGEKEND IS NULL",
            {"3", sID});
  DbExecSQL("UPDATE MSG_CLIENT SET FRET = :P1, FREMARKS_REPLY = :P2 WHERE FMSG = :P3 AND FRET IS NULL",
            {"0001", sError, sID});
  DbExecSQL("UPDATE MSG_PROD SET FVW_STATE = :P1 WHERE FMSG = :P2", {"2", sID});
  DbExecSQL("UPDATE MSG_PROD_301 SET FRET = :P1 WHERE FMSG = :P2 AND FRET IS NULL", {"0001", sID});
  DbExecSQL(
      "UPDATE MSG_PROD_303_LINE SET FRET = :P1, FDC_IS_OK = 0, FREMARKS_REPLY = :P2 WHERE FMSG = :P3 AND FRET IS NULL",
      {"0001", sError, sID});
  StoreReceivedXmlInDB(nMsgID, rd);
  LogFmt(llInfo, "Foutbericht gekoppeld: MsgID=%d UUID=%s E:%s", nMsgID, sUuid, sError);
}

namespace {

// A value from a received file as a notice shows it: the characters an identification has
// (ASCII, so it can be cut anywhere), and not longer than a line.
std::string NoticePart(const std::string& sValue) {
  constexpr size_t kMax = 60;
  std::string s = SanitizeFileNamePart(sValue.substr(0, kMax + 1));
  if (s.size() > kMax) s = s.substr(0, kMax) + "...";
  return s;
}

// Who sent a message that was read but not imported, and which one it is, so that the office
// knows what it lost: "een WMO 301-bericht van gemeente 0363 (its name), identificatie
// GEM-301-0001 van 15-03-2024". Empty for a file that is no iWmo/iJw message.
std::string ReceivedMessageText(const TZqVecozoReader& rd) {
  const TVecozoXmlType Type = rd.VecozoXmlType();
  if (Type != vxtWMOBericht && Type != vxtJWBericht) return {};
  const TZqXmlNode Root = rd.Root();
  const int nCode = GetXPathIntValDef(Root, {"Header", "BerichtCode"}, 0);
  std::string sText = "een " + BerichtCodeToStr(nCode, Format("%d", nCode), true) + "-bericht";
  const std::string sFrom = NoticePart(GetXPathValueDef(Root, {"Header", "Afzender"}, ""));
  if (!sFrom.empty()) {
    sText += " van gemeente " + sFrom;
    const std::string sName = VecozoIntToTextDef(vlGemeenten, StrToIntDef(sFrom, 0), true, "");
    if (!sName.empty()) sText += " (" + sName + ")";
  }
  const std::string sIdent =
      NoticePart(GetXPathValueDef(Root, {"Header", "BerichtIdentificatie", "Identificatie"}, ""));
  const int32_t nDate = GetXPathDateValDef(Root, {"Header", "BerichtIdentificatie", "Dagtekening"}, 0);
  if (!sIdent.empty()) sText += ", identificatie " + sIdent;
  if (nDate > 0) sText += " van " + ZqDateToStr(nDate, dfDMY);
  return sText;
}

}  // namespace

bool TDM::ImportInboxFileInto(const std::string& sFile, TZqVecozoReader& rd, std::vector<TInboxFileDone>& Done) {
  ZqAssert(m_pInboxHost != nullptr, "ImportInboxFile without Inbox host");
  // After a rollback the shared trajectory must not point at rows that are gone,
  // whose keys the next import hands out again.
  TProduct ProductBefore = Product;
  // A notice belongs to what was stored: a file undone takes its notices along.
  const size_t nNoticesBefore = m_FetchNotices.size();
  bool bRead = false;  // rd holds this file's document
  try {
    if (!rd.LoadFromFile(sFile)) RaiseZq(rd.LastError());  // a fault of the file: to the Trash
    bRead = true;
    TInboxFileDone F;
    F.sFile = sFile;
    {
      // Everything a file changes is stored together or not at all.
      TSqlTransaction Tx = StartNestedTransaction("INBOX_FILE");
      const TVecozoXmlType XmlType = rd.VecozoXmlType();
      if (XmlType == vxtFoutbericht) {
        LinkFoutbericht(rd);
        F.sMsgType = "FOUTBERICHT";
      } else if (XmlType == vxtWMOBericht || XmlType == vxtJWBericht) {
        rd.WMOJW_AssertBerichtVersieSupported();
        const int nCode = rd.WMOJW_BerichtCode();
        const TDispatch* pD = nullptr;
        for (const auto& d : kDispatch)
          if (d.nCode == nCode) pD = &d;
        if (!pD) RaiseZq(Format("Onbekende berichtcode (%d)", nCode));
        bool bIsNewMsg = false;
        int32_t nOutMsgID = 0;
        switch (pD->Kind) {
          case TImportKind::i301: ImportBericht301AndReply302(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i304: ImportBericht304(rd, pD->nFin, pD->bIsInvoice, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i306: ImportBericht306(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i308: ImportBericht308(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i316: ImportBericht316(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i318: ImportBericht318(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i319: ImportBericht319AndReply320(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
          case TImportKind::i325: ImportBericht325(rd, pD->nFin, bIsNewMsg, nOutMsgID); break;
        }
        if (!bIsNewMsg) Log(llWarning, "Bericht was al eerder geimporteerd. Wordt nu zonder melding gewist en genegeerd");
        if (nOutMsgID > 0 && !IsXmlStoredInDB(nOutMsgID)) StoreReceivedXmlInDB(nOutMsgID, rd);
        F.sMsgType = BerichtCodeToStr(nCode, "", false);
        F.bDelete = nOutMsgID == 0;
      } else {
        RaiseZq("Onbekend bericht-TYPE. Het bevat géén BerichtCode en is ook geen Vecozo Foutbericht!");
      }
      ReceivedFileDone(sFile);
      Tx.Commit();
    }
    Done.push_back(std::move(F));
    return true;
  } catch (const std::exception& e) {
    Product = std::move(ProductBefore);
    m_FetchNotices.resize(nNoticesBefore);
    // The savepoint is undone; a fault of the database ends the batch with the file in place.
    if (!StorageFaultCause(e).empty()) throw;
    const std::string sName = fs::path(sFile).filename().string();
    std::string sWhat;
    try {
      if (bRead) sWhat = ReceivedMessageText(rd);
    } catch (const std::exception& EWhat) {
      LogFmt(llWarning, "Sender of %s not read: %s", sFile, std::string(EWhat.what()));
    }
    std::string sTrashName;
    if (MoveToTrashDir(sFile, &sTrashName)) {
      LogFmt(llWarning, "Invalid XML moved to Trash (%s). Reason: %s", sFile, e.what());
      ReceivedFileDone(sFile);
      // Named with what it is and where it is now: the office can ask the sender for it, or
      // put it back into the Inbox once the reason is mended (a newer code list, say).
      std::string sText =
          Format("Bericht bestand '%s' in de Inbox is ongeldig en is naar de 'Trash' directory verplaatst!\r\r", sName);
      if (!sWhat.empty()) sText += "Het is " + sWhat + ". Dit bericht is NIET verwerkt.\r\r";
      sText += Format(
          "U vindt het bestand in de map Trash als '%s'. Verhelp de reden hieronder (werk zo nodig Tovenlark bij) en "
          "zet het bestand daarna terug in de Inbox om het opnieuw te laten verwerken, of meld dit bij de helpdesk.\r\r"
          "Detail reden:\r",
          sTrashName);
      m_pInboxHost->Notices().ShowMessage(dkWarning, sText + e.what());
    } else {
      LogFmt(llWarning, "Invalid XML could NOT be moved to Trash, it stays (%s). Reason: %s", sFile, e.what());
      m_pInboxHost->Notices().ShowMessage(
          dkWarning,
          Format("Bericht bestand '%s' in de Inbox is ongeldig, maar kon niet naar de 'Trash' directory verplaatst "
                 "worden en blijft in de Inbox staan!\r\rDetail reden:\r",
                 sName) +
              e.what());
    }
    return false;
  }
}

void TDM::FinishInboxFiles(std::vector<TInboxFileDone>& Done) {
  // Replies go out only now that what they answer is committed; a file is archived
  // after its reply, and a rerun of a file already stored owes nothing new.
  DeliverOwedReplies();
  {
    // One sync of the Inbox and its archive for the whole batch: nothing is told of the
    // moves before it.
    TZqFolderSyncs Syncs;
    for (auto& F : Done) {
      if (F.bDelete)
        DeleteOrArchiveFile(F.sFile, F.sMsgType, true);
      else
        ArchiveInto(F.sFile, ArchiveDirOf(F.sFile), F.sMsgType, &Syncs);
    }
    if (const int nErr = Syncs.SyncAll())
      LogFmt(llWarning, "Inbox folders not synced after the archive moves: %s", std::generic_category().message(nErr));
  }
  for (auto& F : Done) {
    std::error_code ec;
    if (fs::exists(F.sFile, ec) && m_pInboxHost)
      m_pInboxHost->Notices().ShowMessage(dkWarning,
                                          Format("Bericht bestand '%s' is verwerkt, maar kon niet naar de 'Archive' "
                                                 "directory verplaatst worden en blijft in de Inbox staan.",
                                                 fs::path(F.sFile).filename().string()));
  }
  Done.clear();
}

void TDM::DropOfferedAgain(std::vector<std::string>& Files) {
  std::map<std::string, std::vector<std::string>> ByOffer;
  for (const std::string& sFile : Files)
    if (std::string sOffer = OfferOf(fs::path(sFile).filename().string()); !sOffer.empty())
      ByOffer[sOffer].push_back(sFile);
  if (ByOffer.empty()) return;
  std::map<std::string, std::vector<fs::path>> Kept;  // per offer: archived, then the oldest in the Inbox
  {
    std::error_code ec;
    const fs::path Archive = ArchiveDirOf(fs::path(m_pInboxHost->InboxDir()) / "x");
    for (fs::directory_iterator it(Archive, ec), end; !ec && it != end; it.increment(ec))
      if (auto Found = ByOffer.find(OfferOf(it->path().filename().string())); Found != ByOffer.end())
        Kept[Found->first].push_back(it->path());
  }
  std::set<std::string> Dropped;
  for (auto& [sOffer, Same] : ByOffer) {
    // The names begin with the time of collection: the first one is the one kept.
    std::sort(Same.begin(), Same.end());
    std::vector<fs::path>& Before = Kept[sOffer];
    for (const std::string& sFile : Same) {
      if (std::none_of(Before.begin(), Before.end(), [&](const fs::path& P) { return SameBytes(sFile, P); })) {
        Before.emplace_back(sFile);
        continue;
      }
      try {
        ReceivedFileDone(sFile);
      } catch (const std::exception& E) {
        LogFmt(llWarning, "Inbox: %s offered again, but not taken out of the database: %s", sFile, std::string(E.what()));
        continue;
      }
      std::error_code ec;
      fs::remove(sFile, ec);
      LogFmt(llWarning, "Inbox: message offered again by VECOZO (%s) is here already: %s removed", sOffer, sFile);
      Dropped.insert(sFile);
    }
  }
  std::erase_if(Files, [&](const std::string& s) { return Dropped.count(s) > 0; });
}

bool TDM::ImportInboxFile(const std::string& sFile, TZqVecozoReader& rd) {
  std::vector<TInboxFileDone> Done;
  bool bOk = false;
  TProduct ProductBefore = Product;
  try {
    TSqlTransaction Tx = StartTransaction();
    bOk = ImportInboxFileInto(sFile, rd, Done);
    Tx.Commit();
  } catch (...) {
    Product = std::move(ProductBefore);
    throw;
  }
  if (OnInboxBatchCommitted) OnInboxBatchCommitted();
  FinishInboxFiles(Done);
  return bOk;
}

namespace {

// What the user must know of the Outbox after a fetch: documents there were not delivered
// (VECOZO not in use or set up, or the delivery failed) and wait to be sent; documents whose
// delivery went out without VECOZO's answer may have arrived.
std::string OutboxWaitingText(TDM& Dm, IInboxHost& H) {
  TMaybeSentFiles Maybe;
  try {
    Maybe = Dm.MaybeSentOutboxFiles();
  } catch (const std::exception& E) {
    LogFmt(llWarning, "Outbox notice without the maybe-sent files: %s", std::string(E.what()));
  }
  int nWaiting = 0, nMaybe = 0;
  // The Outbox's files and what the database says waits: a restored administration's
  // Outbox is empty, its messages are written again when they are sent.
  std::set<std::string> Names;
  std::error_code ec;
  for (fs::directory_iterator it(H.OutboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    const std::string sName = it->path().filename().string();
    if (it->is_regular_file(ec2) && MatchesFileMask(sName, "*.xml")) Names.insert(sName);
  }
  try {
    for (std::string& sName : Dm.WaitingOutboxNames()) Names.insert(std::move(sName));
    TSqlStatement Q(Dm.dbLocal, "SELECT M.FUUID, C.FSTATE FROM CLAIM_FILE C, MSG_HDR M WHERE C.FKIND = ?1 AND "
                                "C.FSTATE IN (?2, ?3, ?4) AND M.FID = C.FMSG AND COALESCE(M.FUUID, '') <> ''");
    Q.BindInt(1, CLAIM_FILE_323);
    Q.BindInt(2, CLAIM_FILE_OWED);
    Q.BindInt(3, CLAIM_FILE_WRITTEN);
    Q.BindInt(4, CLAIM_FILE_SENDING);
    while (Q.Step()) {
      const std::string sId = "CID-{" + Q.ColumnText(0) + "}";
      if (std::none_of(Names.begin(), Names.end(), [&](const std::string& s) { return s.find(sId) != s.npos; }))
        ++(Q.ColumnInt(1) == CLAIM_FILE_SENDING ? nMaybe : nWaiting);
    }
  } catch (const std::exception& E) {
    LogFmt(llWarning, "Outbox notice without the stored waiting files: %s", std::string(E.what()));
  }
  for (const std::string& sName : Names) ++(Maybe.Holds(sName) ? nMaybe : nWaiting);
  std::string sText;
  if (nWaiting > 0) {
    const std::string sCount = nWaiting == 1 ? "1 bericht wacht" : Format("%d berichten wachten", nWaiting);
    sText = H.UseSoap() ? Format("Let op: %s in de Outbox, VECOZO heeft het niet aangenomen (controleer certificaat "
                                 "en verbinding in de instellingen).",
                                 sCount)
                        : Format("Let op: %s in de Outbox, VECOZO is niet ingesteld: lever het zelf aan of schakel "
                                 "VECOZO in bij de instellingen.",
                                 sCount);
  }
  if (nMaybe > 0) {
    const std::string sCount =
        nMaybe == 1 ? "1 bericht in de Outbox is" : Format("%d berichten in de Outbox zijn", nMaybe);
    if (!sText.empty()) sText += " ";
    sText += Format("Let op: %s verstuurd, maar het antwoord van VECOZO ontbreekt: mogelijk al ontvangen. Controleer "
                    "bij VECOZO of het is aangekomen, voordat u het opnieuw verstuurt.",
                    sCount);
  }
  return sText;
}

// The end text of a fetch, with the Outbox notice as a sentence of its own.
std::string WithOutboxText(std::string sText, const std::string& sOutbox) {
  if (sOutbox.empty()) return sText;
  if (!sText.empty() && sText.back() != '.') sText += '.';
  return sText + " " + sOutbox;
}

}  // namespace

bool TDM::ImportAllFiles() {
  ZqAssert(m_pInboxHost != nullptr, "ImportAllFiles without Inbox host");
  IInboxHost& H = *m_pInboxHost;
  H.ShowFeedback("Controleren op nieuwe berichten. Dit kan even duren...", "", 40, 1000);
  m_FetchNotices.clear();
  bool bMsgProcessed = false;
  bool bWorkbookImported = false;
  bool bHoursChanged = false;
  // What an earlier run committed but could not answer goes out before anything new.
  if (const int nOwed = DeliverOwedReplies(); nOwed > 0)
    LogFmt(llInfo, "%d eerder verschuldigde antwoorden verstuurd", nOwed);
  if (H.UseSoap() && (H.PullWMO() || H.PullJW())) {
    const int nCount = H.SoapPull(H.PullAutoConfirmReceive());
    if (nCount > 0) LogFmt(llInfo, "%d Berichten van Vecozo opgehaald", nCount);
  }
  // A fetch that stopped half-way left its temporary file, whose receipt was never confirmed:
  // it is no message.
  ZqRemoveStaleTempFiles(H.InboxDir());
  // What was received but not imported before this administration was restored, or before
  // its Inbox was lost, comes back as it was received.
  try {
    if (const int nPut = PutBackReceivedFiles(H.InboxDir()); nPut > 0)
      LogFmt(llInfo, "%d received files put back into the Inbox", nPut);
  } catch (const std::exception& E) {
    LogFmt(llError, "Received files not put back into the Inbox: %s", std::string(E.what()));
  }
  std::vector<std::string> Files;
  {
    std::error_code ec;
    for (fs::directory_iterator it(H.InboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
      if (!MatchesFileMask(it->path().filename().string(), "*.xml*")) continue;
      // The entry itself, not what a link points at: a link could hand us any file
      // the user may read, and a FIFO would block the run.
      std::error_code ec2;
      const fs::file_type Type = it->symlink_status(ec2).type();
      if (Type == fs::file_type::regular)
        Files.push_back(it->path().string());
      else if (Type != fs::file_type::directory)
        LogFmt(llWarning, "Inbox: not a regular file, skipped and left alone: %s", it->path().string());
    }
  }
  DropOfferedAgain(Files);
  // Files are committed in batches, each file in a savepoint of its own: a failing
  // file undoes only its own work. Until its batch is committed a file stays in
  // the Inbox, so after a crash or a failed commit the next run imports it again.
  TZqVecozoReader rd;
  std::vector<TInboxFileDone> Done;
  size_t nStored = 0;  // files of the batches committed so far
  for (size_t nNext = 0; nNext < Files.size();) {
    const size_t nEnd = std::min(Files.size(), nNext + kInboxBatchFiles);
    TProduct ProductBefore = Product;
    const size_t nNoticesBefore = m_FetchNotices.size();
    try {
      TSqlTransaction Tx = StartTransaction();
      for (; nNext < nEnd; ++nNext) {
        ImportInboxFileInto(Files[nNext], rd, Done);
        if (!dbLocal.InTransaction()) RaiseZq("De database heeft de lopende transactie afgebroken");
        if (OnInboxFileImported) OnInboxFileImported(nNext + 1);
      }
      Tx.Commit();
    } catch (const std::exception& e) {
      LogFmt(llError, "Inbox batch NOT stored, %d files stay in the Inbox: %s",
             static_cast<int>(Files.size() - nEnd + Done.size() + (nNext < nEnd ? nEnd - nNext : 0)), e.what());
      Done.clear();
      m_FetchNotices.resize(nNoticesBefore);
      Product = std::move(ProductBefore);
      // The batches committed before stay stored: the notice says so.
      const std::string sHead =
          nStored == 0 ? std::string("De ontvangen berichten konden niet in de database worden opgeslagen en blijven "
                                     "in de Inbox staan.")
                       : Format("%d ontvangen berichten zijn verwerkt en opgeslagen. De overige berichten konden niet "
                                "in de database worden opgeslagen en blijven in de Inbox staan.",
                                static_cast<int>(nStored));
      if (const auto* pSql = dynamic_cast<const ESqliteError*>(&e); pSql && pSql->IsStoreFaultText()) {
        LogFmt(llError, "Inbox batch: %s", pSql->Detail());
        H.Notices().ShowMessage(dkWarning,
                                sHead + "\r\r" + pSql->TextWith(nStored == 0 ? kSqlNothingChanged : ""));
      } else {
        const std::string sCause = StorageFaultCause(e);
        H.Notices().ShowMessage(
            dkWarning, sHead + (sCause.empty() ? std::string() : "\r\r" + sCause) + "\r\rDetail reden:\r" + e.what());
      }
      break;
    }
    nStored += Done.size();
    if (!Done.empty()) bMsgProcessed = true;
    if (OnInboxBatchCommitted) OnInboxBatchCommitted();
    FinishInboxFiles(Done);
  }
  if (m_pInboxWorkbooks) {
    try {
      m_pInboxWorkbooks->ImportCentralStationFiles(bWorkbookImported, bHoursChanged);
      m_pInboxWorkbooks->MextraImport(bHoursChanged);
      m_pInboxWorkbooks->ZorroImport(bHoursChanged);
    } catch (...) {
      // A failing import ends the run; what the earlier ones stored is shown all the same,
      // and the status line no longer shows the step the import stopped at.
      if (bMsgProcessed || bWorkbookImported) H.DoGrdPrMainFullReload();
      if (bHoursChanged) H.UrFilterChange();
      H.ShowFeedback("", "", 100, 1);
      // The messages of this run are stored: a fault of the database is no "nothing changed".
      if (bMsgProcessed) {
        try {
          throw;
        } catch (const ESqliteError& E) {
          if (!E.IsStoreFaultText()) throw;
          throw EZqError(E.TextWith("De ontvangen berichten zijn wel verwerkt en opgeslagen."), E.HelpContext());
        }
      }
      throw;
    }
  }
  if (bMsgProcessed || bWorkbookImported) H.DoGrdPrMainFullReload();
  if (bWorkbookImported) H.ShowFeedback("CS Export bestand is verwerkt!", "", 100, 0);
  const std::string sOutbox = OutboxWaitingText(*this, H);
  if (bMsgProcessed)
    H.ShowFeedback("Nieuwe berichten verwerken...",
                   WithOutboxText("Nieuwe berichten zijn verwerkt! Deze zijn te herkennen aan de gesloten envelop of "
                                  "het (+) symbool in het zorgtrajecten-scherm.",
                                  sOutbox),
                   100, 2000);
  if (!bMsgProcessed && !bWorkbookImported) {
    // Nothing new from VECOZO means nothing when nothing was asked of it.
    std::string sNone = "Geen nieuwe berichten beschikbaar";
    if (!H.UseSoap())
      sNone += " in de Inbox. VECOZO is niet ingesteld: er zijn geen berichten opgehaald";
    else if (!H.PullWMO() && !H.PullJW())
      sNone += " in de Inbox. Berichten ophalen bij VECOZO staat uit in de instellingen";
    H.ShowFeedback("Controleren op nieuwe berichten...", WithOutboxText(sNone, sOutbox), 100, 400);
  }
  if (!m_FetchNotices.empty()) {
    std::string sAll;
    for (const std::string& s : m_FetchNotices) sAll += (sAll.empty() ? "" : "\r\r") + s;
    m_FetchNotices.clear();
    H.Notices().ShowMessage(dkWarning, sAll);
  }
  if (bHoursChanged) H.UrFilterChange();
  return bMsgProcessed || bWorkbookImported;
}
