// Every message the program makes (302, 305, 307, 315, 317, 320, 323) to a municipality
// code that the code list no longer holds: refused with the debtor and the code named,
// nothing stored, nothing in the Outbox, nothing handed to VECOZO.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "care/ChangeRequest.h"
#include "care/StartStop.h"
#include "claims/ClaimsDeclare.h"
#include "claims/ClaimsGrid.h"
#include "components/VecozoLists.h"
#include "components/ZqFormat.h"
#include "database/DataModule_Texts.h"
#include "database/ZorgClasses_Product.h"
#include "database/ZorgClasses_Request315.h"
#include "platform/base/ZqError.h"
#include "support/DeclareHostFake.h"
#include "support/InboxFixture.h"
#include "support/OutboxFixture.h"

namespace {

constexpr int32_t kOldCode = 9990;  // a municipality code the list does not hold
constexpr int32_t kStored315 = 2000;

class TQuietStartStopDialogs : public IStartStopDialogs {
 public:
  bool ConfirmCancelDefault(const std::string& s) override { return Said(s), true; }
  void DisplaySoapException(const std::string& s) override { Said(s); }
  void ShowWarning(const std::string& s) override { Said(s); }
  void ShowInformation(const std::string& s) override { Said(s); }
  void Said(const std::string& s) { ADD_FAILURE() << "unexpected dialog: " << s; }
};

class UnknownRecipientTest : public TOutboxFixture {
 protected:
  void SetUp() override {
    TOutboxFixture::SetUp();
    ASSERT_EQ(VecozoIntToTextDef(vlGemeenten, kOldCode, true, ""), "");
    m_nDebtor = AddDebtor(kOldCode, "Gemeente Oud");  // the scenario's trajectory and claim row are hers
    BuildHoursScenario();
    AddHours(m_nProd, m_nDc, 2, 3);
  }
  // The refusal a step raised, with its help context; "" when it raised none.
  std::string RefusalOf(const std::function<void()>& Fn) {
    try {
      Fn();
    } catch (const EZqError& E) {
      EXPECT_EQ(E.HelpContext(), HC_WARNING);
      return E.what();
    }
    return "";
  }
  std::string State() {
    return FormatUS("%d %d %d %d %d", Count("MSG_HDR"), Count("MSG_CLIENT"), Count("MSG_PROD"),
                    Count("ACTIVE_PROD_PERIODS"), Count("REPLY_OWED"));
  }

  TQuietStartStopDialogs m_Dialogs;
  TScriptedDeclareHost m_Host;
};

TEST_F(UnknownRecipientTest, NoMessageOfAnyTypeIsMadeStoredOrPlaced) {
  auto StartStop = [this](TStartStopAction A) {
    TStartStopInput In;
    In.Action = A;
    In.nSetDate = EncodeDate(2024, 2, 1);
    In.sReason = "01";
    In.bReasonVisible = true;
    ConfirmStartStop(*m_Dm, LoadStartStop(*m_Dm, m_nProd), In, m_Dialogs);
  };
  const struct {
    int nType;
    std::function<void()> Make;
  } Cases[] = {
      {315,
       [this] {
         TProduct P;
         P.ReadFromDB(m_nProd);
         bool bSent = false;
         P.WriteToXML315_AndSoap(bSent);
       }},
      // [Opnieuw sturen] of a request stored while the code was still listed.
      {315,
       [this] {
         bool bSent = false;
         ResendXML315_AndSoap(kStored315, bSent);
       }},
      {317,
       [this] {
         TVwRequest R;
         R.nBsn = m_nBsn;
         R.nStad = kOldCode;
         R.nReden = 1;
         bool bSent = false;
         WriteToXML317(*m_Dm, R, bSent);
       }},
      {305, [&] { StartStop(ssaChgStart); }},
      {307, [&] { StartStop(ssaStop); }},
      {323,
       [this] {
         TDcGridModel Grid;
         Grid.Load(*m_Dm, 0, {});
         for (int r = 0; r < Grid.RowCount(); ++r)
           if (Grid.Row(r).nDcID == m_nDc) BtDcDeclareRowClick(*m_Dm, m_Host, &Grid.Row(r));
       }},
  };
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FSTAD, FDATUM) VALUES (%d, 315, '%d', %d, %d)",
                           kStored315, kStored315, kOldCode, TEST_DATE));
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, 1)", kStored315, m_nProd));
  const std::string sBefore = State();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.nType);
    const std::string sRefusal = RefusalOf(C.Make);
    EXPECT_EQ(sRefusal.rfind(FormatUS("Er is geen %d-bericht gemaakt: debiteur 'Gemeente Oud' heeft gemeentecode "
                                      "9990, en die staat niet (meer) in de lijst van gemeentecodes.",
                                      C.nType),
                             0),
              0u)
        << sRefusal;
    EXPECT_NE(sRefusal.find("maak die gemeente aan bij Debiteuren"), std::string::npos) << sRefusal;
    EXPECT_EQ(State(), sBefore);
    EXPECT_TRUE(OutboxFiles().empty());
    EXPECT_TRUE(m_Sender.m_Pushes.empty());
  }
  EXPECT_TRUE(m_Host.Shown.empty());
  // A listed code still goes: the rule refuses only what VECOZO cannot deliver.
  EXPECT_EQ(MsgRecipientCode(*m_Dm, 363, 315), "0363");
}

// The automatic replies: the one owed stays owed, and no file is written for it.
TEST_F(UnknownRecipientTest, AnOwedReplyIsNotWritten) {
  TFakeInboxHost Host;
  Host.m_sOutbox = m_Dm->OutboxDir();
  m_Dm->SetInboxHost(&Host);
  for (const int nType : {302, 320}) {
    SCOPED_TRACE(nType);
    const int32_t nMsg = GetNewMsgID();
    m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FDATUM, FSTAD) VALUES (%d, %d, '%d', %d, "
                             "%d)",
                             nMsg, nType == 302 ? 301 : 319, nMsg, TEST_DATE, kOldCode));
    TDM::TOwedReply R;
    R.nMsgID = nMsg;
    R.nReplyType = nType;
    R.nStad = kOldCode;
    R.nOrgDate = TEST_DATE;
    R.sOntvanger = "12345678";
    R.sIdent = std::to_string(nMsg);
    R.sConvID = R.sTraceID = "c0ffee00-0000-4000-8000-00000000000" + std::to_string(nType % 10);
    m_Dm->OweReply(R);
    EXPECT_EQ(m_Dm->DeliverOwedReplies(), 0);
    EXPECT_EQ(m_Dm->DbGetInt(FormatUS("SELECT COUNT(*) FROM REPLY_OWED WHERE FMSG = %d", nMsg)), 1);
    EXPECT_TRUE(OutboxFiles().empty());
    EXPECT_TRUE(Host.m_Sender.m_Pushes.empty());
  }
  m_Dm->SetInboxHost(nullptr);
}

}  // namespace
