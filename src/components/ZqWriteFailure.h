#pragma once
// What the user reads when a file or the database cannot be written: one Dutch text per
// cause, naming the file the user asked for. The system's or library's own words go to
// the log only.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class TZqWriteCause : uint8_t { DiskFull, NoRights, FolderMissing, FileMissing, InUse, DbFull, DbReadOnly, Other };

TZqWriteCause ZqWriteCauseOfErrno(int nErrno);
// The same for a failure on sUserFile: a missing name is the folder only when the folder
// is really gone; otherwise the file went (another program may have taken it).
TZqWriteCause ZqWriteCauseOf(int nErrno, const std::string& sUserFile);

// The Dutch text for sUserFile (a full path; its folder is named where the folder is at fault).
std::string ZqWriteFailureText(const std::string& sUserFile, TZqWriteCause Cause);

// Logs sDetail and the code, then raises EZqError with the text of nErrno's cause.
[[noreturn]] void ZqRaiseWriteFailure(const std::string& sUserFile, int nErrno, std::string_view sDetail = {});

// Runs Write; a write failure of the platform inside it is raised again as the Dutch text
// naming sUserFile, whatever (temporary) path the writer used.
void ZqWriteAs(const std::string& sUserFile, const std::function<void()>& Write);

// The Dutch text of an exception that is a write failure (a file, or the database full,
// read-only, unreadable or damaged), logged with its own words; nullopt for any other
// exception (a busy database among them). sDbFile names the database.
std::optional<std::string> ZqWriteFailureTextOf(const std::exception& E, const std::string& sDbFile);
