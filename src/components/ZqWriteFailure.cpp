/*
 * Turns a failed write into a Dutch text for the user and a log line with the technical detail. An
 * error number is mapped to a cause, the cause to a text; SQLite store faults get theirs from
 * SqlStoreFaultText. ZqWriteAs wraps a write and rethrows its failure as an EZqError with that
 * text, while ZqWriteFailureTextOf takes an exception already caught and returns the text. Both
 * log before the text is made, because the general text refers the user to the log.
 */
#include "components/ZqWriteFailure.h"

#include <cerrno>
#include <filesystem>

#include "components/ZQLogUtils.h"
#include "components/ZqFormat.h"
#include "platform/base/ZqError.h"
#include "platform/sqlite/ZqSqlite.h"

namespace {

std::string FolderOf(const std::string& sFile) {
  const std::string s = std::filesystem::path(sFile).parent_path().string();
  // A bare name such as "a.txt" has no parent path, and then the current folder is meant.
  return s.empty() ? "." : s;
}

void LogFailure(const std::string& sFile, int nCode, std::string_view sDetail) {
  LogFmt(llWarning, "Writing %s failed (code %d): %s", sFile, nCode, std::string(sDetail));
}

}  // namespace

TZqWriteCause ZqWriteCauseOfErrno(int nErrno) {
  switch (nErrno) {
    case ENOSPC:
    case EDQUOT: return TZqWriteCause::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return TZqWriteCause::NoRights;
    case ENOENT:
    case ENOTDIR: return TZqWriteCause::FolderMissing;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return TZqWriteCause::InUse;
    default: return TZqWriteCause::Other;
  }
}

TZqWriteCause ZqWriteCauseOf(int nErrno, const std::string& sUserFile) {
  const TZqWriteCause Cause = ZqWriteCauseOfErrno(nErrno);
  if (Cause != TZqWriteCause::FolderMissing) return Cause;
  std::error_code ec;
  // ENOENT can mean that the file or its folder is gone, so the folder itself is looked up: if it
  // exists, the file is what went missing. With the error code form a failed lookup does not throw
  // but answers False, which leaves FolderMissing.
  return std::filesystem::is_directory(FolderOf(sUserFile), ec) ? TZqWriteCause::FileMissing
                                                                : TZqWriteCause::FolderMissing;
}

std::string ZqWriteFailureText(const std::string& sUserFile, TZqWriteCause Cause) {
  const std::string sFolder = FolderOf(sUserFile);
  switch (Cause) {
    case TZqWriteCause::DiskFull:
      return Format("'%s' kan niet opgeslagen worden: de schijf is vol.\r\rMaak ruimte vrij en probeer het opnieuw.",
                    sUserFile);
    case TZqWriteCause::NoRights:
      return Format("'%s' kan niet opgeslagen worden: u heeft geen schrijfrechten in de map '%s' (of de map is "
                    "alleen-lezen).\r\rVraag uw beheerder om schrijfrechten op deze map.",
                    sUserFile, sFolder);
    case TZqWriteCause::FolderMissing:
      return Format("'%s' kan niet opgeslagen worden: de map '%s' bestaat niet.", sUserFile, sFolder);
    case TZqWriteCause::FileMissing:
      return Format("'%s' kan niet opgeslagen worden: het bestand is tijdens het opslaan verdwenen, mogelijk "
                    "weggehaald door een ander programma.\r\rProbeer het opnieuw.",
                    sUserFile);
    case TZqWriteCause::InUse:
      return Format("'%s' kan niet opgeslagen worden: het bestand is in gebruik door een ander programma.\r\rSluit "
                    "het bestand af en probeer het opnieuw.",
                    sUserFile);
    case TZqWriteCause::DbFull: return SqlStoreFaultText(TSqlStoreFault::sfkFull, sUserFile);
    case TZqWriteCause::DbReadOnly: return SqlStoreFaultText(TSqlStoreFault::sfkReadOnly, sUserFile);
    // Leaves the switch for the general text below, which names no cause.
    case TZqWriteCause::Other: break;
  }
  return Format("'%s' kan niet opgeslagen worden door een onverwachte fout.\r\rDe oorzaak staat in het logbestand.",
                sUserFile);
}

void ZqRaiseWriteFailure(const std::string& sUserFile, int nErrno, std::string_view sDetail) {
  LogFailure(sUserFile, nErrno, sDetail);
  throw EZqError(ZqWriteFailureText(sUserFile, ZqWriteCauseOf(nErrno, sUserFile)));
}

void ZqWriteAs(const std::string& sUserFile, const std::function<void()>& Write) {
  try {
    // Only EZqWriteError is translated; other exceptions pass through unchanged. The text names
    // sUserFile, whatever path the write error itself carries.
    Write();
  } catch (const EZqWriteError& E) {
    ZqRaiseWriteFailure(sUserFile, E.Errno(), E.Detail());
  }
}

std::optional<std::string> ZqWriteFailureTextOf(const std::exception& E, const std::string& sDbFile) {
  // A write error brings its own path, so sDbFile matters only for the SQLite branch.
  if (const auto* pWrite = dynamic_cast<const EZqWriteError*>(&E)) {
    LogFailure(pWrite->Path(), pWrite->Errno(), pWrite->Detail());
    return ZqWriteFailureText(pWrite->Path(), ZqWriteCauseOf(pWrite->Errno(), pWrite->Path()));
  }
  if (const auto* pSql = dynamic_cast<const ESqliteError*>(&E)) {
    // A busy database is a warning of its own, not a failed write.
    const TSqlStoreFault Fault = pSql->StoreFault();
    // No value tells the caller that this is not a failed write with a text from here; nothing is
    // logged in that case.
    if (!pSql->IsStoreFaultText() || Fault == TSqlStoreFault::sfkBusy) return std::nullopt;
    LogFailure(sDbFile, pSql->ResultCode(), pSql->Detail());
    // An empty sDbFile gets a fixed name in the text, so that the sentence still has a subject.
    return SqlStoreFaultText(Fault, sDbFile.empty() ? std::string("Tovenlark") : sDbFile, kSqlNothingChanged,
                             pSql->DamageAdvice());
  }
  return std::nullopt;
}
