#pragma once
// The data module: the one road to the administration database.
// The unit is split by concern:
//   DataModule.cpp          construction, connection, write guard
//   DataModule_Sql.cpp      the SQL helper family
//   DataModule_Schema.cpp   creating a new database with its tables and seeds
//   DataModule_KeyGen.cpp   key generator and number series
// Start-up and shutdown, the upgrade, periods, tariffs and the other parts of
// the module join as further DataModule_*.cpp files with their own section below.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "components/ZQUtils.h"
#include "database/DataModule_Texts.h"
#include "database/DbSecrets.h"
#include "database/DmShellServices.h"
#include "database/DmUsers.h"
#include "database/DbWriteGuard.h"
#include "database/ZorgClasses_Product.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/sqlite/ZqSqlite.h"

// How a multi-column getter treats an incomplete result (ordinals are fixed).
enum TAllowedSqlRet : uint8_t {
  assCompleteOnly = 0,
  assAllowNullFields = 1,
  assAllowNullFieldsAndNoRecords = 2,
};

// String parameters, bound by position as text.
using TSqlParams = std::vector<std::string>;

// One line of a list read with DbGetList, with its optional integer (the object slot).
struct TDbListItem {
  std::string sText;
  bool bHasObject = false;
  int32_t nObject = 0;
};
using TDbList = std::vector<TDbListItem>;

// Name of the database file in the DB directory.
inline constexpr const char* DB_FILE_NAME = "Tovenlark.sdb";
// Schema version of a new database, and the newest this program knows: a database of a
// newer version is refused before anything is written.
inline constexpr int32_t DB_VERSION_NEW = 71;
// The refusal of a database of schema version nVersion, newer than this program knows.
std::string DbNewerVersionText(int32_t nVersion, const std::string& sDbFile);
// The write guard's refusal text.
inline constexpr const char* DB_READ_ONLY_MSG = "U heeft momenteel alleen leesrechten. Deze actie is niet toegestaan.";
// True for the write guard's refusal on a workstation without the write right.
inline bool IsDbReadOnlyRefusal(const EZqError& E) {
  return E.HelpContext() == HC_INFORMATION && std::string(E.what()) == DB_READ_ONLY_MSG;
}

// The Outbox files whose last delivery went out whole without a usable answer from
// VECOZO, or whose sending stopped before VECOZO's answer was stored (a claim being sent):
// VECOZO may have them.
// An outgoing message's file as VECOZO gets it: the message's type and id (for a reply the
// message it answers), and what it is delivered under.
struct TOutboxMsg {
  int32_t nMsgType = 0, nMsg = 0;
  std::string sIdent;
  int32_t nStad = 0, nFin = 0;
  std::string sUuid;
};

struct TMaybeSentFiles {
  std::set<std::string> Names;
  std::vector<std::string> ClaimGuids;
  bool Holds(const std::string& sFileName) const;
};

// What the user reads of a message whose delivery's answer was lost (the reason given).
std::string MaybeReceivedText(const std::string& sReason);

struct TKeyOwner;

class TDM {
 public:
  TDM();
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // ---- Connection -------------------------------------------------------
  // The one connection to the administration database.
  TSqlConnection dbLocal;
  // Opens an existing database file with the page key of the secrets.
  void OpenDatabase(const std::string& sDbFile, const TDbSecrets& Secrets,
                    TSqlLockingMode LockingMode = TSqlLockingMode::slmExclusive);
  void CloseDatabase() noexcept;

  // ---- Write guard (the sync thread plugs in here) ------------------------
  // Not owned; nullptr restores the guard that lets every write pass.
  void SetWriteGuard(IDbWriteGuard* pGuard) noexcept;
  IDbWriteGuard& WriteGuard() noexcept { return *m_pWriteGuard; }

  // ---- SQL helper family (DataModule_Sql.cpp) -----------------------------
  // Executor: passes the write guard first, for every statement.
  int32_t DbExecSQL(const std::string& sSql);
  int32_t DbExecSQL(const std::string& sSql, const TSqlParams& Params);
  // A transaction whose BEGIN, COMMIT and ROLLBACK go through DbExecSQL;
  // it rolls back unless committed.
  TSqlTransaction StartTransaction();
  // The same, holding the database's write lock from BEGIN on (BEGIN IMMEDIATE): another
  // workstation cannot change what is read inside until it commits.
  TSqlTransaction StartWriteTransaction();
  // A savepoint when a transaction is open (Commit releases it, Rollback undoes
  // only its own work), else a transaction of its own.
  TSqlTransaction StartNestedTransaction(const std::string& sSavepoint);

