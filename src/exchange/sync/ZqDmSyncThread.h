#pragma once
// The sync thread as the data module creates and ends it: the data module's
// connection, the file codec and the thread in one object.
#include "exchange/sync/ZQSyncModule.h"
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
  const TZqAesCodecSettings& CodecSettings() const { return m_Codec.Settings(); }

 private:
  TDMSyncDatabase m_Db;
  TZqAesCodec m_Codec;
  TSyncThread m_Thread;
};

// The codec's values from the ini file's "DBSync" section ("CodecTweakPos",
// "CodecTweakChar", "CodecKdfIterations"); absent or invalid keys keep Default.
// Every workstation of an administration must use the same values.
TZqAesCodecSettings ReadCodecSettings(const std::string& sIniFile, const TZqAesCodecSettings& Default);

// Registers the factory: a thread for every start whose endpoint address is set
// (the ini setting "SyncEndpoint"), none (sync off) while it is empty; the codec's
// values come from the ini file over CodecSettings.
void RegisterDmSyncThreadFactory(TZqAesCodecSettings CodecSettings = {});

// The real thread behind the data module's seam (nullptr: no sync).
TSyncThread* DmSyncThreadOf(TDM& Dm);
