/*
 * Compares the AES codec with the openssl command line in both directions and checks how its file
 * operations fail and finish. The raw CBC test passes key and IV directly; the file tests set a
 * password, from which the codec derives its key. Work files live in a temporary folder per test,
 * and their content comes from a repeatable byte pattern, so an expected text can be built again
 * instead of kept.
 */
#include "platform/crypto/ZqAesCodec.h"
#include "platform/os/ZqOsFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/base/ZqError.h"
#include "support/TestSupport.h"

namespace {

// Runs a program with an argument vector (no shell) and answers its exit code.
int RunArgv(const std::vector<std::string>& Args) {
  std::vector<char*> Argv;
  // execvp wants non-const pointers but does not change the strings. They point into Args, which
  // outlives the call.
  for (const std::string& s : Args) Argv.push_back(const_cast<char*>(s.c_str()));
  // execvp finds the end of the arguments by this null pointer.
  Argv.push_back(nullptr);
  const pid_t Pid = fork();
  if (Pid == 0) {
    execvp(Argv[0], Argv.data());
    // Reached only when execvp failed. _exit leaves out the exit handlers and stdio buffers that
    // the child copied from the test process.
    _exit(127);
  }
  int nStatus = 0;
  waitpid(Pid, &nStatus, 0);
  // A child ended by a signal has no exit code; -1 keeps it from passing for success.
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::string Hex(std::string_view s) {
  static const char k[] = "0123456789abcdef";
  std::string o;
  // Unsigned, because a negative char would index before the table. Byte 0xAB gives "ab".
  for (unsigned char c : s) {
    o += k[c >> 4];
    o += k[c & 15];
  }
  return o;
}

std::string Bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // Without i >> 5 the pattern would repeat after 256 bytes, since 131 * 256 is a multiple of 256.
  // With it, each byte is 8 more (modulo 256) than the one 256 places earlier, so swapped or
  // repeated stretches show.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 5)) & 0xff);
  return s;
}

}  // namespace

TEST(ZqAesCodec, RawCbcMatchesOpensslCliOnSameKeyAndIv) {
  TTempDir Dir;
  const std::string sKey = Bytes(32, 1), sIv = Bytes(16, 2);
  // The sizes lie around the 16-byte block: padding turns 0, 1 and 15 bytes into 16, and 16 and 17
  // into 32.
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 4096u}) {
    const std::string sPlain = Bytes(n, 3);
    const std::string sIn = (Dir.Path() / "in").string(), sOut = (Dir.Path() / "out").string();
    WriteTextFile(sIn, sPlain);
    // With -K and -iv openssl derives nothing and writes no salt header, so its output can be
    // compared byte for byte.
    ASSERT_EQ(0, RunArgv({"openssl", "enc", "-aes-256-cbc", "-K", Hex(sKey), "-iv", Hex(sIv), "-in", sIn, "-out",
                          sOut}));
    const std::string sCli = ReadTextFile(sOut);
    EXPECT_EQ(sCli, ZqAes256CbcEncrypt(sKey, sIv, sPlain)) << n;
    EXPECT_EQ(sPlain, ZqAes256CbcDecrypt(sKey, sIv, sCli)) << n;
  }
  EXPECT_THROW(ZqAes256CbcEncrypt("short", sIv, "x"), EZqError);
}

TEST(ZqAesCodec, FileFormatIsReadByOpensslAndBack) {
  TTempDir Dir;
  TZqAesCodecSettings S;
  S.nKdfIterations = 1000;  // keep the test quick; the layout is what is checked
  TZqAesCodec Codec(S);
  Codec.SetPassword("geheim wachtwoord");
  // 70000 is exactly 4375 blocks, so padding adds a whole block: 70016 bytes, and 70032 with
  // openssl's 16-byte salt header.
  const std::string sPlain = Bytes(70000, 5);
  const std::string sSrc = (Dir.Path() / "a.sdb").string(), sEnc = (Dir.Path() / "a.snd").string();
  WriteTextFile(sSrc, sPlain);
  Codec.EncryptFile(sSrc, sEnc);
  EXPECT_EQ(TZqAesCodec::EncryptedSize(sPlain.size()), std::filesystem::file_size(sEnc));
  EXPECT_TRUE(TZqAesCodec::IsPlausibleEncryptedSize(std::filesystem::file_size(sEnc)));

  const std::string sCliPlain = (Dir.Path() / "cli.out").string();
  // The file does not record the iteration count or digest. Both must equal the codec's settings,
  // or openssl derives another key.
  ASSERT_EQ(0, RunArgv({"openssl", "enc", "-d", "-aes-256-cbc", "-pbkdf2", "-iter", "1000", "-md", "sha256", "-pass",
                        "pass:geheim wachtwoord", "-in", sEnc, "-out", sCliPlain}));
  EXPECT_EQ(sPlain, ReadTextFile(sCliPlain));

  const std::string sCliEnc = (Dir.Path() / "cli.enc").string(), sBack = (Dir.Path() / "back").string();
  // The salt is random, so the two encrypted files differ; only the decrypted text can be
  // compared.
  ASSERT_EQ(0, RunArgv({"openssl", "enc", "-aes-256-cbc", "-salt", "-pbkdf2", "-iter", "1000", "-md", "sha256",
                        "-pass", "pass:geheim wachtwoord", "-in", sSrc, "-out", sCliEnc}));
  Codec.DecryptFile(sCliEnc, sBack);
  EXPECT_EQ(sPlain, ReadTextFile(sBack));
}

