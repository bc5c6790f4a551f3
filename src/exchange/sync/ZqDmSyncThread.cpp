/*
 * Builds the data module's sync thread together with the connection and codec it works on, and
 * registers the factory that hands it out. The ini file is read at each creation, so changed codec
 * values reach the next thread made.
 */
#include "exchange/sync/ZqDmSyncThread.h"

#include "components/ZQUtils_Files.h"
#include "platform/base/ZqError.h"
#include "database/DbSecrets.h"

// The comma expression runs the assert before P.pDm is dereferenced. m_Thread holds pointers to
// m_Db and m_Codec, so these must stay declared ahead of it.
TDmSyncThreadAdapter::TDmSyncThreadAdapter(const TDmSyncThreadParams& P, TZqAesCodecSettings CodecSettings,
                                           TSyncHttpOptions HttpOptions)
    : m_Db((ZqAssert(P.pDm != nullptr, "TDmSyncThreadAdapter without data module"), *P.pDm),
           ReadDbSecrets(P.pDm->KeyDir())),
      m_Codec(CodecSettings),
      m_Thread(&m_Db, &m_Codec, P.sPhpSvr, P.sDBLocationCode, P.sLogRelativeDir, P.sLogFilenameBasePart,
               std::move(HttpOptions)) {}

TZqAesCodecSettings ReadCodecSettings(const std::string& sIniFile, const TZqAesCodecSettings& Default) {
  TZqAesCodecSettings S = Default;
  const int32_t nPos = IniReadInt(sIniFile, "DBSync", "CodecTweakPos", static_cast<int32_t>(Default.nPasswordTweakPos));
  // Position 0 is valid here, whereas the iteration count below must be at least 1.
  if (nPos >= 0) S.nPasswordTweakPos = static_cast<size_t>(nPos);
  const std::string sChar = IniReadStr(sIniFile, "DBSync", "CodecTweakChar", std::string(1, Default.cPasswordTweakChar));
  if (sChar.size() == 1) S.cPasswordTweakChar = sChar[0];
  const int32_t nIter = IniReadInt(sIniFile, "DBSync", "CodecKdfIterations", Default.nKdfIterations);
  if (nIter > 0) S.nKdfIterations = nIter;
  return S;
}

void RegisterDmSyncThreadFactory(TZqAesCodecSettings CodecSettings) {
  SetDmSyncThreadFactory([CodecSettings](const TDmSyncThreadParams& P) -> std::unique_ptr<IDmSyncThread> {
    if (P.sPhpSvr.empty() || P.pDm == nullptr) return nullptr;
    return std::make_unique<TDmSyncThreadAdapter>(P, ReadCodecSettings(P.pDm->IniFilename(), CodecSettings));
  });
}

// Gives nullptr also when m_DBSync holds another IDmSyncThread implementation.
TSyncThread* DmSyncThreadOf(TDM& Dm) {
  auto* p = dynamic_cast<TDmSyncThreadAdapter*>(Dm.m_DBSync.get());
  return p ? &p->Thread() : nullptr;
}
