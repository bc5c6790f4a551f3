#pragma once
#include <string>
#include <string_view>

// Lower-case hexadecimal digests.
std::string ZqMd5Hex(std::string_view sData);
std::string ZqSha1Hex(std::string_view sData);
std::string ZqSha256Hex(std::string_view sData);

// MD5 over data that arrives in pieces (an upload streamed to disk).
class TZqMd5 {
 public:
  TZqMd5();
  ~TZqMd5();
  TZqMd5(const TZqMd5&) = delete;
  TZqMd5& operator=(const TZqMd5&) = delete;
  void Update(std::string_view sData);
  // 32 lower-case hexadecimal characters; ends the digest.
  std::string HexDigest();

 private:
  void* m_pCtx = nullptr;
};
