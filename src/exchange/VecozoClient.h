#pragma once
// The data module's client of the VECOZO message services: certificate choice,
// availability check, delivery, collection into the Inbox with receipt, and the
// wording of failures. Synchronous, main thread only.
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/certstore/ZqCertStore.h"
#include "platform/net/ZqHttp.h"

// Where the services live. The host is a setting; the test environment puts "tst-"
// before it and "acc/" before the path.
struct TVecozoServiceConfig {
  std::string sApiHost = "api.vecozo.nl";
  std::string sPushPath = "berichtenservice/ontvangst/v3/soap12";
  std::string sPullPath = "berichtenservice/pull/v2/soap12";
  std::string sIsAlivePath = "edp/indienen/declaratie/v1/soap12";
  std::string sCertDir;    // folder of the certificate files
  TZqHttpOptions Http;     // time-outs and trust
};

enum class TVecozoDialogKind { Information, Warning, Error };

// What the client needs of the data module and the main window.
class IVecozoHost {
 public:
  virtual ~IVecozoHost() = default;
  // "SELECT FCERT_ISSUER, FCERT_NAME, FCERT_SERIALNUM FROM SETTINGS" (NULL as '').
  virtual void ReadCertificateSettings(std::string& sIssuer, std::string& sName, std::string& sSerial) = 0;
  // "SELECT FSOAP_SND_ROL FROM SETTINGS" (default 0).
  virtual int ReadSoapSenderRole() = 0;
  virtual std::string AanbiederCode() = 0;  // EdStAanbieder
  virtual bool SoapIsTest() = 0;            // ChkStSoapIsTest
  virtual bool PullWMO() = 0;               // ChkStPullWMO
  virtual bool PullJW() = 0;                // ChkStPullJW
  virtual std::string InboxDir() = 0;
  virtual void DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) = 0;
  // The service accepted the message; called before its file is moved to the archive.
  virtual void MessageAccepted(int /*nMsgType*/, const std::string& /*sMsgRefOwnIdent*/) {}
  // A received file was saved in the Inbox; kept (raising when it cannot be) before its
  // receipt is confirmed, after which VECOZO never offers it again.
  virtual void KeepReceivedFile(const std::string& /*sFile*/, const std::string& /*sText*/) {}
  // A modal dialog with one OK button.
  virtual void ShowMessage(TVecozoDialogKind Kind, const std::string& sText) = 0;
};

// The choice among the offered certificates: a part of the issuer and a part of the
// subject equal the stored texts (ignoring case); among those, one valid at Now with
// its key comes first, then one with the stored serial, then the first offered.
// -1 when none matches. bOnlyExpired: every match with a key is outside its validity.
int ChooseVecozoCertificate(const std::vector<TZqStoredCertificate>& Offered, const std::string& sIssuer,
                            const std::string& sName, const std::string& sSerial, std::time_t Now,
                            bool& bOnlyExpired);

bool VecozoIssuerIsTest(const std::string& sIssuer);
std::string VecozoServiceAddress(const TVecozoServiceConfig& Cfg, bool bTest, const std::string& sPath);

class TVecozoClient {
 public:
  TVecozoClient(IVecozoHost& Host, IZqPassphraseProvider* pAsk, TVecozoServiceConfig Cfg);
  ~TVecozoClient();

  TVecozoServiceConfig& Config() { return m_Cfg; }

  bool GetCertificateDetailsFromDB(std::string& sIssuer, std::string& sName, std::string& sSerial,
                                   bool& bIsTestEnvironment, bool bReverseSerialForUseInCertificate);
  std::string GetSoapAfzenderRolFromDB();
  // Sets AnIndex to the chosen position in the list, or leaves it unchanged.
  void NetHTTPClientNeedClientCertificate(const std::string& sSender, const std::vector<TZqStoredCertificate>& List,
                                          int& AnIndex);

  bool SoapIsAlive();
  // True when VECOZO confirmed the message; false when nothing was sent (no certificate
  // settings, a financing that does not travel). Raises EZqHttpError otherwise: refused or
  // not sent, or sent whole with its answer lost, unreadable or without a result
  // (TZqRequestFate::rfAnswerLost).
  bool SoapPush(const std::string& sFile, int nStad, int nFin, int nMsgType, const std::string& sMsgRefOwnIdent,
                const std::string& sMsgRefGlobalUUID_VanHeenBericht, const std::string& sOrgTraceerID,
                const std::string& sMsgRefGlobalUUID_VanOns);
  int SoapPull(bool bAutoConfirmReceive);
  bool SoapGetPayload(const std::string& sConversatieId, const std::string& sTraceerID, const std::string& sPayloadURL);
  void DisplaySoapException(const std::string& sMsg, bool bIsSend);

  // Reads the certificate folder again at the next call.
  void ReloadCertificates() { m_sStoreStamp.clear(); }

 private:
  TZqHttpOptions OptionsFor(const std::string& sSender);
  TZqCertStore& Store();

  IVecozoHost& m_Host;
  IZqPassphraseProvider* m_pAsk;
  TVecozoServiceConfig m_Cfg;
  std::unique_ptr<TZqCertStore> m_Store;
  std::string m_sStoreStamp;
  std::string m_sPullHostPort;  // where payloads may be fetched from
};

// The mailbox warning shown after a long list without automatic receipt.
std::string VecozoMailboxWarningText(size_t nListed);
// The Inbox name of a collected payload entry (without directory).
std::string VecozoInboxFileName(double dtNow, const std::string& sConversatieId, const std::string& sTraceerID);
