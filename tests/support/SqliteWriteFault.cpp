/*
 * Puts a layer between SQLite and its default VFS: a file opened here passes its calls on to the
 * real file stored behind it, while Read and Write first look at a fault code. The codes are
 * process-wide atomics set and cleared by the guard objects, so a fault reaches every connection
 * that uses the layer, on whatever thread. Guards of one kind do not nest: the end of an inner one
 * disarms the outer one as well.
 */
#include "support/SqliteWriteFault.h"

#include <atomic>
#include <mutex>

namespace {

// Our file, the real VFS's file right behind it.
struct TFaultFile {
  // Must stay the first member, since SQLite's sqlite3_file* is cast to TFaultFile*.
  sqlite3_file Base;
  sqlite3_file* pReal;
};

// Set by Install before g_Vfs is registered, so the functions below use it without a check.
sqlite3_vfs* g_pReal = nullptr;
sqlite3_vfs g_Vfs{};
std::atomic<int> g_nFault{0};
std::atomic<int> g_nRefused{0};
std::atomic<int> g_nReadFault{0};
std::atomic<bool> g_bReadRefused{false};

sqlite3_file* Real(sqlite3_file* p) { return reinterpret_cast<TFaultFile*>(p)->pReal; }
const sqlite3_io_methods& M(sqlite3_file* p) { return *Real(p)->pMethods; }

int Close(sqlite3_file* p) { return M(p).xClose(Real(p)); }
int Read(sqlite3_file* p, void* pBuf, int n, sqlite3_int64 nOff) {
  // The exchange takes the code and clears it in one step, so of two threads reading at once only
  // one fails.
  if (const int nCode = g_nReadFault.exchange(0)) {
    g_bReadRefused = true;
    return nCode;
  }
  return M(p).xRead(Real(p), pBuf, n, nOff);
}
int Write(sqlite3_file* p, const void* pBuf, int n, sqlite3_int64 nOff) {
  // The code stays armed here, so writes go on failing until the guard ends; a refused write never
  // reaches the real file.
  if (const int nCode = g_nFault.load()) {
    ++g_nRefused;
    return nCode;
  }
  return M(p).xWrite(Real(p), pBuf, n, nOff);
}
int Truncate(sqlite3_file* p, sqlite3_int64 n) { return M(p).xTruncate(Real(p), n); }
int Sync(sqlite3_file* p, int nFlags) { return M(p).xSync(Real(p), nFlags); }
int FileSize(sqlite3_file* p, sqlite3_int64* pSize) { return M(p).xFileSize(Real(p), pSize); }
int Lock(sqlite3_file* p, int n) { return M(p).xLock(Real(p), n); }
int Unlock(sqlite3_file* p, int n) { return M(p).xUnlock(Real(p), n); }
int CheckReservedLock(sqlite3_file* p, int* pOut) { return M(p).xCheckReservedLock(Real(p), pOut); }
int FileControl(sqlite3_file* p, int nOp, void* pArg) { return M(p).xFileControl(Real(p), nOp, pArg); }
int SectorSize(sqlite3_file* p) { return M(p).xSectorSize(Real(p)); }
int DeviceCharacteristics(sqlite3_file* p) { return M(p).xDeviceCharacteristics(Real(p)); }
int ShmMap(sqlite3_file* p, int n, int nSize, int bExtend, void volatile** pp) {
  // kMethods claims version 3 for every file, so SQLite may call this even when the real file's
  // methods are older and have no such entry.
  return M(p).iVersion >= 2 ? M(p).xShmMap(Real(p), n, nSize, bExtend, pp) : SQLITE_IOERR;
}
int ShmLock(sqlite3_file* p, int nOff, int n, int nFlags) {
  return M(p).iVersion >= 2 ? M(p).xShmLock(Real(p), nOff, n, nFlags) : SQLITE_IOERR;
}
void ShmBarrier(sqlite3_file* p) {
  if (M(p).iVersion >= 2) M(p).xShmBarrier(Real(p));
}
int ShmUnmap(sqlite3_file* p, int bDelete) {
  return M(p).iVersion >= 2 ? M(p).xShmUnmap(Real(p), bDelete) : SQLITE_OK;
}
int Fetch(sqlite3_file* p, sqlite3_int64 nOff, int n, void** pp) {
  // A null page with SQLITE_OK tells SQLite that nothing is mapped, and it reads through xRead
  // instead.
  if (M(p).iVersion >= 3) return M(p).xFetch(Real(p), nOff, n, pp);
  *pp = nullptr;
  return SQLITE_OK;
}
int Unfetch(sqlite3_file* p, sqlite3_int64 nOff, void* pPage) {
  return M(p).iVersion >= 3 ? M(p).xUnfetch(Real(p), nOff, pPage) : SQLITE_OK;
}

// Filled by position, so the order must be that of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {3,        Close,        Read,       Write,      Truncate,
                                     Sync,     FileSize,     Lock,       Unlock,     CheckReservedLock,
                                     FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock,
                                     ShmBarrier, ShmUnmap,   Fetch,      Unfetch};

