#pragma once
// File operations that must not leave half-written files behind, and the exclusive-open
// test. Errors are raised as EZqError with a Dutch text naming the file.
#include <string>
#include <string_view>

// Open modes as the program passes them: access 0 read, 1 write, 2 read and write,
// combined with a sharing mode (16 exclusive, 32 deny write, 48 deny read, 64 deny none).
constexpr int ZQ_FM_OPEN_READ = 0;
constexpr int ZQ_FM_OPEN_WRITE = 1;
constexpr int ZQ_FM_OPEN_READWRITE = 2;
constexpr int ZQ_FM_SHARE_EXCLUSIVE = 16;
constexpr int ZQ_FM_SHARE_DENYWRITE = 32;
constexpr int ZQ_FM_SHARE_DENYREAD = 48;
constexpr int ZQ_FM_SHARE_DENYNONE = 64;

// Opens an existing file in that mode and closes it again; true when it opened. The
// sharing modes take a non-blocking flock (exclusive, or shared for deny-write), never a
// POSIX record lock. Closing any descriptor of a file drops the record locks of the whole
// process on it (SQLite's own locks included), so a file this process has open already
// is not opened for the test: it is then not free for a sharing mode.
bool ZqTryOpenFile(const std::string& sPath, int nMode);

// Copies through a temporary file beside the destination, flushed to disk, that then
// takes the destination's name; the destination is never seen half-written. Without
// bOverwrite an existing destination is an error. Keeps the source's permission bits.
void ZqCopyFile(const std::string& sSource, const std::string& sDest, bool bOverwrite);

// Writes the whole content through a flushed temporary file that replaces sPath.
// An existing file keeps its permission bits; a new one gets nNewMode.
void ZqWriteFileAtomic(const std::string& sPath, std::string_view sContent, unsigned nNewMode = 0644);

// rename(2); 0 or the errno value.
int ZqRename(const std::string& sSource, const std::string& sDest);

// From now on new files are 0600 and new folders 0700 (umask 077), whatever the
// umask the process was started with.
void ZqUseOwnerOnlyUmask();
// Takes the group and other rights off sRoot and everything under it; links are
// neither followed nor changed. Answers how many files and folders were changed.
int ZqTightenTree(const std::string& sRoot);
// Takes the group and other rights off one file or folder (not through a link);
// true when it has none afterwards.
bool ZqTightenPath(const std::string& sPath);
