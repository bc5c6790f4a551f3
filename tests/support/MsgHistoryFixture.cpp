/*
 * Prepares a client and a trajectory, then lets tests add past messages to them. SetUp builds on
 * the outbox fixture and fills in the fields a 315 needs; AddMsg afterwards writes one header with
 * one client row and one trajectory row, joined by the header's key.
 */
#include "support/MsgHistoryFixture.h"

#include <filesystem>

#include "components/ZqFormat.h"

void TMsgHistoryFixture::SetUp() {
  TOutboxFixture::SetUp();
  m_Dm->m_sIniDir = m_TempDir.Str();
  // What a 315 document needs of the client and the trajectory.
  m_Dm->DbExecSQL(
      FormatUS("UPDATE CLIENTEN SET FGEBOORTEDATUM = %d, FACHTERNAAM = 'Vries', FVOORVOEGSEL = 'de', "
               "FVOORLETTERS = 'J', FGESLACHT = 1 WHERE FBSN = %d",
               EncodeDate(1980, 5, 1), m_nBsn));
  // AddMsg falls back on this trajectory when a spec names none, so it must exist before the first
  // message.
  m_nProd = AddTrajectory();
  m_Dm->DbExecSQL(FormatUS("UPDATE PRODUCTEN SET FVERWIJZERTYPE = 1 WHERE FID = %d", m_nProd));
}

void TMsgHistoryFixture::TearDown() {
  // The data module was given pointers to members of this fixture, so they are taken back before
  // the base tears down.
  m_Dm->SetMessageSender(nullptr);
  m_Dm->SetMsgSendSetting(nullptr);
  TOutboxFixture::TearDown();
}

std::string TMsgHistoryFixture::OutboxDir() const { return m_Dm->OutboxDir(); }

int32_t TMsgHistoryFixture::AddMsg(const TMsgSpec& S) {
  const int32_t nID = m_Dm->KeyGen(2);
  const std::string sID = std::to_string(nID);
  // A default spec gives type 315, dated TEST_DATE - 10, with reply date 0. An absent sRet becomes
  // NULL, while an empty one is stored as an empty string.
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_HDR (FID, FMSG_TYPE, FIDENT, FUUID, FDATUM, FDATUM_REPLY, FSTAD, FRET) "
                           "VALUES (%d, %d, :P1, :P2, %d, %d, %d, %s)",
                           nID, S.nType, S.nDatum ? S.nDatum : TEST_DATE - 10, S.nReply, m_nDebtor,
                           S.sRet ? "'" + *S.sRet + "'" : std::string("NULL")),
                  {sID, S.sUuid});
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_CLIENT (FMSG, FBSN, FREMARKS, FREMARKS_REPLY) VALUES (%d, %d, :P1, :P2)",
                           nID, S.nBsn ? S.nBsn : m_nBsn),
                  {S.sRemarks, S.sReply});
  m_Dm->DbExecSQL(FormatUS("INSERT INTO MSG_PROD (FMSG, FPROD, FVW_STATE) VALUES (%d, %d, %d)", nID,
                           S.nProd ? S.nProd : m_nProd, S.nState));
  return nID;
}
