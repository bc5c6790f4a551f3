/*
 * Moves the one SETTINGS row to and from the settings screen's values and decides whether a save
 * may go ahead. LoadSettings fills a TSettingsScreen; SaveSettings turns that screen back into
 * column values, throws at the first failed check, then reads the row again and lists the columns
 * that differ. Check mode and saving share this pass, and just saving goes on to the updates. The
 * caller's TSettingsScreen is working state: SaveSettings rewrites its texts and its lock flags.
 * The sender role has its own path through SenderRoleChangeTo and ChangeSenderRole, and
 * SaveSettings neither compares nor writes it.
 */
#include "database/DmSettings.h"

#include <filesystem>
#include <system_error>

#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "components/ZqGridCore.h"
#include "components/ZqFormat.h"
#include "database/DataModule.h"
#include "database/DmUsers.h"

namespace {

// Used for the ledger accounts, where "0" and "-5" must fail. The number is just a test:
// SaveSettings stores the text as typed.
bool IsWholeNumberAboveZero(const std::string& s) {
  int32_t n = 0;
  return TryStrToInt(s, n) && n > 0;
}

int CurrentYear() {
  int y, m, d;
  DecodeDate(ZqToday(), y, m, d);
  return y;
}

bool DefaultForceDirectories(const std::string& sDir) {
  std::error_code ec;
  // The error_code overloads keep a file system failure from throwing. The answer comes from
  // is_directory because create_directories also returns false for a folder that already exists.
  std::filesystem::create_directories(sDir, ec);
  return std::filesystem::is_directory(sDir, ec);
}

// Columns and values of the comparison, in the order they are written.
struct TIntSetting {
  // Goes into the UPDATE text itself, as a column name cannot be a bound parameter, so it must be
  // a literal column name.
  const char* szColumn;
  int32_t nStored;
  int32_t nScreen;
};
// Text counterpart of TIntSetting; the screen value is bound as a parameter, so quotes in it need
// no escaping.
struct TStrSetting {
  const char* szColumn;
  std::string sStored;
  std::string sScreen;
};

}  // namespace

// Any number other than 1 or 2 reads as "Zorgverlener", including the default 0.
// SenderRoleChangeTo uses these words in reverse, so they must stay distinct.
std::string SenderRoleName(int32_t nRole) {
  switch (nRole) {
    case 1: return "Praktijk";
    case 2: return "Instelling";
    default: return "Zorgverlener";
  }
}

bool SoapIsTestIssuer(const std::string& sIssuer) { return StrContains("TEST", sIssuer, false); }

std::string AgbFieldText(int32_t nAgb) { return nAgb != 0 ? std::to_string(nAgb) : std::string(); }

// For example " ab 12 cd " becomes "AB12CD". SaveSettings counts the length of what is left, so
// spaces copied along with a serial number do not make it invalid.
std::string CleanCertSerial(const std::string& s) { return RemoveChars(UpperAscii(TrimLowChars(s)), " "); }

void LoadSettingsNumbers(TDM& Dm, TSettingsScreen& Scr) {
  // The stored claim number is the year times 100000 plus a sequence number: 202500042 gives 42
  // here. SaveSettings puts the year back in front.
  Scr.nDeclNextNr = Dm.DbGetIntDef("SELECT FDC_NEXT_YNR FROM SETTINGS", 0) % 100000;
  Scr.nInvNextNr = Dm.DbGetIntDef("SELECT FINV_NEXT_NR FROM SETTINGS", 0);
}