int Open(sqlite3_vfs*, const char* zName, sqlite3_file* pFile, int nFlags, int* pOutFlags) {
  auto* f = reinterpret_cast<TFaultFile*>(pFile);
  // The real file's room starts right behind TFaultFile, in the extra bytes that szOsFile asks
  // for.
  f->pReal = reinterpret_cast<sqlite3_file*>(f + 1);
  const int rc = g_pReal->xOpen(g_pReal, zName, f->pReal, nFlags, pOutFlags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open. Null is therefore
  // passed on as null, or Close would go through a null method table.
  pFile->pMethods = f->pReal->pMethods ? &kMethods : nullptr;
  return rc;
}
// The calls hand on g_pReal and not the VFS they were given, because the real one may need its own
// pAppData, which is null in g_Vfs.
int Delete(sqlite3_vfs*, const char* z, int bSync) { return g_pReal->xDelete(g_pReal, z, bSync); }
int Access(sqlite3_vfs*, const char* z, int nFlags, int* pOut) { return g_pReal->xAccess(g_pReal, z, nFlags, pOut); }
int FullPathname(sqlite3_vfs*, const char* z, int n, char* pOut) {
  return g_pReal->xFullPathname(g_pReal, z, n, pOut);
}
void* DlOpen(sqlite3_vfs*, const char* z) { return g_pReal->xDlOpen(g_pReal, z); }
void DlError(sqlite3_vfs*, int n, char* z) { g_pReal->xDlError(g_pReal, n, z); }
void (*DlSym(sqlite3_vfs*, void* p, const char* z))(void) { return g_pReal->xDlSym(g_pReal, p, z); }
void DlClose(sqlite3_vfs*, void* p) { g_pReal->xDlClose(g_pReal, p); }
int Randomness(sqlite3_vfs*, int n, char* z) { return g_pReal->xRandomness(g_pReal, n, z); }
int Sleep(sqlite3_vfs*, int n) { return g_pReal->xSleep(g_pReal, n); }
int CurrentTime(sqlite3_vfs*, double* p) { return g_pReal->xCurrentTime(g_pReal, p); }
int GetLastError(sqlite3_vfs*, int n, char* z) { return g_pReal->xGetLastError(g_pReal, n, z); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* p) { return g_pReal->xCurrentTimeInt64(g_pReal, p); }
int SetSystemCall(sqlite3_vfs*, const char* z, sqlite3_syscall_ptr p) {
  return g_pReal->xSetSystemCall(g_pReal, z, p);
}
sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs*, const char* z) { return g_pReal->xGetSystemCall(g_pReal, z); }
const char* NextSystemCall(sqlite3_vfs*, const char* z) { return g_pReal->xNextSystemCall(g_pReal, z); }

}  // namespace

void TSqliteWriteFault::Install() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    // Must come before the registration below: afterwards the default would be this layer, and it
    // would call itself.
    g_pReal = sqlite3_vfs_find(nullptr);
    g_Vfs = *g_pReal;
    // SQLite allocates this many bytes for each file; with a 16-byte TFaultFile and a real size of
    // 120 it is 136.
    g_Vfs.szOsFile = static_cast<int>(sizeof(TFaultFile)) + g_pReal->szOsFile;
    g_Vfs.zName = "tvl-write-fault";
    g_Vfs.pNext = nullptr;
    g_Vfs.pAppData = nullptr;
    g_Vfs.xOpen = Open;
    g_Vfs.xDelete = Delete;
    g_Vfs.xAccess = Access;
    g_Vfs.xFullPathname = FullPathname;
    g_Vfs.xDlOpen = DlOpen;
    g_Vfs.xDlError = DlError;
    g_Vfs.xDlSym = DlSym;
    g_Vfs.xDlClose = DlClose;
    g_Vfs.xRandomness = Randomness;
    g_Vfs.xSleep = Sleep;
    g_Vfs.xCurrentTime = CurrentTime;
    g_Vfs.xGetLastError = GetLastError;
    // These entries exist only from the versions tested; the copied iVersion keeps SQLite from
    // expecting more than the real VFS has.
    if (g_pReal->iVersion >= 2) g_Vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    if (g_pReal->iVersion >= 3) {
      g_Vfs.xSetSystemCall = SetSystemCall;
      g_Vfs.xGetSystemCall = GetSystemCall;
      g_Vfs.xNextSystemCall = NextSystemCall;
    }
    sqlite3_vfs_register(&g_Vfs, 1);
  });
}

TSqliteWriteFault::TSqliteWriteFault(int nCode) {
  Install();
  // Reset before arming, so the count covers this guard's time only; it can still be read after
  // the guard has ended.
  g_nRefused = 0;
  g_nFault = nCode;
}

TSqliteWriteFault::~TSqliteWriteFault() { g_nFault = 0; }

int TSqliteWriteFault::Refused() { return g_nRefused.load(); }

TSqliteReadFault::TSqliteReadFault(int nCode) {
  TSqliteWriteFault::Install();
  g_bReadRefused = false;
  g_nReadFault = nCode;
}

// Clears a fault that no read has taken, which would otherwise hit a later, unrelated read.
TSqliteReadFault::~TSqliteReadFault() { g_nReadFault = 0; }

bool TSqliteReadFault::Refused() { return g_bReadRefused.load(); }
