#pragma once
// The care fixture with the message rows of a trajectory's history: headers, client
// and trajectory links, resends, and a data directory with an Outbox.
#include <cstdint>
#include <optional>
#include <string>

#include "database/ZorgClasses_Request315.h"
#include "support/OutboxFixture.h"

struct TMsgSpec {
  int32_t nType = 315;
  int32_t nProd = 0;  // 0: the fixture's trajectory
  int32_t nState = 1;
  int32_t nDatum = 0;  // 0: ten days before the test date
  int32_t nReply = 0;
  std::string sRemarks{}, sReply{};
  std::optional<std::string> sRet{};  // MSG_HDR.FRET; none: NULL
  std::string sUuid = "00000000-0000-4000-8000-00000000aaaa";
  int32_t nBsn = 0;  // 0: the fixture's client
};

class TMsgHistoryFixture : public TOutboxFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  int32_t AddMsg(const TMsgSpec& Spec = {});
  std::string OutboxDir() const;
};