TSettingsScreen LoadSettings(TDM& Dm) {
  TSettingsScreen Scr;
  LoadSettingsNumbers(Dm, Scr);
  int32_t nAgb = 0;
  // The role is loaded for display; a changed nSenderRole in the screen has no effect on
  // SaveSettings.
  Dm.DbGet2IntDef("SELECT FAANBIEDER, FSOAP_SND_ROL FROM SETTINGS", nAgb, Scr.nSenderRole, assAllowNullFields, 0, 0);
  Scr.sAanbieder = AgbFieldText(nAgb);
  int32_t nInv = 0, nUseVat = 0, nComm = 0, nPull = 0, nConfirm = 0, nNoPwd = 0, nEuro = 0;
  Dm.DbGet7IntDef(
      "SELECT FINV_NEXT_NR, FUSE_VAT, FCOMM_TYPE, FSOAP_PULL_TYPE, FSOAP_CONFIRM_RCV, FNO_PWD_WARN, FEDIT_EURO_AS_PCT "
      "FROM SETTINGS",
      nInv, nUseVat, nComm, nPull, nConfirm, nNoPwd, nEuro, assAllowNullFields, 0, 0, 0, 0, 0, 0, 0);
  int32_t nS1 = 0, nGeneric = 0;
  Dm.DbGet2IntDef("SELECT FS1PLAN, FUSE_GENERIC_PROD FROM SETTINGS", nS1, nGeneric, assAllowNullFields, 0, 0);
  Scr.nInvNextNr = nInv;
  Scr.bUseVat = nUseVat != 0;
  // Set whatever FCOMM_TYPE holds, so the loaded flags do not always reproduce the stored value.
  // SaveSettings therefore compares with the column itself.
  Scr.bUseXml = true;
  Scr.bUseSoap = nComm == ctSoapOnly || nComm == ctBoth;
  // One stored number feeds two flags: 1 sets WMO alone, 2 sets JW alone, 3 sets both and 0
  // neither. SaveSettings combines them again in the same way.
  Scr.bPullWmo = nPull == sptWmoOnly || nPull == sptBoth;
  Scr.bPullJw = nPull == sptJwOnly || nPull == sptBoth;
  Scr.bConfirmRcv = nConfirm != 0;
  Scr.bNoPwdWarn = nNoPwd != 0;
  Scr.nEditEuroAsPct = nEuro;
  Scr.bS1Plan = nS1 != 0;
  Scr.bUseGenericProd = nGeneric != 0;
  Dm.DbGet3StrDef("SELECT FCERT_ISSUER, FCERT_NAME, FCERT_SERIALNUM FROM SETTINGS", Scr.sCertIssuer, Scr.sCertName,
                  Scr.sCertSerial, assAllowNullFields, "", "", "");
  Scr.LockCertificateFields();
  Dm.DbGet8StrDef("SELECT FVAT_NBR, FCOMPANY, FINFCARE_KEY, FKVK, FIBAN, FEMAIL, FAUTOBAK_DIR, FINV_FMT FROM SETTINGS",
                  Scr.sVatNbr, Scr.sCompany, Scr.sInfCareKey, Scr.sKvk, Scr.sIban, Scr.sEmail, Scr.sBakDir,
                  Scr.sInvFmt, assAllowNullFields, "", "", "", "", "", "", "", "");
  Dm.DbGet7StrDef(
      "SELECT FSTRAAT, FHUISNR, FPOSTCODE, FWOONPLAATS, FBH_DAGBOEK, FBH_OMZET_GBREK, FBH_DEBITEUR_GBREK FROM SETTINGS",
      Scr.sStraat, Scr.sHuisNr, Scr.sPostcode, Scr.sWoonplaats, Scr.sBhDagboek, Scr.sBhOmzet, Scr.sBhDebiteur,
      assAllowNullFields, "", "", "", "", "", "", "");
  return Scr;
}

