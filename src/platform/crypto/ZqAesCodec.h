#pragma once
// The file codec of the shared database: AES-256 in CBC mode with PKCS#7 padding.
// A file is "Salted__", an 8-byte random salt and the cipher text; key and IV come
// from the password and the salt by PBKDF2-HMAC-SHA256 (the layout of
// `openssl enc -aes-256-cbc -pbkdf2 -md sha256`), so every workstation of an
// administration that knows the password reads the file.
#include <cstdint>
#include <string>
#include <string_view>

// Where the database's own secret text is changed into the file password. Kept as
// settings: every workstation of an administration must use the same values.
struct TZqAesCodecSettings {
  size_t nPasswordTweakPos = 23;     // zero-based position in the 64-character text
  char cPasswordTweakChar = '#';
  int nKdfIterations = 100000;
};

// The file password from the database's 64-character secret (SETTINGS.FAES).
// Raises EZqError for a text too short to hold the tweak position.
std::string ZqMakeCodecPassword(const std::string& sSecret, const TZqAesCodecSettings& Settings);

// Raw AES-256-CBC with PKCS#7 padding on a 32-byte key and a 16-byte IV.
std::string ZqAes256CbcEncrypt(std::string_view sKey, std::string_view sIv, std::string_view sPlain);
std::string ZqAes256CbcDecrypt(std::string_view sKey, std::string_view sIv, std::string_view sCipher);

class TZqAesCodec {
 public:
  explicit TZqAesCodec(TZqAesCodecSettings Settings = {}) : m_Settings(Settings) {}
  ~TZqAesCodec() { ClearPassword(); }
  TZqAesCodec(const TZqAesCodec&) = delete;
  TZqAesCodec& operator=(const TZqAesCodec&) = delete;

  const TZqAesCodecSettings& Settings() const { return m_Settings; }
  // The password is held only between these calls; it is wiped on clearing.
  void SetPassword(const std::string& sPassword);
  void ClearPassword() noexcept;
  bool HasPassword() const noexcept { return !m_sPassword.empty(); }

  // Whole files, streamed; the destination is written beside itself and renamed
  // into place when complete. Raise EZqError (a wrong password or a damaged file
  // fails the padding check on decryption).
  void EncryptFile(const std::string& sSrc, const std::string& sDst) const;
  void DecryptFile(const std::string& sSrc, const std::string& sDst) const;

  // Length of an encrypted file of nPlainSize bytes.
  static uint64_t EncryptedSize(uint64_t nPlainSize) { return 16 + (nPlainSize / 16 + 1) * 16; }
  // True when nSize can be the length of an encrypted file.
  static bool IsPlausibleEncryptedSize(uint64_t nSize) { return nSize >= 32 && nSize % 16 == 0; }

 private:
  void Transform(const std::string& sSrc, const std::string& sDst, bool bEncrypt) const;
  TZqAesCodecSettings m_Settings;
  std::string m_sPassword;
};
