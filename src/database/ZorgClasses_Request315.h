#pragma once
// The allocation request (message 315) of a care trajectory: stored, written
// into the Outbox and, when delivery is on, handed to the message sender.
#include <cstdint>
#include <string>

#include "messages/ZqMessageSender.h"

// The main window's check box "Communicatie via gecertificeerde internet verbinding".
class IMsgSendSetting {
 public:
  virtual ~IMsgSendSetting() = default;
  virtual bool ChkStUseSoap() const = 0;
};

// Writes and sends stored request nMsgID again, unchanged in number and date,
// with the header's current GUID. Writes no rows. Answers the file's full path.
std::string ResendXML315_AndSoap(int32_t nMsgID, bool& bOut_IsSoapSent);
