// What every start does after the ladder: the 317 close-out, the claim files
// without their claim, the product-code seed, the remembered product codes, the
// backup after an upgrade and the pruning of old logs and trash.
#include <algorithm>
#include <filesystem>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DbSchema.h"
#include "database/ProdCodes.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"

namespace {

constexpr const char* kUpdatingText = "Database bijwerken...";

// Upkeep is not worth ending the program for: on a workstation without the
// write right the guard's refusal skips the step and is logged.
template <class F>
void UnlessReadOnly(const char* pWhat, F&& Body) {
  try {
    Body();
  } catch (const EZqError& E) {
    if (!IsDbReadOnlyRefusal(E)) throw;
    LogFmt(llWarning, "%s skipped (no write right): %s", std::string(pWhat), std::string(E.what()));
  }
}

}  // namespace

void TDM::Close317Requests() {
  const int32_t nToday = static_cast<int32_t>(ZqToday());
  const int32_t nLimit = nToday - 90;
  // Each statement runs only when it has rows to change: a write starts a new
  // write block of the shared database, even one that changes nothing.
  const std::string sStale = FormatUS("FMSG IN (SELECT MH.FID FROM MSG_HDR MH, MSG_HDR_317 M3H WHERE MH.FMSG_TYPE = 317 "
                                      "AND MH.FDATUM < %d AND M3H.FMSG = MH.FID AND M3H.FSTATUS <= %d)",
                                      nLimit, 2);
  // Only lines still without an answer get one; earlier answers stay as they were.
  const std::string sOpenLines = FormatUS(
      "FDATUM_ANTW = 0 AND FMSG IN (SELECT MH.FID FROM MSG_HDR MH WHERE MH.FMSG_TYPE = 317 AND MH.FDATUM < %d)", nLimit);
  UnlessReadOnly("317 close-out", [&] {
    if (DbGetInt("SELECT COUNT(*) FROM MSG_HDR_317 WHERE " + sStale) > 0)
      DbExecSQL(FormatUS("UPDATE MSG_HDR_317 SET FSTATUS = %d WHERE ", 3) + sStale);
    if (DbGetInt("SELECT COUNT(*) FROM MSG_PROD_317_LINE WHERE " + sOpenLines) > 0)
      DbExecSQL(FormatUS("UPDATE MSG_PROD_317_LINE SET FANTWOORD = %d, FDATUM_ANTW = %d WHERE ", 1, nToday) +
                sOpenLines);
  });
}

// A withdrawal by a program older than the claim files leaves the CLAIM_FILE row of a claim
// it deleted; kept, the row would be written and delivered.
void TDM::RemoveClaimFilesWithoutClaim() {
  const char* pOrphans = "NOT EXISTS (SELECT 1 FROM MSG_HDR_303 M3 WHERE M3.FMSG = CLAIM_FILE.FMSG)";
  UnlessReadOnly("Claim file upkeep", [&] {
    const int32_t nOrphans = DbGetInt(std::string("SELECT COUNT(*) FROM CLAIM_FILE WHERE ") + pOrphans);
    if (nOrphans == 0) return;
    DbExecSQL(std::string("DELETE FROM CLAIM_FILE WHERE ") + pOrphans);
    LogFmt(llWarning, "%d claim file rows without their claim removed", nOrphans);
  });
  // A removed message has nothing left to send again.
  const char* pGone = "NOT EXISTS (SELECT 1 FROM MSG_HDR M WHERE M.FID = MSG_MAYBE_SENT.FMSG)";
  UnlessReadOnly("Maybe-sent upkeep", [&] {
    if (DbGetInt(std::string("SELECT COUNT(*) FROM MSG_MAYBE_SENT WHERE ") + pGone) == 0) return;
    DbExecSQL(std::string("DELETE FROM MSG_MAYBE_SENT WHERE ") + pGone);
  });
  // Nor a waiting file of a message (or of the message a reply answers) that was removed.
  const char* pFileGone = "NOT EXISTS (SELECT 1 FROM MSG_HDR M WHERE M.FID = OUTBOX_FILE.FMSG)";
  UnlessReadOnly("Waiting file upkeep", [&] {
    if (DbGetIntDef("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'OUTBOX_FILE'", 0) == 0) return;
    if (DbGetInt(std::string("SELECT COUNT(*) FROM OUTBOX_FILE WHERE ") + pFileGone) == 0) return;
    DbExecSQL(std::string("DELETE FROM OUTBOX_FILE WHERE ") + pFileGone);
  });
}

