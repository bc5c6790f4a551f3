/*
 * Answers the main window's queries from the data module. The three Db reads first check Open(),
 * so a database that is closed or failed to open yields the caller's default or an empty list.
 */
#include "shell/ShellDataAdapter.h"

int32_t TShellDataAdapter::AanbiederID() { return DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0); }

int32_t TShellDataAdapter::DbGetIntDef(const std::string& sSql, int32_t nDefault) {
  return Open() ? m_Dm.DbGetIntDef(sSql, nDefault) : nDefault;
}

std::string TShellDataAdapter::DbGetStrDef(const std::string& sSql, const std::string& sDefault) {
  return Open() ? m_Dm.DbGetStrDef(sSql, sDefault) : sDefault;
}

TZqTextTagList TShellDataAdapter::DbGetTextTagList(const std::string& sSql) {
  TZqTextTagList Rows;
  if (!Open()) return Rows;
  TDbList List;
  m_Dm.DbGetList(sSql, List, true);
  // An item without an object gets tag 0, the same as a stored 0.
  for (const auto& Item : List) Rows.emplace_back(Item.sText, Item.bHasObject ? Item.nObject : 0);
  return Rows;
}

TZqCertDetails TShellDataAdapter::GetCertificateDetailsFromDB() {
  return m_CertDetails ? m_CertDetails() : TZqCertDetails{};
}