  int32_t DbGetInt(const std::string& sSql);
  int32_t DbGetIntDef(const std::string& sSql, int32_t nDefault);
  double DbGetFloat(const std::string& sSql);
  double DbGetFloatDef(const std::string& sSql, double rDefault);
  std::string DbGetStr(const std::string& sSql);
  std::string DbGetStrDef(const std::string& sSql, const std::string& sDef);
  int32_t DbGetIntFmt(const std::string& sSql, const TSqlParams& Params);
  int32_t DbGetIntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t nDefault);
  std::string DbGetStrFmt(const std::string& sSql, const TSqlParams& Params);
  std::string DbGetStrFmtDef(const std::string& sSql, const TSqlParams& Params, const std::string& sDefault);

  bool DbGet2IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, TAllowedSqlRet AllowedSqlRet,
                    int32_t nDef1, int32_t nDef2);
  bool DbGet2IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                       TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2);
  bool DbGet3IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3,
                    TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2, int32_t nDef3);
  bool DbGet3IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                       int32_t& nOut3, TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2, int32_t nDef3);
  bool DbGet4IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                    TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2, int32_t nDef3, int32_t nDef4);
  bool DbGet4IntFmtDef(const std::string& sSql, const TSqlParams& Params, int32_t& nOut1, int32_t& nOut2,
                       int32_t& nOut3, int32_t& nOut4, TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2,
                       int32_t nDef3, int32_t nDef4);
  bool DbGet5IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                    int32_t& nOut5, TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2, int32_t nDef3,
                    int32_t nDef4, int32_t nDef5);
  bool DbGet6IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                    int32_t& nOut5, int32_t& nOut6, TAllowedSqlRet AllowedSqlRet, int32_t nDef1, int32_t nDef2,
                    int32_t nDef3, int32_t nDef4, int32_t nDef5, int32_t nDef6);
  bool DbGet7IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                    int32_t& nOut5, int32_t& nOut6, int32_t& nOut7, TAllowedSqlRet AllowedSqlRet, int32_t nDef1,
                    int32_t nDef2, int32_t nDef3, int32_t nDef4, int32_t nDef5, int32_t nDef6, int32_t nDef7);
  bool DbGet8IntDef(const std::string& sSql, int32_t& nOut1, int32_t& nOut2, int32_t& nOut3, int32_t& nOut4,
                    int32_t& nOut5, int32_t& nOut6, int32_t& nOut7, int32_t& nOut8, TAllowedSqlRet AllowedSqlRet,
                    int32_t nDef1, int32_t nDef2, int32_t nDef3, int32_t nDef4, int32_t nDef5, int32_t nDef6,
                    int32_t nDef7, int32_t nDef8);

  bool DbGet2StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, TAllowedSqlRet AllowedSqlRet,
                    const std::string& sDef1, const std::string& sDef2);
  bool DbGet3StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, const std::string& sDef2,
                    const std::string& sDef3);
  bool DbGet4StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    std::string& sOut4, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                    const std::string& sDef2, const std::string& sDef3, const std::string& sDef4);
  bool DbGet5StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    std::string& sOut4, std::string& sOut5, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                    const std::string& sDef2, const std::string& sDef3, const std::string& sDef4,
                    const std::string& sDef5);
  bool DbGet6StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    std::string& sOut4, std::string& sOut5, std::string& sOut6, TAllowedSqlRet AllowedSqlRet,
                    const std::string& sDef1, const std::string& sDef2, const std::string& sDef3,
                    const std::string& sDef4, const std::string& sDef5, const std::string& sDef6);
  bool DbGet7StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    std::string& sOut4, std::string& sOut5, std::string& sOut6, std::string& sOut7,
                    TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, const std::string& sDef2,
                    const std::string& sDef3, const std::string& sDef4, const std::string& sDef5,
                    const std::string& sDef6, const std::string& sDef7);
  bool DbGet8StrDef(const std::string& sSql, std::string& sOut1, std::string& sOut2, std::string& sOut3,
                    std::string& sOut4, std::string& sOut5, std::string& sOut6, std::string& sOut7,
                    std::string& sOut8, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                    const std::string& sDef2, const std::string& sDef3, const std::string& sDef4,
                    const std::string& sDef5, const std::string& sDef6, const std::string& sDef7,
                    const std::string& sDef8);

  bool DbGet1Str1IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1,
                        TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, int32_t nDefInt1);
  bool DbGet1Str2IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1, int32_t& nIntOut2,
                        TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, int32_t nDefInt1, int32_t nDefInt2);
  bool DbGet1Str3IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1, int32_t& nIntOut2,
                        int32_t& nIntOut3, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, int32_t nDefInt1,
                        int32_t nDefInt2, int32_t nDefInt3);
  bool DbGet1Str4IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1, int32_t& nIntOut2,
                        int32_t& nIntOut3, int32_t& nIntOut4, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                        int32_t nDefInt1, int32_t nDefInt2, int32_t nDefInt3, int32_t nDefInt4);
  bool DbGet1Str5IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1, int32_t& nIntOut2,
                        int32_t& nIntOut3, int32_t& nIntOut4, int32_t& nIntOut5, TAllowedSqlRet AllowedSqlRet,
                        const std::string& sDef1, int32_t nDefInt1, int32_t nDefInt2, int32_t nDefInt3,
                        int32_t nDefInt4, int32_t nDefInt5);
  bool DbGet1Str6IntDef(const std::string& sSql, std::string& sStrOut1, int32_t& nIntOut1, int32_t& nIntOut2,
                        int32_t& nIntOut3, int32_t& nIntOut4, int32_t& nIntOut5, int32_t& nIntOut6,
                        TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, int32_t nDefInt1, int32_t nDefInt2,
                        int32_t nDefInt3, int32_t nDefInt4, int32_t nDefInt5, int32_t nDefInt6);
  bool DbGet2Str2IntDef(const std::string& sSql, std::string& sStrOut1, std::string& sStrOut2, int32_t& nIntOut1,
                        int32_t& nIntOut2, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                        const std::string& sDef2, int32_t nDefInt1, int32_t nDefInt2);
  bool DbGet3Str2IntDef(const std::string& sSql, std::string& sStrOut1, std::string& sStrOut2,
                        std::string& sStrOut3, int32_t& nIntOut1, int32_t& nIntOut2, TAllowedSqlRet AllowedSqlRet,
                        const std::string& sDef1, const std::string& sDef2, const std::string& sDef3,
                        int32_t nDefInt1, int32_t nDefInt2);
  bool DbGet3Str3IntDef(const std::string& sSql, std::string& sStrOut1, std::string& sStrOut2,
                        std::string& sStrOut3, int32_t& nIntOut1, int32_t& nIntOut2, int32_t& nIntOut3,
                        TAllowedSqlRet AllowedSqlRet, const std::string& sDef1, const std::string& sDef2,
                        const std::string& sDef3, int32_t nDefInt1, int32_t nDefInt2, int32_t nDefInt3);
  bool DbGet6Str1IntDef(const std::string& sSql, std::string& sStrOut1, std::string& sStrOut2,
                        std::string& sStrOut3, std::string& sStrOut4, std::string& sStrOut5, std::string& sStrOut6,
                        int32_t& nIntOut1, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                        const std::string& sDef2, const std::string& sDef3, const std::string& sDef4,
                        const std::string& sDef5, const std::string& sDef6, int32_t nDefInt1);
  bool DbGet6Str2IntDef(const std::string& sSql, std::string& sStrOut1, std::string& sStrOut2,
                        std::string& sStrOut3, std::string& sStrOut4, std::string& sStrOut5, std::string& sStrOut6,
                        int32_t& nIntOut1, int32_t& nIntOut2, TAllowedSqlRet AllowedSqlRet, const std::string& sDef1,
                        const std::string& sDef2, const std::string& sDef3, const std::string& sDef4,
                        const std::string& sDef5, const std::string& sDef6, int32_t nDefInt1, int32_t nDefInt2);

  int32_t DbGetSeparatedStrings(const std::string& sSql, std::string& sSepareatedValues, const std::string& sSepChar,
                                TSepType SepType);
  void DbAssertConsecutiveRangeFromFirst(const std::string& sSql, int32_t nMustBeFirst, int32_t nLastAllowed);
  int32_t DbGetList(const std::string& sSql, TDbList& slDest, bool bClearListFirst);
  int32_t DbGetNameValueList(const std::string& sSql, std::vector<std::string>& slDest, bool bClearListFirst,
                             const std::string& sNameValueSep);

  // ---- Schema (DataModule_Schema.cpp) --------------------------------------
  // Writes a complete new database (tables and seeds) to sDbFile, which must
  // not exist: it is built in a temporary file beside it and renamed only when
  // complete, so a failure never leaves a half database behind. The file is
  // left closed.
  void CreateNewDatabaseFile(const std::string& sDbFile, const TDbSecrets& Secrets);
  // Creates the tables and seeds on the open connection, in one transaction.
  void CreateSchemaAndSeeds();

  // ---- Key generator and number series (DataModule_KeyGen.cpp) -------------
  int32_t KeyGen(int32_t nGenCode);
  std::string GetNextInvoiceNumberStr();
  std::string GetNextDeclarationNumberStr();
  bool IsNextInvoiceNumberFree(int32_t nCheckThisNumberOrUseFromDBWhenZero);
  bool IsNextDeclarationNumberFree(int32_t nCheckThisYearNbrOrUseFromDBWhenZero);
  int32_t GetNextDebiteurNr();

  // ---- Inbox processing and message imports (src/exchange/DataModule_Inbox*.cpp) ----
  // Not owned; the Inbox processing needs a host, the workbook imports are optional.
  void SetInboxHost(class IInboxHost* pHost, class IInboxWorkbookImports* pWorkbooks = nullptr) noexcept;
  bool ImportAllFiles();
  // One Inbox file in one transaction; False when it was set aside in the Trash.
  bool ImportInboxFile(const std::string& sFile, class TZqVecozoReader& rd);
  void DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete);
  // Into OutboxArchiveDir under the archive name: a file of the Outbox that never goes.
  void ArchiveOutboxFile(const std::string& sFile);
  // psTrashName: the name the file has in the Trash, when moved.
  bool MoveToTrashDir(const std::string& sFile, std::string* psTrashName = nullptr);
  void StoreReceivedXmlInDB(int32_t nMsgID, const TZqVecozoReader& rd);
  bool IsXmlStoredInDB(int32_t nMsgID);
  void ImportBericht301AndReply302(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht304(TZqVecozoReader& rd, int nFin, bool bIsInvoice, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht306(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht308(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht316(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht318(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht319AndReply320(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportBericht325(TZqVecozoReader& rd, int nFin, bool& bIsNewMsg, int32_t& nOutMsgID);
  // An automatic reply (302, 320) that an import owes. It is stored in the import's
  // own savepoint, so it lives exactly as long as the rows it answers, and it is
  // delivered after the commit; a crash in between leaves it owed, not lost.
  struct TOwedReply {
    int32_t nMsgID = 0;  // the received message answered
    int nReplyType = 0;  // 302 or 320
    int nFin = 0;
    int32_t nOrgDate = 0;
    int nStad = 0;
    std::string sOntvanger, sIdent, sConvID, sTraceID;
    int32_t nRef = 0;  // 320: the request answered
    int nVzAntw = 0;   // 320: the answer given
    std::string sFileName, sUuid;
    int nState = 0;  // 1: written and handed to the sender at least once
  };
  // Stores the reply an import owes, inside the open transaction.
  void OweReply(TOwedReply R);
  // Delivers every reply still owed, oldest first; the number delivered.
  int DeliverOwedReplies();
  bool ExportBericht302(const TOwedReply& R);
  bool ExportBericht320(const TOwedReply& R);
  // Test seam: called right after each Inbox batch is committed, before its replies
  // are written and its files archived.
  std::function<void()> OnInboxBatchCommitted;
  // Test seam: called after each file an Inbox run has imported into its open batch,
  // with the number of files of this run done so far.
  std::function<void(size_t)> OnInboxFileImported;
  // Test seam: called at a start between the lock file's open and its lock.
  std::function<void()> OnDbLockFileOpened;

 private:
  void ImportRetour(TZqVecozoReader& rd, int nFin, int nRetourType, bool& bIsNewMsg, int32_t& nOutMsgID);
  void ImportClaimAnswer(TZqVecozoReader& rd, int nFin, bool b304, bool& bIsNewMsg, int32_t& nOutMsgID);
  void LinkFoutbericht(TZqVecozoReader& rd);
  // A file whose import is stored but not yet committed: its reply and its move
  // into the Archive wait for the commit.
  struct TInboxFileDone {
    std::string sFile, sMsgType;
    bool bDelete = false;
  };
  bool ImportInboxFileInto(const std::string& sFile, TZqVecozoReader& rd, std::vector<TInboxFileDone>& Done);
  void FinishInboxFiles(std::vector<TInboxFileDone>& Done);
  // Takes out of Files (and of the Inbox and INBOX_FILE) what VECOZO offered again, under a new
  // name, while the same message lies in the Inbox or its archive already.
  void DropOfferedAgain(std::vector<std::string>& Files);
  IInboxHost* m_pInboxHost = nullptr;
  IInboxWorkbookImports* m_pInboxWorkbooks = nullptr;
  // Notices of the running fetch for the user (a 301 for another provider, an unknown
  // product code), shown together when the fetch ends.
  std::vector<std::string> m_FetchNotices;
  bool DeliverOwedReply(const TOwedReply& R);

 public:

  // ==== Periods, tariffs, trajectory lookups and download progress ===
  // (DataModule_Periods.cpp, DataModule_Tariffs.cpp, DataModule_Progress.cpp)
  int32_t PeriodID_ofDate(bool bIsMonthPeriod, int32_t nDate);
  int32_t PeriodFirstDate_ofID(bool bIsMonthPeriod, int32_t nID);
  int32_t PeriodLastDate_ofID(bool bIsMonthPeriod, int32_t nID);
  void PeriodFirstLastDate_ofID(bool bIsMonthPeriod, int32_t nID, int32_t& nFirstDate, int32_t& nLastDate);
  void PeriodFirstLastDate_ofLastFinishedPeriod(bool bIsMonthPeriod, int32_t& nFirstDate, int32_t& nLastDate);
  std::string PeriodDisplayname_ofID(bool bIsMonthPeriod, int32_t nID);
  // The same name from the period's first and last day as PERIODS holds them (no query).
  static std::string PeriodDisplayname_ofDates(bool bIsMonthPeriod, int32_t nFirstDate, int32_t nLastDate);
  TDeclareType UseDeclareType(int32_t nDebiteur, int32_t nFin, bool bIsPgb, int32_t nPeriodID, bool bIsMonth);
  bool GetActivePeriodSlice(int32_t nActivePeriodID, int32_t nPeriodID, bool bPeriodIsMonth, int32_t& nStartOut,
                            int32_t& nStopOut, bool bIsCreditSoMayIgnoreStartStopBerichtDates);
  bool IsOrgProductActive(int32_t nOrgProdID, int32_t nDate);
  // The period end a tariff link must reach: the old end of 2020 counts as 31-12-2020.
  static int32_t TariffPeriodStop(int32_t nPeriodStop);
  bool GetContractForProductAtPeriod_AllDetails(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop,
                                                int32_t& nContractEenheid, int32_t& nContractPrijs,
                                                int32_t& nUseStart, int32_t& nUseStop);
  bool GetContractForProductAtPeriod_Eenheid_Prijs(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop,
                                                   int32_t& nContractEenheid, int32_t& nContractPrijs);
  int32_t GetContractForProductAtPeriod_Eenheid(int32_t nProductID, int32_t nPeriodStart, int32_t nPeriodStop);
  void DbCalcIndicatie(int32_t nProductID, double& rIndicatieOut, bool& bShowPerWeek);
  // DbCalcIndicatie's rule on a FVOLUME and FFREQUENTIE already read (a list that reads
  // all its trajectories in one statement).
  static double CalcIndicatie(double rVolume, int32_t nFreq, bool& bShowPerWeek);
  int32_t CalcTotalTwsVolumeDef(int32_t nTwsVolume, int32_t nBeginDate, int32_t nEindDate, int32_t nFreq);
  // sFld must be one of the client columns the program updates (a fixed list);
  // any other name is refused before SQL is built.
  int32_t UpdateClientFieldInt(int32_t nBSN, const std::string& sFld, int32_t nOldVal, int32_t nNewVal,
                               bool bDoSave, bool& bHasChanges);
  std::string UpdateClientFieldStr(int32_t nBSN, const std::string& sFld, const std::string& sOldVal,
                                   const std::string& sNewVal, bool bDoSave, bool& bHasChanges);

  // The main window, once it exists (not owned; nullptr before and after).
  void SetShell(IDmShell* pShell) noexcept { m_pShell = pShell; }
  IDmShell* Shell() const noexcept { return m_pShell; }
  void InitHttpDataHandler(int32_t nStartProgress, int32_t nEndProgress);
  // Receive-data event of the HTTP client: moves the status bar at most once per tenth.
  void ReceiveHttpDataHandler(void* Sender, int64_t nTotalLen, int64_t nReadLen, bool& bAbort);
  int32_t m_nReceiveStep0To10 = -1;
  int32_t m_nProgressAtReceiveStart = 0;
  int32_t m_nProgressAtReceiveEnd = 0;
  IDmShell* m_pShell = nullptr;
  // ==== end of periods, tariffs and progress ================================
  // ---- Start-up and shutdown, schema upgrade and upkeep ---------------------
  // (DataModule_Start.cpp, DataModule_Upgrade*.cpp, DataModule_Upkeep.cpp)
  // Not owned; nullptr: no shell (every question answered with Cancel).
  void SetShellServices(IDmShellServices* pShell) noexcept;
  IDmShellServices& ShellServices() noexcept { return *m_pShellServices; }
  // The start: command-line arguments without the executable's path. sHomeDir
  // empty: the user's home directory. Raises the start's failure again after
  // asking the shell to terminate.
  void DataModuleCreate(const std::vector<std::string>& Args, const std::string& sHomeDir = {});
  // Runs once, whichever caller comes first.
  void DataModuleDestroy();
  // Creates the indexes a database lacks and makes again those whose definition changed;
  // writes nothing when all are there as defined.
  void CreateMissingIndexes();
  // The statements of one index, run aside while the start's window shows how far they are.
  void MakeIndexShowingStart(const std::vector<std::string>& Sqls);
  // Makes the kept realised volumes per trajectory (UREN_PROD_SUM) and fills them from UREN.
  // With OnStep, a range of trajectories of about nHoursPerPart hours at a time, OnStep(nDone,
  // nTotal) after each: a large administration's hours take seconds to sum.
  void KeepUrenProdSum(const std::function<void(int64_t nDone, int64_t nTotal)>& OnStep = {},
                       int64_t nHoursPerPart = 50000);
  // Makes the kept figures of the claims grid (DC_KEPT) and their triggers, every claim row stale.
  void KeepClaimRowFigures();
  void UpdateDbToLatestVersion();
  // Checks the copy the start made of the database (it opens with the key and passes the
  // engine's quick_check) and only then makes it backup 01; a copy that fails is kept aside
  // and pushes nothing out, and the user is told. Runs after the main window is shown, so
  // the start does not wait for it; the end and the upgrade backup run it when it is still
  // due. A check begun on its own thread (BeginStartBackupCheck) is waited for and only its
  // result applied here.
  void CheckStartBackup();
  // Begins the check of the start's copy on a thread of its own, with its own connection to
  // the copy (never dbLocal); OnChecked is called on that thread once the check is done, and
  // CheckStartBackup on the main thread then keeps the copy or sets it aside. False when no
  // check is due or one is already running.
  bool BeginStartBackupCheck(std::function<void()> OnChecked);
  // What to do about a damaged administration: the newest usable backup (name, date, folder).
  std::string DamageAdvice();
  bool InitFailed() const noexcept { return !m_sInitError.empty(); }
  const std::string& InitError() const noexcept { return m_sInitError; }
  void UpdateDbForNewPgbMsg(int32_t nMsgID);
  std::string IniFilename() const;
  std::string LocalSettingsFile() const;
  std::string DbDir() const;
  std::string DbFile() const;
  std::string LogDir() const;
  std::string InboxDir() const;
  std::string OutboxDir() const;
  std::string InboxArchiveDir() const;
  std::string OutboxArchiveDir() const;
  std::string TrashDir() const;
  std::string ReportsDir() const;
  std::string TemplatesDir() const;
  std::string MextraExportFile() const;
  std::string ZorrooExportFile() const;
  void SetAndStoreUsername(const std::string& sUsername);
  int32_t AanbiederID();
  bool IsSamen1PlanActive();
  void AutoUpdateExeIfNeeded();
  // The pieces of other units that some upgrade steps and the upkeep call; the
  // units that own them plug them in. An unset hook fails the step that needs it.
  struct TUpgradeHooks {
    std::function<int32_t()> AutoLinkAllContracts;
    // Name of a product code for a financing; empty when unknown. Unset: PRODCODES by code.
    std::function<std::string(int32_t nFin, const std::string& sCode)> ProdCodeNaam;
  };
  TUpgradeHooks UpgradeHooks;
  // The extra backups at the end rotate over this many copies.
  static constexpr int AUTOBAK_COUNT = 40;
  static constexpr int START_BACKUP_COUNT = 20;
  // The name of start backup n (1 the newest) in sDir.
  static std::string StartBackupName(const std::string& sDir, int n);
  // A start in the normal mode tries the write test this often while another workstation writes.
  static constexpr int START_BUSY_TRIES = 3;

  // ---- Recovery copy of the database key (DataModule_KeyRecovery.cpp) ----------
  // One sentence: where this computer keeps the key, and that the backups need it.
  std::string KeyWhereaboutsText() const;
  // Shows sExplanation, asks for a new recovery password (twice), seals the key with it and
  // keeps the sealed copy beside the key file for the extra backups; false on Cancel. With
  // bUntilSaved (a folder chosen on the settings screen) the copy is written only when the
  // settings are saved (WritePendingRecoveryCopy); their cancel drops it.
  bool ChooseKeyRecoveryPassword(const std::string& sExplanation, bool bUntilSaved = false);
  void WritePendingRecoveryCopy();
  void DropPendingRecoveryCopy() noexcept { m_sPendingRecoveryCopy.clear(); }

  bool m_bForcedAbortFromCreate = false;
  std::string m_sIniDir;
  std::string m_sDataDir;
  // The folder of the key file this administration opens with: its own (in the ini
  // directory, "Sleutels/<name>" for an administration of a MultiSetup), or, for one that
  // shared the installation's key before it had its own, the ini directory itself.
  const std::string& KeyDir() const noexcept { return m_sKeyDir.empty() ? m_sIniDir : m_sKeyDir; }
  const std::string& OwnKeyDir() const noexcept { return m_sOwnKeyDir.empty() ? m_sIniDir : m_sOwnKeyDir; }
  std::string m_sKeyDir, m_sOwnKeyDir;
  // The administration chosen from a MultiSetup (its folder name) and that folder; both
  // empty outside one.
  std::string m_sAdministration, m_sMultiSetupDir;
  std::string m_sPendingRecoveryCopy;
  // Who is logged in and the write right (the login fills it; the write guard and
  // the action gate read it).
  TLoginState Login;
  std::string m_sInitError;
  bool m_bAllowContractOverlap = false;
  bool m_nOnDestroyCalled = false;
  std::unique_ptr<IDmSyncThread> m_DBSync;
  int32_t m_nDbID = 0;

 private:
  void StartUp(const std::vector<std::string>& Args, const std::string& sHomeDir);
  void AcquireDbLock(bool bExclusive);
  void ReleaseDbLock() noexcept;
  void RemoveDbLockFile() noexcept;
  void OpenExistingForStart(const std::string& sDbFile, bool bExclusive);
  void RotateStartBackups(const std::string& sDbFile);
  void RunUpgradeTransaction(int32_t& nVersion);
  void RunUpgradeLadder(int32_t& nVersion);
  void RunRepairSlot();
  void Close317Requests();
  void RemoveClaimFilesWithoutClaim();
  void LogOverlappingActivePeriods();
  void SeedProdCodesWhenEmpty();
  void KeepUrenProdSumWhenStale();
  void KeepClaimRowFiguresWhenStale();
  void ApplyRememberedProdCodes();
  void PruneLogAndTrash();
  void MakeUpgradeBackup(int32_t nOldVersion, int32_t nNewVersion);
  void WriteExtraBackups(const std::string& sBakDir, const std::string& sDbFile, bool bSyncEnabled);
  void StartSyncThread(const std::string& sLocationCode);
  // Beside the extra backups in sBakDir: the sealed copy of this key.
  void PlaceKeyRecoveryCopy(const std::string& sBakDir);
  // A start whose key does not decode sDbFile (engine code nResultCode): with a recovery
  // copy and its password the key file gets the administration's key. True when it did.
  bool RecoverKeyForStart(int nResultCode, const std::string& sDbFile);
  std::string AskForKeyRecoveryCopy(const std::string& sDbFile);
  // Raises the refusal when sDbFile, opened with sKey (empty: tried with the keys of this
  // computer's other administrations), holds another administration than this one.
  void RefuseOtherAdministration(const std::string& sDbFile, const std::string& sKey,
                                 const std::optional<TKeyOwner>& CopyOwner);
  // The administration this database is, for its recovery copies.
  TKeyOwner ThisKeyOwner();
  void RestartSyncThread();
  bool m_bKeyRecoveryTried = false;
  // Makes the checked copy sCopy backup 01 of sDir (rotating over nCount), or keeps a copy
  // that fails aside and tells the user; True when it was kept as a backup.
  bool KeepCheckedCopy(const std::string& sDir, const std::string& sCopy, int nCount);
  // The second half of that, for a copy whose check already answered bUsable.
  bool KeepOrSetAside(const std::string& sDir, const std::string& sCopy, int nCount, bool bUsable);
  struct TUsableBackup {
    std::string sFile;  // empty: none
  };

 public:
  // How the start's copy came through its check.
  enum class TStartCopyCheck { scNotPlaced, scDamaged, scUsable };

 private:
  // The newest backup of the start folder and the extra folder that opens with the key and
  // passes the check; found once, then kept as the backups change.
  const TUsableBackup& NewestUsableBackup();
  // "\r\r" and the sentence that names it (or says there is none).
  std::string BackupHint();
  std::string m_sStartBackupCopy;  // the start's copy waiting for its check, by its name
  // Its bytes, not yet flushed nor named: the check does both before it reads the copy.
  std::unique_ptr<TZqTempBeside> m_pStartBackupTmp;
  // The check of that copy on its own thread, while it is begun and not yet applied.
  std::thread m_StartBackupChecker;
  std::future<TStartCopyCheck> m_StartBackupCheck;
  std::string m_sAutoBakDir;
  std::optional<TUsableBackup> m_NewestUsable;
  TDmNoShellServices m_NoShell;
  IDmShellServices* m_pShellServices = &m_NoShell;
  // The lock file beside the database, held from before the backups to the end.
  struct TLockFd {
    int nFd = -1;
    TLockFd() = default;
    TLockFd(const TLockFd&) = delete;
    TLockFd& operator=(const TLockFd&) = delete;
    ~TLockFd();
  };
  TLockFd m_DbLock;
  TSqlLockingMode m_LockingMode = TSqlLockingMode::slmExclusive;
  TDbSecrets m_Secrets;
  // ---- end of start-up and shutdown -----------------------------------------

 public:
  // ==== Care records (ZorgClasses_Product*.cpp, ZorgClasses_Prestatie.cpp) ====
  // The trajectory of the trajectory screen and of the allocation import.
  TProduct Product;
  // The main window as trajectories see it (not owned; nullptr until it exists).
  void SetProductShell(IProductShell* pShell) noexcept { m_pProductShell = pShell; }
  IProductShell* ProductShell() const noexcept { return m_pProductShell; }
  IProductShell* m_pProductShell = nullptr;
  // ==== end of care records ==================================================

  // ---- Allocation request 315 (ZorgClasses_Request315.cpp) ----
  // Delivery of saved message files (not owned); nullptr: nothing is delivered.
  void SetMessageSender(IZqMessageSender* pSender) noexcept { m_pMessageSender = pSender; }
  // The main window's setting that sends messages through the certified
  // connection (not owned); nullptr: off.
  void SetMsgSendSetting(const IMsgSendSetting* pSetting) noexcept { m_pMsgSendSetting = pSetting; }
  bool ChkStUseSoap() const;
  // Hands sFile to the message sender; False when none is plugged in or nothing was sent.
  // Raises what the sender raises; a 305, 307, 315 or 317 whose answer was lost
  // (ZqAnswerLost) is marked as maybe sent first, and the mark goes when VECOZO accepts it.
  bool SoapPush(const std::string& sFile, int32_t nStad, int32_t nFin, int32_t nMsgType,
                const std::string& sMsgRefOwnIdent, const std::string& sMsgRefGlobalUUID_VanHeenBericht,
                const std::string& sOrgTraceerID, const std::string& sMsgRefGlobalUUID_VanOns);
  // VECOZO accepted a message: stored before its file goes to the archive (a claim's
  // CLAIM_FILE state, any other's waiting file), so that a restart in between archives the
  // file instead of sending it again.
  void MessageAccepted(int32_t nMsgType, const std::string& sMsgRefOwnIdent);
  // The message's last delivery went out and its answer was lost.
  bool MessageMaybeSent(int32_t nMsgID);
  // ---- Outbox files as stored (DataModule_Outbox.cpp) ----
  // The file sFile (in the Outbox) of an outgoing message, kept with its text until VECOZO
  // accepts it: stored (in the caller's transaction, when one is open), and placed: stored,
  // then written through the durable writer.
  void StoreOutboxFile(const std::string& sFile, const std::string& sText, const TOutboxMsg& Msg);
  void PlaceOutboxFile(const std::string& sFile, const std::string& sText, const TOutboxMsg& Msg);
  // What a waiting file is delivered as; false when none of that name waits.
  bool WaitingOutboxMsg(const std::string& sFile, TOutboxMsg& Msg);
  // VECOZO has not accepted the file of that name.
  bool OutboxFileWaits(const std::string& sFile);
  // A waiting file that is missing is written again as it was stored; false when none waits.
  bool WriteOutboxFileAgain(const std::string& sFile);
  // The waiting files of a message (full paths), and every waiting file's name.
  std::vector<std::string> WaitingOutboxFiles(int32_t nMsgType, int32_t nMsg);
  std::vector<std::string> WaitingOutboxNames();
  // A file taken back with its message: nothing waits any more.
  void DropOutboxFile(const std::string& sFile);
  // VECOZO accepted the message: its file, and every copy of it, waits no more.
  void OutboxFilesAccepted(int32_t nMsgType, const std::string& sIdent, const std::string& sFile);
  // The files the Outbox holds of known messages, kept from now on (the upgrade to OUTBOX_FILE).
  void AdoptOutboxFiles();
  // A received file saved in the Inbox, kept before VECOZO is told it arrived; its import
  // (or its move to the Trash) lets it go; an Inbox that lost it gets it back first.
  void KeepReceivedFile(const std::string& sFile, const std::string& sText);
  void ReceivedFileDone(const std::string& sFile);
  int PutBackReceivedFiles(const std::string& sInboxDir);
  TMaybeSentFiles MaybeSentOutboxFiles();
  IZqMessageSender* m_pMessageSender = nullptr;
  const IMsgSendSetting* m_pMsgSendSetting = nullptr;
  // ---- end of allocation request 315 ----

 private:
  TDbAllowAllWriteGuard m_AllowAllGuard;
  IDbWriteGuard* m_pWriteGuard = &m_AllowAllGuard;
};

// The single instance (set by the program at start, by test fixtures in tests).
extern TDM* DM;

// Key generator wrappers on the global DM.
int32_t GetNewMsgID();
int32_t GetNewContractID();
int32_t GetNewDcID();
int32_t GetNewActProdPeriodID();
int32_t GetNewLineRef();

// The invoice number for nNr by the user's format: "<JAAR>" is the current
// year, "<NR=k>" (k 1 to 9) the number with leading zeros to k digits; any
// other text is copied. "Ongeldig formaat!" for a format that cannot apply.
std::string FormatInvoiceNumber(int32_t nNr, const std::string& sFmt);
