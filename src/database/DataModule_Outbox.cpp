// The Outbox as the database knows it: every file of an outgoing message (other than a
// claim, whose CLAIM_FILE row and stored lines give it back) is kept with its exact text
// until VECOZO accepts the message. A backup holds only the database, so an Outbox lost with
// the computer, or a file removed from it, is written again as it was when it is sent.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <system_error>

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

namespace fs = std::filesystem;

namespace {

std::string NameOf(const std::string& sFile) { return fs::path(sFile).filename().string(); }

// An Outbox file larger than any message we write is no message of ours.
constexpr std::uintmax_t kMaxAdoptedBytes = 64u << 20;

}  // namespace

void TDM::StoreOutboxFile(const std::string& sFile, const std::string& sText, const TOutboxMsg& M) {
  DbExecSQL("INSERT OR REPLACE INTO OUTBOX_FILE (FFILE, FMSG_TYPE, FMSG, FIDENT, FSTAD, FFIN, FUUID, FDATA) VALUES "
            "(:P1, :P2, :P3, :P4, :P5, :P6, :P7, :P8)",
            {NameOf(sFile), std::to_string(M.nMsgType), std::to_string(M.nMsg), M.sIdent, std::to_string(M.nStad),
             std::to_string(M.nFin), M.sUuid, sText});
}

void TDM::PlaceOutboxFile(const std::string& sFile, const std::string& sText, const TOutboxMsg& M) {
  // Stored first: a stop before the file is written leaves a message that is written again
  // at its next send, never one that reads as sent.
  StoreOutboxFile(sFile, sText, M);
  ZqWriteFileOwnerOnly(sFile, sText);
}

bool TDM::WaitingOutboxMsg(const std::string& sFile, TOutboxMsg& M) {
  TSqlStatement Q(dbLocal, "SELECT FMSG_TYPE, FMSG, FIDENT, FSTAD, FFIN, FUUID FROM OUTBOX_FILE WHERE FFILE = ?1");
  Q.BindText(1, NameOf(sFile));
  if (!Q.Step()) return false;
  M = TOutboxMsg{Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnText(2), Q.ColumnInt(3), Q.ColumnInt(4), Q.ColumnText(5)};
  return true;
}

bool TDM::OutboxFileWaits(const std::string& sFile) {
  return DbGetIntFmtDef("SELECT COUNT(*) FROM OUTBOX_FILE WHERE FFILE = :P1", {NameOf(sFile)}, 0) > 0;
}

bool TDM::WriteOutboxFileAgain(const std::string& sFile) {
  std::string sText;
  {
    TSqlStatement Q(dbLocal, "SELECT FDATA FROM OUTBOX_FILE WHERE FFILE = ?1");
    Q.BindText(1, NameOf(sFile));
    if (!Q.Step()) return false;
    sText = Q.ColumnText(0);
  }
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(sFile, ec))) return true;
  ZqWriteFileOwnerOnly(sFile, sText);
  LogFmt(llWarning, "Outbox file written again from the database: %s", sFile);
  return true;
}

std::vector<std::string> TDM::WaitingOutboxFiles(int32_t nMsgType, int32_t nMsg) {
  std::vector<std::string> v;
  TSqlStatement Q(dbLocal, "SELECT FFILE FROM OUTBOX_FILE WHERE FMSG_TYPE = ?1 AND FMSG = ?2 ORDER BY FFILE");
  Q.BindInt(1, nMsgType);
  Q.BindInt(2, nMsg);
  while (Q.Step()) v.push_back((fs::path(OutboxDir()) / Q.ColumnText(0)).string());
  return v;
}

std::vector<std::string> TDM::WaitingOutboxNames() {
  std::vector<std::string> v;
  TSqlStatement Q(dbLocal, "SELECT FFILE FROM OUTBOX_FILE ORDER BY FFILE");
  while (Q.Step()) v.push_back(Q.ColumnText(0));
  return v;
}

void TDM::DropOutboxFile(const std::string& sFile) {
  DbExecSQL("DELETE FROM OUTBOX_FILE WHERE FFILE = :P1", {NameOf(sFile)});
}

void TDM::OutboxFilesAccepted(int32_t nMsgType, const std::string& sIdent, const std::string& sFile) {
  if (!sFile.empty()) DropOutboxFile(sFile);
  // Any earlier copy of the same message (a resend wrote another file) has gone with it.
  if (!sIdent.empty())
    DbExecSQL("DELETE FROM OUTBOX_FILE WHERE FMSG_TYPE = :P1 AND FIDENT = :P2", {std::to_string(nMsgType), sIdent});
}

