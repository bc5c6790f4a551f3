/*
 * Exercises a certificate store on a folder of PEM and PKCS#12 files. Test certificates issued by
 * a throwaway CA are written into the test's temporary folder, a store is built on that folder,
 * and Load fills the list. ClientCertificate then takes an index into that list and yields the
 * certificate with its private key, or throws. The passphrase source is passed to both calls,
 * because a file may need it at listing or only at first use.
 */
#include "platform/certstore/ZqCertStore.h"

#include <gtest/gtest.h>

#include "support/FakeVecozo.h"
#include "support/FakeVecozoPki.h"
#include "support/TestSupport.h"

namespace {

class CertStoreTest : public TTvlTest {
 protected:
  // GoogleTest builds a new fixture object per test, so this CA is not shared between tests.
  TTestCert Ca = MakeTestCa("VECOZO TEST CA G4", 7);
  TTestCert Issue(const std::string& sCN, long nSerial) {
    TTestCertSpec S;
    S.sCN = sCN;
    S.nSerial = nSerial;
    return IssueTestCert(Ca, S);
  }
};

}  // namespace

TEST_F(CertStoreTest, ListsPemAndPkcs12WithNamesSerialAndKey) {
  auto A = Issue("Zorg BV 1", 0x1A2B);
  auto B = Issue("Zorg BV 2", 0x0C);
  WriteTestPem(m_TempDir.Path() / "a.pem", A, "");
  WriteTestP12(m_TempDir.Path() / "b.p12", B, "");
  WriteTestCertOnlyPem(m_TempDir.Path() / "c.crt", Ca);
  WriteTextFile(m_TempDir.Path() / "notes.txt", "no certificate");
  // Has the PEM markers, but AAAA decodes to three zero bytes, which is no certificate. Load must
  // pass over it without throwing, so five files give three entries.
  WriteTextFile(m_TempDir.Path() / "broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");

  TZqCertStore Store(m_TempDir.Str());
  Store.Load(nullptr);
  const auto& L = Store.Certificates();
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L[0].sFile, "a.pem");
  EXPECT_EQ(L[0].sSubject, "NL;Tovenlark Test;Zorg BV 1");
  EXPECT_EQ(L[0].sIssuer, "NL;Tovenlark Test;VECOZO TEST CA G4");
  EXPECT_EQ(L[0].sSerialHex, "1A2B");
  EXPECT_TRUE(L[0].bHasPrivateKey);
  // The serial is written in whole bytes, so 0x0C keeps its leading zero.
  EXPECT_EQ(L[1].sSerialHex, "0C");
  EXPECT_TRUE(L[1].bHasPrivateKey);
  EXPECT_FALSE(L[2].bHasPrivateKey);
  EXPECT_TRUE(L[0].IsValidAt(std::time(nullptr)));
  EXPECT_FALSE(L[0].IsValidAt(std::time(nullptr) - 3 * 86400));

  auto C = Store.ClientCertificate(1, nullptr);
  EXPECT_TRUE(C.Cert && C.Key);
  // Entry 2 is c.crt, which is listed but has no key to hand out.
  EXPECT_THROW(Store.ClientCertificate(2, nullptr), EZqError);
}

TEST_F(CertStoreTest, EncryptedKeyAsksPassphraseOnceWhenFirstUsed) {
  auto A = Issue("Zorg BV", 5);
  WriteTestPem(m_TempDir.Path() / "a.pem", A, "geheim123");
  TFakePassphrase Ask;
  TZqCertStore Store(m_TempDir.Str());
  Store.Load(&Ask);
  ASSERT_EQ(Store.Certificates().size(), 1u);
  EXPECT_EQ(Ask.nAsked, 0);  // listing needs no passphrase

  EXPECT_THROW(Store.ClientCertificate(0, &Ask), EZqError);  // none given
  Ask.sAnswer = "fout";
  EXPECT_THROW(Store.ClientCertificate(0, &Ask), EZqError);
  Ask.sAnswer = "geheim123";
  // Counts afresh, so that the failed tries above do not weigh in the check below.
  Ask.nAsked = 0;
  EXPECT_TRUE(Store.ClientCertificate(0, &Ask).Key);
  // The second call must reuse the key opened by the first, which keeps the count at 1.
  EXPECT_TRUE(Store.ClientCertificate(0, &Ask).Key);
  EXPECT_EQ(Ask.nAsked, 1);
}

TEST_F(CertStoreTest, Pkcs12WithPassphraseAndMismatchedPemKey) {
  auto A = Issue("Zorg BV", 5);
  auto B = Issue("Ander BV", 6);
  WriteTestP12(m_TempDir.Path() / "a.pfx", A, "p12-geheim");
  TFakePassphrase Ask;
  {
    TZqCertStore Store(m_TempDir.Str());
    Store.Load(&Ask);  // wrong or no passphrase: the file is skipped
    EXPECT_TRUE(Store.Certificates().empty());
  }
  Ask.sAnswer = "p12-geheim";
  TZqCertStore Store(m_TempDir.Str());
  Store.Load(&Ask);
  ASSERT_EQ(Store.Certificates().size(), 1u);
  EXPECT_TRUE(Store.ClientCertificate(0, &Ask).Key);

  // A PEM whose key belongs to another certificate.
  TTestCert Mixed{A.Cert, B.Key};
  WriteTestPem(m_TempDir.Path() / "mixed.pem", Mixed, "");
  // Loading again replaces the list: a.pfx and mixed.pem make 2, where appending would make 3.
  Store.Load(&Ask);
  ASSERT_EQ(Store.Certificates().size(), 2u);
  // The mismatch does not keep the file off the list; it shows when the pair is asked for.
  EXPECT_THROW(Store.ClientCertificate(1, &Ask), EZqError);
}
