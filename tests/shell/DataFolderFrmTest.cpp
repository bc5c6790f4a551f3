/*
 * Runs the data folder form without dialogs on screen: TScripted supplies the answers and the
 * chosen folder, and hooks record what the form opens, reports and ends. One test walks through
 * opening the folder, a refused move, a successful move and the choice of a backup folder, each
 * step building on the state the one before left.
 */
#include "shell/DataFolderFrm.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "components/ZQUtils_Files.h"
#include "support/QtAppFixture.h"
#include "support/TestRoles.h"
#include "support/TestSupport.h"

namespace {

class TScripted final : public IDataFolderDialogs {
 public:
  TScripted() { Roles.bAnswerOk = false; }
  IZqQuestions& Questions() override { return Roles; }
  // An empty sFolder plays a cancelled folder dialog.
  bool ChooseFolder(const std::string&, const std::string&, std::string& sChosen) override {
    sChosen = sFolder;
    return !sFolder.empty();
  }
  TTestRoles Roles;
  std::string sFolder;
};

}  // namespace

class DataFolderFrmTest : public TTvlTest {};

TEST_F(DataFolderFrmTest, MoveWritesTheIniShowsTheFolderAndEndsTheProgram) {
  EnsureQtApp();
  const std::string sCur = (m_TempDir.Path() / "Tovenlark").string();
  std::filesystem::create_directories(sCur + "/Inbox");
  WriteTextFile(sCur + "/Inbox/x.xml", "<x/>");
  const std::string sIni = (m_TempDir.Path() / "Tovenlark.ini").string();
  TScripted Dlg;
  int nEnded = 0;
  std::vector<std::string> Errors, Opened;
  TDataFolderFrm::THooks H;
  H.MakeChange = [&] {
    TDataDirChange C;
    C.sCurrentDataDir = sCur;
    C.sIniFile = sIni;
    return C;
  };
  H.OpenFolder = [&](const std::string& s) { Opened.push_back(s); };
  H.EndProgram = [&] { ++nEnded; };
  H.OnError = [&](const std::exception& e) { Errors.push_back(e.what()); };
  std::vector<std::string> PasswordAsks;  // the backup folder shown when the password is asked
  // The form takes the hooks in its constructor while the password hook needs the form, so it goes
  // through a pointer that is filled right after construction; the hook must not run earlier.
  TDataFolderFrm* pFrm = nullptr;
  H.ChooseRecoveryPassword = [&] { PasswordAsks.push_back(pFrm->BakDir()); };
  TDataFolderFrm Frm(Dlg, H);
  pFrm = &Frm;
  Frm.SetDataDir(sCur);
  EXPECT_TRUE(Frm.EdStDataDir->isReadOnly());

  Frm.BtStOpenDataDirClick();
  EXPECT_EQ(std::vector<std::string>{sCur}, Opened);

  // "DB" reaches the handler and changes nothing.
  Dlg.sFolder = (m_TempDir.Path() / "x" / "db").string();
  Dlg.Roles.Answers = {true};
  Frm.BtStChangeDataDirClick();
  ASSERT_EQ(1u, Errors.size());
  EXPECT_EQ(0, nEnded);
  EXPECT_EQ(sCur, Frm.EdStDataDir->text().toStdString());

  Dlg.sFolder = (m_TempDir.Path() / "nieuw").string();
  Dlg.Roles.Answers = {true, true};
  Frm.BtStChangeDataDirClick();
  // The chosen folder becomes the parent: nieuw leads to nieuw/Tovenlark. The edit, the ini entry
  // and the file from the Inbox all have to agree on that path.
  const std::string sTarget = Dlg.sFolder + "/Tovenlark";
  EXPECT_EQ(1, nEnded);
  EXPECT_EQ(sTarget, Frm.EdStDataDir->text().toStdString());
  EXPECT_EQ(sTarget, IniReadStr(sIni, "General", "DataDir", ""));
  EXPECT_EQ("<x/>", ReadTextFile(sTarget + "/Inbox/x.xml"));

  Dlg.sFolder = "/media/stick";
  Frm.BtStOpenBakDirClick();
  EXPECT_EQ("/media/stick/TovenlarkBackup", Frm.BakDir());
  // A cancelled choice keeps the earlier backup folder.
  Dlg.sFolder.clear();
  Frm.BtStOpenBakDirClick();
  EXPECT_EQ("/media/stick/TovenlarkBackup", Frm.BakDir());
  // The recovery password goes with a chosen folder only.
  EXPECT_EQ(std::vector<std::string>{"/media/stick/TovenlarkBackup"}, PasswordAsks);
}