TEST(ZqAesCodec, WrongPasswordDamageAndNoPasswordFailWithoutOutput) {
  TTempDir Dir;
  TZqAesCodecSettings S;
  S.nKdfIterations = 1000;
  TZqAesCodec Codec(S);
  const std::string sSrc = (Dir.Path() / "a").string(), sEnc = (Dir.Path() / "a.enc").string(),
                    sOut = (Dir.Path() / "a.out").string();
  WriteTextFile(sSrc, Bytes(5000, 9));
  EXPECT_THROW(Codec.EncryptFile(sSrc, sEnc), EZqError);  // no password set
  Codec.SetPassword("een");
  Codec.EncryptFile(sSrc, sEnc);
  Codec.SetPassword("twee");
  // CBC has no integrity check: about one wrong key in 256 still ends in valid padding
  // (the swap's integrity check catches that). It never gives back the plain text.
  try {
    Codec.DecryptFile(sEnc, sOut);
    EXPECT_NE(Bytes(5000, 9), ReadTextFile(sOut));
  } catch (const EZqError&) {
    EXPECT_FALSE(std::filesystem::exists(sOut));
  }
  // Clears what a wrong key with valid padding may have left, so the later check sees only the
  // next call's output. Removing an absent file is no error here.
  std::filesystem::remove(sOut);
  Codec.ClearPassword();
  EXPECT_FALSE(Codec.HasPassword());
  WriteTextFile(sEnc, "plain text, not ours");
  // With a password set, the refusal below comes from the file's content.
  Codec.SetPassword("een");
  EXPECT_THROW(Codec.DecryptFile(sEnc, sOut), EZqError);
  EXPECT_FALSE(std::filesystem::exists(sOut));
  // No half-written file is left beside the output either.
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(Dir.Path()), {}));
}

TEST(ZqAesCodec, TheOutputIsOnDiskBeforeItHasItsName) {
  TTempDir Dir;
  TZqAesCodecSettings S;
  S.nKdfIterations = 1000;
  TZqAesCodec Codec(S);
  Codec.SetPassword("een");
  const std::string sSrc = (Dir.Path() / "a").string(), sEnc = (Dir.Path() / "a.enc").string(),
                    sOut = (Dir.Path() / "a.out").string();
  WriteTextFile(sSrc, Bytes(70000, 3));
  // Encryption goes first, because decryption reads the file it made.
  for (const bool bEncrypt : {true, false}) {
    SCOPED_TRACE(bEncrypt);
    const std::string& sDst = bEncrypt ? sEnc : sOut;
    std::vector<TZqDiskStep> Steps;
    {
      TZqDiskTraceScope Trace([&](const TZqDiskEvent& E) {
        // Writes are left out, and so are renames to another name; every sync counts.
        if (E.Step != TZqDiskStep::dsWritten && (E.Step != TZqDiskStep::dsRenamed || E.sPath == sDst))
          Steps.push_back(E.Step);
      });
      bEncrypt ? Codec.EncryptFile(sSrc, sEnc) : Codec.DecryptFile(sEnc, sOut);
    }
    // Syncing the file before the rename keeps a crash from leaving the final name on incomplete
    // data. Syncing the folder afterwards makes the rename itself last.
    EXPECT_EQ((std::vector<TZqDiskStep>{TZqDiskStep::dsFileSynced, TZqDiskStep::dsRenamed,
                                        TZqDiskStep::dsFolderSynced}),
              Steps);
    // Only the owner may read or write the result, which after decryption is plain text.
    EXPECT_EQ(0600u, static_cast<unsigned>(std::filesystem::status(sDst).permissions() & std::filesystem::perms::all));
  }
  EXPECT_EQ(Bytes(70000, 3), ReadTextFile(sOut));
}

TEST(ZqAesCodec, PasswordTweakIsASetting) {
  const std::string sSecret(64, 'a');
  TZqAesCodecSettings S;
  const std::string sPw = ZqMakeCodecPassword(sSecret, S);
  ASSERT_EQ(64u, sPw.size());
  EXPECT_EQ(S.cPasswordTweakChar, sPw[S.nPasswordTweakPos]);
  // The other 63 characters stay as they were, so exactly one position is replaced.
  EXPECT_EQ(63, std::count(sPw.begin(), sPw.end(), 'a'));
  S.nPasswordTweakPos = 0;
  S.cPasswordTweakChar = 'Z';
  EXPECT_EQ('Z', ZqMakeCodecPassword(sSecret, S)[0]);
  EXPECT_THROW(ZqMakeCodecPassword("kort", TZqAesCodecSettings{}), EZqError);
}
