#pragma once
// "Berichten ophalen" as the program offers it: the pull switches and the delivery
// switch from the settings screen, collection and delivery through the VECOZO client,
// the directories of the data module, progress and notices through the window.
#include <functional>
#include <string>

#include "components/ZqShellCore.h"
#include "database/DataModule.h"
#include "exchange/InboxServices.h"
#include "exchange/VecozoClient.h"
#include "messages/ZqMessageSender.h"

class TFrmSettings;

class TShellInboxHost : public IInboxHost {
 public:
  // fSettings gives the settings screen once it exists (nullptr before).
  TShellInboxHost(TDM& Dm, TVecozoClient& Client, IZqMessageSender& Sender, IZqDialogs& Dialogs,
                  std::function<TFrmSettings*()> fSettings)
      : m_Dm(Dm), m_Client(Client), m_Sender(Sender), m_Dialogs(Dialogs), m_fSettings(std::move(fSettings)) {}
  bool UseSoap() override;
  bool PullWMO() override;
  bool PullJW() override;
  bool PullAutoConfirmReceive() override;
  int SoapPull(bool bAutoConfirmReceive) override { return m_Client.SoapPull(bAutoConfirmReceive); }
  IZqMessageSender& Sender() override { return m_Sender; }
  std::string InboxDir() override { return m_Dm.InboxDir(); }
  std::string OutboxDir() override { return m_Dm.OutboxDir(); }
  std::string TrashDir() override { return m_Dm.TrashDir(); }
  void ShowFeedback(const std::string& sText, const std::string& sEndText, int nPct, int nMs) override;
  IZqDialogs& Notices() override { return m_Dialogs; }
  void DoGrdPrMainFullReload() override;
  // Hours came in: the week grid shows them.
  void UrFilterChange() override;

 private:
  TDM& m_Dm;
  TVecozoClient& m_Client;
  IZqMessageSender& m_Sender;
  IZqDialogs& m_Dialogs;
  std::function<TFrmSettings*()> m_fSettings;
};