// Earlier saves of a group member could store active periods that overlap or share their
// start. They stay as stored, with the claim lines that refer to them: the claim lines count
// each hour in one period only (the earliest, then the longest), and a claimed line of the
// other period is credited by the next claim. Said once per start, so the office can see it.
void TDM::LogOverlappingActivePeriods() {
  TSqlStatement Q(dbLocal, "SELECT A.FPROD, A.FID, A.FSTART, A.FSTOP, B.FID, B.FSTART, B.FSTOP FROM "
                           "ACTIVE_PROD_PERIODS A, ACTIVE_PROD_PERIODS B WHERE B.FPROD = A.FPROD AND A.FID < B.FID "
                           "AND A.FSTART <= B.FSTOP AND B.FSTART <= A.FSTOP ORDER BY A.FPROD, A.FID, B.FID");
  while (Q.Step())
    LogFmt(llWarning,
           "Overlapping active periods of group %d: %d (%s - %s) and %d (%s - %s); each hour is claimed in one of "
           "them only",
           Q.ColumnInt(0), Q.ColumnInt(1), ZqDateToStr(Q.ColumnInt(2), dfDMY), ZqDateToStr(Q.ColumnInt(3), dfDMY),
           Q.ColumnInt(4), ZqDateToStr(Q.ColumnInt(5), dfDMY), ZqDateToStr(Q.ColumnInt(6), dfDMY));
}

void TDM::SeedProdCodesWhenEmpty() {
  if (DbGetInt("SELECT COUNT(*) FROM PRODCODES") != 0) return;
  UnlessReadOnly("Product-code seed", [&] {
    SeedProdCodesWmo(*this);
    SeedProdCodesJw(*this);
    SeedProdCodesWlz(*this);
  });
}

