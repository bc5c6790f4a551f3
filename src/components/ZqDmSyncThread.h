#pragma once
// The sync thread as the data module creates and ends it: the data module's
// connection, the file codec and the thread in one object.
#include "components/ZQSyncModule.h"
#include "database/DmShellServices.h"

class TDmSyncThreadAdapter final : public IDmSyncThread {
 public:
  explicit TDmSyncThreadAdapter(const TDmSyncThreadParams& P, TZqAesCodecSettings CodecSettings = {},
                                TSyncHttpOptions HttpOptions = {});
  bool Enabled() const override { return m_Thread.Enabled(); }
  void Start() override { m_Thread.Start(); }
  void Terminate() override { m_Thread.Terminate(); }
  void WaitFor() override { m_Thread.WaitFor(); }
  IDbWriteGuard* WriteGuard() override { return &m_Thread; }
  TSyncThread& Thread() { return m_Thread; }
  TSqlOpenParams OpenParams() const { return m_Db.OpenParams(); }

 private:
  TDMSyncDatabase m_Db;
  TZqAesCodec m_Codec;
  TSyncThread m_Thread;
};

// Registers the factory: a thread for every start whose endpoint address is set,
// none (sync off) while it is empty.
void RegisterDmSyncThreadFactory(TZqAesCodecSettings CodecSettings = {});

// The real thread behind the data module's seam (nullptr: no sync).
TSyncThread* DmSyncThreadOf(TDM& Dm);