// Scr keeps its normalised texts even in check mode or when a later check throws. A returned
// result means that the checks passed. bChanged stays true after a successful save: it tells that
// differences were found, not that some remain.
TSettingsSaveResult SaveSettings(TDM& Dm, TSettingsScreen& Scr, bool bSave, const TSettingsContext& Ctx) {
  TSettingsSaveResult Res;
  // Comes before the normalising, so a refused save leaves Scr as the user typed it. Check mode
  // needs no write right.
  if (bSave && !Ctx.bAllowWrite) throw EZqError(READ_ONLY_NOTICE, HC_INFORMATION);

  // 1. Normalise.
  for (std::string* p : {&Scr.sCompany, &Scr.sEmail, &Scr.sStraat, &Scr.sHuisNr, &Scr.sWoonplaats, &Scr.sInvFmt,
                         &Scr.sInfCareKey, &Scr.sBhDagboek, &Scr.sBhOmzet, &Scr.sBhDebiteur, &Scr.sBakDir,
                         &Scr.sAanbieder})
    *p = TrimLowChars(*p);
  for (std::string* p : {&Scr.sVatNbr, &Scr.sKvk, &Scr.sIban}) *p = UpperAscii(TrimLowChars(*p));
  // The sender's address as a client's and a debtor's.
  Scr.sPostcode = TidyPostcode(Scr.sPostcode);
  // A locked field keeps its loaded text untouched; only an unlocked one was open to typing and
  // needs tidying.
  if (Scr.bCertIssuerUnlocked) Scr.sCertIssuer = TrimLowChars(Scr.sCertIssuer);
  if (Scr.bCertNameUnlocked) Scr.sCertName = TrimLowChars(Scr.sCertName);
  if (Scr.bCertSerialUnlocked) Scr.sCertSerial = CleanCertSerial(Scr.sCertSerial);
  int32_t nAgb = 0;
  // Text that is no number becomes 0, which the range check of step 4 refuses. With
  // synchronisation on and another code stored, the synchronisation message comes first.
  if (!TryStrToInt(Scr.sAanbieder, nAgb)) nAgb = 0;

  // 2. Channels.
  int32_t nComm = ctNone;
  if (Scr.bUseXml && Scr.bUseSoap) nComm = ctBoth;
  else if (Scr.bUseXml) nComm = ctXMLOnly;
  else if (Scr.bUseSoap) nComm = ctSoapOnly;
  else
    throw ESettingsCheck(TSettingsField::sfUseXML,
                         "Minimaal één communicatie-methode moet geselecteerd zijn! Beide methoden is ook toegestaan.");
  // 3. Message types.
  int32_t nPull = sptNone;
  // Neither type chosen is accepted while SOAP is off, and sptNone is then stored; with SOAP on at
  // least one is required.
  if (Scr.bPullWmo && Scr.bPullJw) nPull = sptBoth;
  else if (Scr.bPullWmo) nPull = sptWmoOnly;
  else if (Scr.bPullJw) nPull = sptJwOnly;
  else if (Scr.bUseSoap)
    throw ESettingsCheck(TSettingsField::sfPullWMO,
                         "Minimaal één bericht-type moet opgehaald worden! Door een ongebruikt type uit te schakelen, "
                         "verloopt de communicatie iets sneller.");
  // 4. AGB code.
  const int32_t nStoredAgb = Dm.DbGetIntDef("SELECT FAANBIEDER FROM SETTINGS", 0);
  if (nAgb != nStoredAgb && Ctx.bSyncEnabled)
    throw ESettingsCheck(TSettingsField::sfAanbieder,
                         "Automatische Cloud-Synchronisatie is geconfigureerd voor deze configuratie. De AGB mag niet "
                         "zondermeer aangepast worden.");
  // The code is held as a number, so a leading zero is gone: 01000000 is 1000000, the lowest value
  // of the first range. The second range, 99900 to 99999, is accepted besides it.
  if (!(nAgb >= 1000000 && nAgb <= 99999999) && !(nAgb >= 99900 && nAgb <= 99999))
    throw ESettingsCheck(TSettingsField::sfAanbieder,
                         "Ongeldige AGB code! Een geldige AGB code is een 8 cijferig nummer, waarvan de eerste 2 cijfers "
                         "niet beide 0 mogen zijn.");
  // 5. VAT number.
  if (!Scr.sVatNbr.empty() && !IsValidBtwNr(Scr.sVatNbr, false))
    throw ESettingsCheck(TSettingsField::sfMijnBTW,
                         "Ongeldig BTW nummer! Indien gedefiniëerd moet dit beginnen met NL, dan 9 cijfers, dan B en als "
                         "laatste 2 cijfers. Bijvoorbeeld: NL003456789B01");
  // An empty VAT number passes as long as no VAT is invoiced.
  if (Scr.sVatNbr.empty() && Scr.bUseVat)
    throw ESettingsCheck(TSettingsField::sfMijnBTW,
                         SafeFormat("Vul BTW nummer in als '%s' aangevinkt is", SETTINGS_USE_VAT_TEXT));
  // 6. Next invoice number.
  if (Scr.nInvNextNr < 1)
    throw ESettingsCheck(TSettingsField::sfInvoiceNextNbr, "Ongeldig eerstvolgend factuurnummer!");
  if (!Dm.IsNextInvoiceNumberFree(Scr.nInvNextNr))
    throw ESettingsCheck(TSettingsField::sfInvoiceNextNbr, "Eerstvolgend factuurnummer is al eerder gebruikt!");
  // 7. Next claim number.
  if (Scr.nDeclNextNr < 1)
    throw ESettingsCheck(TSettingsField::sfDeclNextNbr, "Ongeldig eerstvolgend declaratienummer!");
  // Year 2025 with 42 on the screen gives 202500042. This full number is tested for being free and
  // is the one written later, so both use the same year.
  const int32_t nDeclYNr = CurrentYear() * 100000 + Scr.nDeclNextNr;
  if (!Dm.IsNextDeclarationNumberFree(nDeclYNr))
    throw ESettingsCheck(TSettingsField::sfDeclNextNbr, "Eerstvolgend declaratienummer is al eerder gebruikt!");
  // 8. Certificate.
  const size_t nSerialLen = Scr.sCertSerial.size();
  const bool bSerialLenOk = nSerialLen == 32 || nSerialLen == 40;
  // An unlocked serial number of the wrong length puts the focus on its own field. The next check
  // also covers locked fields and missing issuer or name, and points to the SOAP choice instead.
  if (Scr.bCertSerialUnlocked && Scr.bUseSoap && !bSerialLenOk)
    throw ESettingsCheck(TSettingsField::sfCertSerialNum,
                         "Ongeldig certificaat serienummer. Voer 32 of 40 cijfers en letters in (32 voor G3, 40 voor G4 "
                         "certificaat), ZONDER scheidingstekens zoals spaties, punten, etc.");
  if (Scr.bUseSoap && (!bSerialLenOk || Scr.sCertIssuer.empty() || Scr.sCertName.empty()))
    throw ESettingsCheck(TSettingsField::sfUseSoap,
                         "Ongeldige certificaat gegevens. Voer geldige certificaatgegevens in (uitgever, naam en "
                         "serienummer), bij gebruik van gecertificeerde internet-communicatie.");
  // 9. Product codes.
  bool bProdCodesChanged = false;
  // Without a product-code list the flag stays false, which also keeps the save below from using
  // the null pointer.
  if (Ctx.pProdCodes) {
    const std::string sErr = Ctx.pProdCodes->ValidateProdCodes(bProdCodesChanged);
    if (!sErr.empty()) throw ESettingsCheck(TSettingsField::sfProdCodes, sErr);
  }
  // 10. Ledger accounts.
  if (!Scr.sBhOmzet.empty() && !IsWholeNumberAboveZero(Scr.sBhOmzet))
    throw ESettingsCheck(TSettingsField::sfBhOmzetGBRekening,
                         "De Grootboek-omzetrekening dient een positief geheel getal te zijn. Laat leeg indien niet "
                         "gebruikt");
  if (!Scr.sBhDebiteur.empty() && !IsWholeNumberAboveZero(Scr.sBhDebiteur))
    throw ESettingsCheck(TSettingsField::sfBhDebiteurenGBRekening,
                         "De Grootboek-debiteurenrekening dient een positief geheel getal te zijn. Laat leeg indien "
                         "niet gebruikt");
  // The value is a combo index, so any other number, such as -1, is a programming error and not a
  // typing mistake. It is logged and raised as an assertion, without a field to focus.
  if (Scr.nEditEuroAsPct != 0 && Scr.nEditEuroAsPct != 1) {
    LogFmt(llError, "SaveSettings: bad item index %d of FEDIT_EURO_AS_PCT", Scr.nEditEuroAsPct);
    throw EZqAssertionFailed(SafeFormat("Ongeldige keuze voor de tijdregistratie (%d)", Scr.nEditEuroAsPct));
  }

  // 11. Compare. The claim number field is compared with the number part of
  // the stored value: a new calendar year alone is no change.
  const TSettingsScreen Db = LoadSettings(Dm);
  const int32_t nStoredDeclYNr = Dm.DbGetIntDef("SELECT FDC_NEXT_YNR FROM SETTINGS", 0);
  // The first value is the stored one, the second the screen's; swapping them would still detect
  // changes but write the old value back. Booleans become 0 or 1, as the columns are updated with
  // %d.
  const std::vector<TIntSetting> Ints1 = {
      {"FAANBIEDER", nStoredAgb, nAgb},
      {"FINV_NEXT_NR", Db.nInvNextNr, Scr.nInvNextNr},
      {"FDC_NEXT_YNR", nStoredDeclYNr % 100000, Scr.nDeclNextNr},
      {"FCOMM_TYPE", Dm.DbGetIntDef("SELECT FCOMM_TYPE FROM SETTINGS", 0), nComm},
      {"FSOAP_PULL_TYPE", Dm.DbGetIntDef("SELECT FSOAP_PULL_TYPE FROM SETTINGS", 0), nPull},
      {"FSOAP_CONFIRM_RCV", Db.bConfirmRcv, Scr.bConfirmRcv},
      {"FUSE_GENERIC_PROD", Db.bUseGenericProd, Scr.bUseGenericProd},
      {"FNO_PWD_WARN", Db.bNoPwdWarn, Scr.bNoPwdWarn},
      {"FS1PLAN", Db.bS1Plan, Scr.bS1Plan},
      {"FUSE_VAT", Db.bUseVat, Scr.bUseVat},
  };
  std::vector<TStrSetting> Strs = {
      {"FCOMPANY", Db.sCompany, Scr.sCompany},         {"FINFCARE_KEY", Db.sInfCareKey, Scr.sInfCareKey},
      {"FBH_DAGBOEK", Db.sBhDagboek, Scr.sBhDagboek},   {"FBH_OMZET_GBREK", Db.sBhOmzet, Scr.sBhOmzet},
      {"FBH_DEBITEUR_GBREK", Db.sBhDebiteur, Scr.sBhDebiteur},
      {"FVAT_NBR", Db.sVatNbr, Scr.sVatNbr},           {"FKVK", Db.sKvk, Scr.sKvk},
      {"FIBAN", Db.sIban, Scr.sIban},                  {"FEMAIL", Db.sEmail, Scr.sEmail},
      {"FSTRAAT", Db.sStraat, Scr.sStraat},            {"FHUISNR", Db.sHuisNr, Scr.sHuisNr},
      {"FPOSTCODE", Db.sPostcode, Scr.sPostcode},      {"FWOONPLAATS", Db.sWoonplaats, Scr.sWoonplaats},
      {"FAUTOBAK_DIR", Db.sBakDir, Scr.sBakDir},       {"FINV_FMT", Db.sInvFmt, Scr.sInvFmt},
  };
  // Added only when unlocked, so a locked certificate field cannot reach the UPDATE. These
  // additions must come before the pointers below are taken, since a growing vector may move its
  // elements.
  if (Scr.bCertIssuerUnlocked) Strs.push_back({"FCERT_ISSUER", Db.sCertIssuer, Scr.sCertIssuer});
  if (Scr.bCertNameUnlocked) Strs.push_back({"FCERT_NAME", Db.sCertName, Scr.sCertName});
  if (Scr.bCertSerialUnlocked) Strs.push_back({"FCERT_SERIALNUM", Db.sCertSerial, Scr.sCertSerial});
  const TIntSetting EuroAsPct{"FEDIT_EURO_AS_PCT", Db.nEditEuroAsPct, Scr.nEditEuroAsPct};

  // Pointers into Ints1 and Strs: both vectors must stay alive and unaltered until the updates
  // have run.
  std::vector<const TIntSetting*> ChangedInts;
  std::vector<const TStrSetting*> ChangedStrs;
  for (const TIntSetting& s : Ints1)
    if (s.nStored != s.nScreen) ChangedInts.push_back(&s);
  for (const TStrSetting& s : Strs)
    if (s.sStored != s.sScreen) ChangedStrs.push_back(&s);
  // Kept apart from Ints1 so that this column is reported and written after the text columns.
  const bool bEuroChanged = EuroAsPct.nStored != EuroAsPct.nScreen;
  for (const TIntSetting* p : ChangedInts) Res.ChangedColumns.push_back(p->szColumn);
  for (const TStrSetting* p : ChangedStrs) Res.ChangedColumns.push_back(p->szColumn);
  if (bEuroChanged) Res.ChangedColumns.push_back(EuroAsPct.szColumn);
  if (bProdCodesChanged) Res.ChangedColumns.push_back("PROD_CODES");
  Res.bChanged = !Res.ChangedColumns.empty();

  if (Res.bChanged && bSave) {
    // The extra backup folder must exist before its path is stored.
    if (Db.sBakDir != Scr.sBakDir && !Scr.sBakDir.empty()) {
      // Mixing a std::function with a plain function makes the conditional yield a temporary;
      // binding it to a const reference keeps it alive for the call. A refused folder throws
      // before the transaction starts, so no column is updated.
      const auto& Force = Ctx.ForceDirectories ? Ctx.ForceDirectories : DefaultForceDirectories;
      if (!Force(Scr.sBakDir))
        throw ESettingsCheck(TSettingsField::sfBakDir,
                             "De extra backup locatie bestaat niet en kon niet aangemaakt worden.");
    }
    std::vector<std::string> NumberLogs;
    TSqlTransaction Tx = Dm.StartTransaction();
    for (const TIntSetting* p : ChangedInts) {
      const std::string sColumn = p->szColumn;
      // The screen holds only the sequence part, so the year is added here. With 202400042 stored,
      // changing 42 to 43 in 2025 writes 202500043; leaving 42 alone writes nothing.
      const int32_t nValue = sColumn == "FDC_NEXT_YNR" ? nDeclYNr : p->nScreen;
      Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET %s = %d", p->szColumn, nValue));
      if (sColumn == "FINV_NEXT_NR" || sColumn == "FDC_NEXT_YNR")
        NumberLogs.push_back(FormatUS("User changed setting %s to %d!", p->szColumn, nValue));
    }
    for (const TStrSetting* p : ChangedStrs)
      Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET %s = :P1", p->szColumn), {p->sScreen});
    if (bEuroChanged) Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET FEDIT_EURO_AS_PCT = %d", EuroAsPct.nScreen));
    // Runs inside the open transaction, before the commit, so that the product codes and the
    // settings are committed together.
    if (bProdCodesChanged) Ctx.pProdCodes->SaveProdCodes();
    Tx.Commit();
    // Logged after the commit, so a save that throws earlier leaves no line about a number that
    // was not committed.
    for (const std::string& sLog : NumberLogs) Log(llWarning, sLog);
  }
  // The recovery copy of a newly chosen backup folder goes with the folder's saving.
  if (bSave) Dm.WritePendingRecoveryCopy();
  if (Res.bChanged && !bSave) Res.sErrorLine = SETTINGS_UNSAVED_MSG;
  // Unsaved changes in check mode leave the fields unlocked; locking them would drop the typed
  // certificate values from the save that follows.
  if (!Res.bChanged || bSave) Scr.LockCertificateFields();
  return Res;
}