void TDM::CreateMissingIndexes() {
  // An index whose stored definition is not this program's (its columns changed) is made again.
  std::vector<const TDbIndexDef*> Missing, Changed;
  {
    TSqlStatement Q(dbLocal, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1");
    for (const TDbIndexDef& I : DbIndexDefs()) {
      Q.BindText(1, I.sName);
      if (!Q.Step())
        Missing.push_back(&I);
      else if (Q.ColumnText(0) != StoredIndexSql(I.sSql))
        Changed.push_back(&I);
      Q.Reset();
    }
  }
  if (Missing.empty() && Changed.empty()) return;
  UnlessReadOnly("Index upkeep", [&] {
    for (const TDbIndexDef* p : Changed) {
      LogFmt(llInfo, "Making index %s again: its definition changed", std::string(p->sName));
      MakeIndexShowingStart({"DROP INDEX IF EXISTS " + std::string(p->sName), p->sSql});
    }
    for (const TDbIndexDef* p : Missing) {
      LogFmt(llInfo, "Creating index %s", std::string(p->sName));
      MakeIndexShowingStart({p->sSql});
    }
  });
}

void TDM::MakeIndexShowingStart(const std::vector<std::string>& Sqls) {
  // Dropping or making an index over all hours is one call of seconds on a large administration.
  // It runs on a thread of its own, on this connection (the engine serialises its use), while
  // the start's window paints; nothing else uses the connection meanwhile. The bytes the engine
  // has read tell how far it is (it reads the table once, and its sort's spilled parts once
  // more), the seconds that it still works while it sorts.
  const int nFileMb = static_cast<int>(std::max<int64_t>(dbLocal.FileSize() >> 20, 1));
  int64_t nBase = -1;
  ZqRunAside(
      [&] {
        for (const std::string& s : Sqls) DbExecSQL(s);
        // The index's pages fill the cache: written out here, not by the next statement's spill.
        dbLocal.WriteOutChanges();
      },
      [&](int64_t nId, double rSeconds) {
        int64_t nRead = 0;
        if (const int64_t n = nId > 0 ? ZqThreadBytesRead(nId) : -1; n >= 0) {
          if (nBase < 0) nBase = n;
          nRead = n - nBase;
        }
        // The bar stays short of its end until the index is there.
        const int nMb = static_cast<int>(nRead >> 20);
        ShellServices().ShowStartStep(
            Format("%s (%d MB gelezen, %d s)", kUpdatingText, nMb, static_cast<int>(rSeconds)),
            std::min(nMb, nFileMb - 1), nFileMb);
      },
      50);
}

void TDM::KeepUrenProdSumWhenStale() {
  if (UrenProdSumIsKept(*this)) return;
  UnlessReadOnly("Realised volumes upkeep", [&] {
    Log(llInfo, "Filling the realised volumes per trajectory");
    // Seconds on a large administration, before the main window is there: the start's window
    // shows how far it is.
    KeepUrenProdSum([this](int64_t nDone, int64_t nTotal) {
      ShellServices().ShowStartStep(kUpdatingText, static_cast<int>(nDone * 1000 / std::max<int64_t>(nTotal, 1)),
                                    1000);
    });
  });
}

void TDM::KeepClaimRowFiguresWhenStale() {
  if (ClaimRowFiguresAreKept(*this)) return;
  UnlessReadOnly("Claim row figures upkeep", [&] {
    Log(llInfo, "Making the kept figures of the claim rows");
    KeepClaimRowFigures();
  });
}

void TDM::ApplyRememberedProdCodes() {
  struct TRow {
    int32_t nId, nFin;
    std::string sCode;
  };
  std::vector<TRow> Rows;
  {
    TSqlStatement Q(dbLocal, "SELECT FID, FFIN, FCODE_UNK_IMPORT FROM PRODUCTEN WHERE FCODE = '' AND "
                             "FCODE_UNK_IMPORT <> ''");
    while (Q.Step()) Rows.push_back({Q.ColumnInt(0), Q.ColumnInt(1), Q.ColumnText(2)});
  }
  for (const TRow& R : Rows) {
    const std::string sName =
        UpgradeHooks.ProdCodeNaam ? UpgradeHooks.ProdCodeNaam(R.nFin, R.sCode)
                                  : DbGetStrFmtDef("SELECT FNAME FROM PRODCODES WHERE FCODE = :P1", {R.sCode}, "");
    if (sName.empty()) continue;
    UnlessReadOnly("Remembered product code", [&] {
      DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FCODE = FCODE_UNK_IMPORT WHERE FID = %d", R.nId));
      LogFmt(llInfo, "AutoUpdated FCODE to '%s' for Product.ID %d", R.sCode, R.nId);
    });
  }
}

void TDM::PruneLogAndTrash() {
  TFileList List(LogDir(), LogDir());
  auto Prune = [&](const char* pMask, int nKeep, const char* pLogFmt) {
    List.Clear();
    List.ReadFromDisk(TFileListOptions{loInclFiles}, pMask, '\0');
    List.Sort();
    if (List.Count() <= nKeep) return;
    const int nOver = List.Count() - nKeep;
    LogFmt(pLogFmt, nOver);
    for (int i = 0; i < nOver; ++i) ForceDeleteFile(List.Entry(i, ptFullSource));
    // The names taken out stay out after a power cut.
    ZqSyncDir(List.SourceDir());
  };
  Prune("Tovenlark*.log", 50, "Removing oldest main log-files (%dx)");
  Prune("DBSync*.log", 10, "Removing oldest DBSync log-files (%dx)");
  List.SetSourceDir(TrashDir());
  Prune("*", 120, "Removing oldest Trash-files (%dx)");
}

// The start's backup 01 holds the file as it was before this upgrade.
void TDM::MakeUpgradeBackup(int32_t nOldVersion, int32_t nNewVersion) {
  // The copy of the file as it was before this start is the one to keep; it counts only once checked.
  CheckStartBackup();
  const std::string sSource = (std::filesystem::path(DbDir()) / "Tovenlark backup 01.bak").string();
  std::error_code ec;
  if (m_sDataDir.empty() || !std::filesystem::is_regular_file(sSource, ec)) {
    LogFmt(llWarning, "DB UPDATED v%d->v%d. Backup FAILED!", nOldVersion, nNewVersion);
    return;
  }
  const std::string sBase = (std::filesystem::path(DbDir()) / "Tovenlark").string();
  const std::string sDest =
      Format("%s %s LAST v%d DB.bak", sBase, ZqDateToStr(ZqToday(), dfYMD), nOldVersion);
  if (TryCopyOrMoveFile(sSource, sDest, TFileCopyOptions{coAllowOverwrite, coAllowCreateDir}, cmCopy))
    LogFmt(llInfo, "DB UPDATED v%d->v%d. Backup OK to '%s'", nOldVersion, nNewVersion, sDest);
  else
    LogFmt(llWarning, "DB UPDATED v%d->v%d. Backup FAILED to '%s'", nOldVersion, nNewVersion, sDest);
}

void TDM::UpdateDbForNewPgbMsg(int32_t nMsgID) {
  const TSqlParams P{"8001"};
  DbExecSQL(FormatUS("UPDATE MSG_CLIENT SET FRET = :P1 WHERE FMSG = %d", nMsgID), P);
  DbExecSQL(FormatUS("UPDATE MSG_PROD_303_LINE SET FRET = :P1, FDC_IS_OK = 1 WHERE FMSG = %d", nMsgID), P);
  DbExecSQL(FormatUS("UPDATE MSG_HDR SET FDATUM_REPLY = FDATUM, FRET = :P1 WHERE FID = %d", nMsgID), P);
  DbExecSQL(FormatUS("UPDATE MSG_HDR_303 SET FDC_TOEGEKEND = FDC_INGEDIEND, FDC_STATE = 5 WHERE FMSG = %d", nMsgID));
  DbExecSQL(FormatUS("UPDATE MSG_PROD SET FVW_STATE = 2 WHERE FMSG = %d", nMsgID));
}