void TDM::AdoptOutboxFiles() {
  std::error_code ec;
  int nAdopted = 0;
  for (fs::directory_iterator it(OutboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->symlink_status(ec2).type() != fs::file_type::regular) continue;
    const std::string sName = it->path().filename().string();
    if (sName.size() < 5 || sName.compare(sName.size() - 4, 4, ".xml") != 0) continue;
    TOutboxMsg M;
    {
      TSqlStatement Q(dbLocal, "SELECT FREPLY_TYPE, FMSG, FIDENT, FSTAD, FFIN, FUUID FROM REPLY_OWED WHERE FFILE = ?1");
      Q.BindText(1, sName);
      if (Q.Step())
        M = TOutboxMsg{Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnText(2), Q.ColumnInt(3), Q.ColumnInt(4),
                       Q.ColumnText(5)};
    }
    if (M.nMsgType == 0) {
      // Our own messages carry their conversation id in the name ("... WMO315 ... CID-{id}"):
      // the message's FUUID, or its former one when it was resent since.
      const size_t nOpen = sName.rfind("CID-{");
      const size_t nClose = nOpen == std::string::npos ? std::string::npos : sName.find('}', nOpen);
      const size_t nSpace = sName.find(' ');
      if (nClose == std::string::npos || nSpace == std::string::npos) continue;
      std::string sGuid = sName.substr(nOpen + 5, nClose - nOpen - 5);
      if (sGuid.size() > 7 && sGuid.compare(sGuid.size() - 7, 7, "-RESENT") == 0) sGuid.resize(sGuid.size() - 7);
      TSqlStatement Q(dbLocal, "SELECT FID, FMSG_TYPE, FSTAD FROM MSG_HDR WHERE FUUID = ?1 AND FMSG_TYPE IN (305, 307, "
                               "315, 317) ORDER BY FID LIMIT 1");
      Q.BindText(1, sGuid);
      if (!Q.Step()) continue;
      M = TOutboxMsg{Q.ColumnInt(1), Q.ColumnInt(0), std::to_string(Q.ColumnInt(0)), Q.ColumnInt(2),
                     sName.compare(nSpace + 1, 2, "JW") == 0 ? 1 : 0, sGuid};
    }
    if (it->file_size(ec2) > kMaxAdoptedBytes || ec2) continue;
    std::ifstream In(it->path(), std::ios::binary);
    std::string sText((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (!In.good() && !In.eof()) continue;
    if (OutboxFileWaits(sName)) continue;
    StoreOutboxFile(sName, sText, M);
    ++nAdopted;
  }
  if (nAdopted > 0) LogFmt(llInfo, "%d waiting Outbox files kept in the database", nAdopted);
}

void TDM::KeepReceivedFile(const std::string& sFile, const std::string& sText) {
  DbExecSQL("INSERT OR REPLACE INTO INBOX_FILE (FFILE, FDATA) VALUES (:P1, :P2)", {NameOf(sFile), sText});
}

void TDM::ReceivedFileDone(const std::string& sFile) {
  DbExecSQL("DELETE FROM INBOX_FILE WHERE FFILE = :P1", {NameOf(sFile)});
}

int TDM::PutBackReceivedFiles(const std::string& sInboxDir) {
  std::vector<std::pair<std::string, std::string>> Files;
  {
    TSqlStatement Q(dbLocal, "SELECT FFILE, FDATA FROM INBOX_FILE ORDER BY FFILE");
    while (Q.Step()) Files.emplace_back(Q.ColumnText(0), Q.ColumnText(1));
  }
  int nPut = 0;
  for (const auto& [sName, sText] : Files) {
    // Names are ours ("<time> CID-{..} TID-{..}.xml"); one that is not is no Inbox file.
    if (sName.empty() || sName.find('/') != std::string::npos || sName == "." || sName == "..") continue;
    const std::string sFile = (fs::path(sInboxDir) / sName).string();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(sFile, ec))) continue;
    ZqWriteFileOwnerOnly(sFile, sText);
    LogFmt(llWarning, "Received file put back into the Inbox from the database: %s", sFile);
    ++nPut;
  }
  return nPut;
}
