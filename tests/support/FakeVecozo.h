#pragma once
// A local stand-in for the VECOZO message services: HTTPS on 127.0.0.1 with a client
// certificate from a CA made at test time. It checks what the real services would
// (content type and action, the four delivery headers, the one-entry zip), keeps a
// mailbox with payloads, records receipts and can be told to fail in several ways.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/VecozoClient.h"
#include "platform/net/ZqHttp.h"
#include "support/FakeVecozoPki.h"

// DeepAnswer: an envelope nested 30,000 levels deep; HugeAnswer: one of 9 MB; InvalidXml:
// an envelope cut off inside its result (status 200); NotSoap: an HTML page (status 200).
// NoAnswer keeps the request without any answer until the fault is changed or the server
// ends, however long the client waits (for the guard against a hang at most).
// DropAfterRead reads the whole request, sends the head of an answer and ends the connection.
// Gateway502 and Gateway504: the gateway in front of the service read the whole request and
// got no (timely) answer from behind it.
enum class TFakeFault {
  None, SoapFault, Http403, Http500, Gateway502, Gateway504, NoAnswer, EmptyBody, CorruptZip, NoResult, DeepAnswer,
  HugeAnswer, InvalidXml, NotSoap, DropAfterRead
};

struct TFakeMailMessage {
  std::string sConversatieId;
  std::string sTraceerId;
  std::string sBerichttype = "WMO";
  std::string sBerichtsubtype = "WMO301";
  std::vector<std::pair<std::string, std::string>> Entries;  // zip entries (name, bytes)
  std::string sUrlOverride;                                  // listed instead of our own address
};

struct TFakeDelivery {
  std::string sHost, sPath;
  std::vector<std::string> HeaderOrder;
  std::vector<std::pair<std::string, std::string>> Aspects;
  std::string sAfzenderRol, sAfzenderCode;
  std::vector<std::pair<std::string, std::string>> Geadresseerden;
  bool bGeadresseerdenInTypesNs = false;
  std::string sBerichttype, sBerichtsubtype, sBerichtversie, sBerichtsubversie, sActie;
  std::string sConversatieId, sTraceerId, sReferentieId;
  bool bHasAlsAntwoordOp = false;
  std::string sAlsAntwoordOp;
  std::string sZipEntryName, sZipEntryData;
};

struct TFakeRequest {
  std::string sMethod, sHost, sPath, sOperation;
  std::string sClientSubject;  // empty when no (valid) certificate came
};

class TFakeVecozo {
 public:
  static constexpr const char* API_HOST = "api.vecozo.test";

  TFakeVecozo();
  ~TFakeVecozo();

  int Port() const { return m_nPort; }
  // Options that reach this server (and only 127.0.0.1) and trust its certificate.
  TZqHttpOptions ClientOptions() const;
  TVecozoServiceConfig ServiceConfig(const std::string& sCertDir) const;

  // Client certificates from the test CA ("VECOZO TEST CA G4") or the production-named CA
  // ("VECOZO CA G4"); both are trusted by this server.
  TTestCert IssueClientCert(bool bTestCa, TTestCertSpec Spec) const;
  static std::string TestCaName() { return "VECOZO TEST CA G4"; }
  static std::string ProdCaName() { return "VECOZO CA G4"; }

  // Serve a different server certificate (for refusal tests).
  void UseServerCert(const TTestCert& Cert);
  const TTestCert& ServerCa() const { return m_ServerCa; }

  void SetFault(TFakeFault Fault, const std::string& sOperation = "");
  void SetAnswerConversatieId(const std::string& s);
  void SetIsAliveResult(bool b);
  void AddMessage(const TFakeMailMessage& M);
  void AddMessages(const std::string& sType, int nCount);

  std::vector<TFakeDelivery> Deliveries() const;
  std::vector<std::string> Receipts() const;
  std::vector<TFakeRequest> Requests() const;
  std::vector<std::string> Errors() const;
  size_t MailboxSize() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> m;
  int m_nPort = 0;
  TTestCert m_ServerCa;
};

// The data module and main window as the client sees them, recording what it shows.
class TFakeVecozoHost : public IVecozoHost {
 public:
  std::string sIssuer, sName, sSerial;
  int nSenderRole = 0;
  std::string sAanbieder = "12345678";
  bool bSoapIsTest = false, bPullWMO = true, bPullJW = false;
  std::string sInboxDir;
  std::vector<std::pair<TVecozoDialogKind, std::string>> Dialogs;
  std::vector<std::string> Archived;

  void ReadCertificateSettings(std::string& a, std::string& b, std::string& c) override {
    a = sIssuer;
    b = sName;
    c = sSerial;
  }
  int ReadSoapSenderRole() override { return nSenderRole; }
  std::string AanbiederCode() override { return sAanbieder; }
  bool SoapIsTest() override { return bSoapIsTest; }
  bool PullWMO() override { return bPullWMO; }
  bool PullJW() override { return bPullJW; }
  std::string InboxDir() override { return sInboxDir; }
  void DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) override;
  void ShowMessage(TVecozoDialogKind Kind, const std::string& sText) override { Dialogs.emplace_back(Kind, sText); }
  // "<type> <ident>" of each acceptance told, with the files archived so far at that moment.
  std::vector<std::pair<std::string, size_t>> Accepted;
  bool bAcceptFails = false;
  void MessageAccepted(int nMsgType, const std::string& sIdent) override {
    Accepted.emplace_back(std::to_string(nMsgType) + " " + sIdent, Archived.size());
    if (bAcceptFails) throw std::runtime_error("database or disk is full");
  }
};

// The same, with the client's files moved by the global data module's own archive moves.
class TDmVecozoHost : public TFakeVecozoHost {
 public:
  void DeleteOrArchiveFile(const std::string& sFile, const std::string& sAddMsgType, bool bForceDelete) override;
};

class TFakePassphrase : public IZqPassphraseProvider {
 public:
  std::string sAnswer;
  int nAsked = 0;
  bool AskPassphrase(const std::string&, int, std::string& sPass) override {
    ++nAsked;
    if (sAnswer.empty()) return false;
    sPass = sAnswer;
    return true;
  }
};
