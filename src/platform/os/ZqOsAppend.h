#pragma once
// Files that grow line by line (the logs): appended to in place, never replaced.
#include <string>
#include <string_view>

// Appends sData to sPath in one write (O_APPEND; with bLock under an exclusive flock), making
// the file 0600 when it is not there yet. A file it makes gets its folder synced, so that its
// name survives a power cut. 0 or the errno value (ENOENT: the folder is missing).
int ZqAppendToFile(const std::string& sPath, std::string_view sData, bool bLock);

// Flushes what was appended to sPath to disk. 0 or the errno value.
int ZqSyncFile(const std::string& sPath);
