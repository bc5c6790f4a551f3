#include <gtest/gtest.h>

#include <QApplication>

#include "TvlVersion.h"
#include "shell/MainFrm.h"

TEST(MainFrm, TitleCarriesVersion) {
  int argc = 1;
  char sName[] = "tvl_test_gui";
  char* argv[] = {sName, nullptr};
  QApplication App(argc, argv);
  TFrmMain Frm;
  EXPECT_EQ(QStringLiteral("Tovenlark " TVL_VERSION_STR), Frm.windowTitle());
}
