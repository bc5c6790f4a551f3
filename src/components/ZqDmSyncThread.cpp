/*
 * Ties a data module to its sync thread: the registered factory builds an adapter that owns
 * connection, codec and thread together.
 */
#include "components/ZqDmSyncThread.h"

#include "components/ZqError.h"
#include "database/DbSecrets.h"

// m_Thread receives pointers to m_Db and m_Codec, so both must stay declared before it.
TDmSyncThreadAdapter::TDmSyncThreadAdapter(const TDmSyncThreadParams& P, TZqAesCodecSettings CodecSettings,
                                           TSyncHttpOptions HttpOptions)
    : m_Db((ZqAssert(P.pDm != nullptr, "TDmSyncThreadAdapter without data module"), *P.pDm),
           ReadDbSecrets(P.pDm->m_sIniDir)),
      m_Codec(CodecSettings),
      m_Thread(&m_Db, &m_Codec, P.sPhpSvr, P.sDBLocationCode, P.sLogRelativeDir, P.sLogFilenameBasePart,
               std::move(HttpOptions)) {}

void RegisterDmSyncThreadFactory(TZqAesCodecSettings CodecSettings) {
  SetDmSyncThreadFactory([CodecSettings](const TDmSyncThreadParams& P) -> std::unique_ptr<IDmSyncThread> {
    if (P.sPhpSvr.empty() || P.pDm == nullptr) return nullptr;
    return std::make_unique<TDmSyncThreadAdapter>(P, CodecSettings);
  });
}

// Also returns nullptr when m_DBSync holds another implementation.
TSyncThread* DmSyncThreadOf(TDM& Dm) {
  auto* p = dynamic_cast<TDmSyncThreadAdapter*>(Dm.m_DBSync.get());
  return p ? &p->Thread() : nullptr;
}
