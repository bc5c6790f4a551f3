#pragma once
// The start and stop notices (305 and 307) of a linked trajectory group: the
// document is read back entirely from the stored notice rows, so a resend
// reproduces the notice as first sent.
#include <cstdint>
#include <memory>
#include <string>

#include "database/ZorgClasses.h"

class TDM;
class TZqXmlOutDocument;

// One notice built in memory, ready to be saved and delivered.
struct TMsg3057 {
  std::shared_ptr<TZqXmlOutDocument> Doc;
  std::string sFile;  // full path in the Outbox
  int32_t nMsgID = 0, nMsgType = 0, nStad = 0, nFin = 0, nProd = 0;
  std::string sUUID;
};

// Reads the notice's rows and builds its document; raises for a financing other
// than WMO or JW and for a document the standard refuses. Writes nothing.
TMsg3057 BuildXML3057(TDM& Dm, int32_t nMsgID, bool bResend);

// Saves the document to its path and, when delivery is switched on, hands it to
// the message sender. True only when the delivery was confirmed; a save failure
// or a failing delivery raises.
bool SaveAndSoap3057(TDM& Dm, const TMsg3057& Msg);

// Builds, saves and delivers stored notice nMsgID (also for a resend, which
// differs only in the file name). Answers the file's full path.
std::string WriteToXML3057_AndSoap(int32_t nMsgID, bool bResend, bool& bOut_IsSoapSent);

// Whether the municipality holds what notice nMsgID withdraws: the start (or, for a 307,
// the stop) it names, told by an earlier notice of the group that travelled, was not
// refused and was not withdrawn since. A withdrawal of anything else cannot be matched.
bool WithdrawnNoticeStands(TDM& Dm, int32_t nMsgID);

// The Outbox file name of a notice.
std::string Msg3057FileName(int32_t nDatum, int32_t nFin, int32_t nMsgType, int32_t nProd, const std::string& sUUID,
                            bool bResend);