int32_t SenderRoleChangeTo(TDM& Dm, const std::string& sTyped) {
  int32_t nNew = -1;
  for (int32_t n = 0; n <= 2; ++n)
    if (sTyped == SenderRoleName(n)) nNew = n;
  if (nNew < 0) return -1;
  const std::string sCurrent = SenderRoleName(Dm.DbGetIntDef("SELECT FSOAP_SND_ROL FROM SETTINGS", 0));
  // Compares the words, not the numbers: a stored 7 reads as "Zorgverlener", so typing that word
  // is no change and gives -1.
  return sCurrent == SenderRoleName(nNew) ? -1 : nNew;
}

bool ChangeSenderRole(TDM& Dm, const std::string& sTyped, bool bAllowWrite,
                      const std::function<bool(const std::string&)>& Confirm) {
  const int32_t nNew = SenderRoleChangeTo(Dm, sTyped);
  // An unknown or unchanged role ends here quietly, before the write right is looked at, so a user
  // without that right gets no notice for it.
  if (nNew < 0) return false;
  const std::string sCurrent = SenderRoleName(Dm.DbGetIntDef("SELECT FSOAP_SND_ROL FROM SETTINGS", 0));
  if (!bAllowWrite) throw EZqError(READ_ONLY_NOTICE, HC_INFORMATION);
  // Confirm must hold a function, as calling an empty std::function throws. Any answer but true
  // leaves the stored role as it is.
  if (!Confirm(SafeFormat("U staat op het punt om uw Afzender-Rol aan te passen van %s naar %s.\r\r"
                          "Weet u zeker dat u hiermee door wilt gaan?",
                          sCurrent, SenderRoleName(nNew))))
    return false;
  Dm.DbExecSQL(FormatUS("UPDATE SETTINGS SET FSOAP_SND_ROL = %d", nNew));
  return true;
}
