// The state and message pictures: every index the screens store has a picture of its own,
// and the trajectory list and message history show it with the state's text as tool tip.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "care/Trajectories.h"
#include "care/ui/MsgHistoryFrm.h"
#include "care/ui/TrajectoriesFrm.h"
#include "claims/ClaimsGrid.h"
#include "database/DataModule_Texts.h"
#include "platform/ui/ZqImgLists.h"
#include "shell/MainFrm.h"
#include "shell/ShellDataAdapter.h"
#include "shell/ShellScreens.h"
#include "support/ShellTestSupport.h"
#include "support/CareFixture.h"

namespace {

// A pixmap can be valid and still fully transparent, so a null check alone would let an empty
// picture through. One pixel with an alpha above zero is enough.
bool HasInk(const QPixmap& Px) {
  const QImage Img = Px.toImage();
  for (int y = 0; y < Img.height(); ++y)
    for (int x = 0; x < Img.width(); ++x)
      if (qAlpha(Img.pixel(x, y)) > 0) return true;
  return false;
}

TEST(StatePictures, TheImageListHoldsThePicturesTheScreensName) {
  // Pixmaps need a running Qt GUI application, so this comes before the first use of the list.
  TestApp();
  const TZqImageList& L = ImgList_Flat32();
  EXPECT_EQ(L.ListName(), "ImgList_Flat32");
  // The screens store bare indexes, so a picture inserted or removed halfway would shift the
  // meaning of those after it. The count and the named positions guard against that.
  ASSERT_EQ(L.Count(), 24);
  const std::pair<int, const char*> Named[] = {{1, "Trash_32px"},      {10, "Plus_32px"},
                                               {13, "Message_32px"},   {19, "MsgOpen_32px"},
                                               {20, "MsgUrgent_32px"}, {21, "Paper Plane_32px"},
                                               {IMG_IDX_NOT_SENT, "Outbox_32px"},
                                               {IMG_IDX_MAYBE_SENT, "OutboxMaybeSent_32px"}};
  for (const auto& [nIdx, sName] : Named) EXPECT_EQ(L.IndexOf(sName), nIdx) << sName;
  // Trajectory states by ordinal, the message states, the change states: each a picture of its own.
  std::set<int> Used = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 18, IMG_IDX_NOT_SENT, IMG_IDX_MAYBE_SENT};
  // The index comes back as text, as a grid cell holds it; std::stoi throws if it is not a number.
  for (int n = mvsNewReceived; n <= mvsArchived; ++n) Used.insert(std::stoi(MsgViewStateToImgIdx(n)));
  std::set<QByteArray> Drawn;
  for (int nIdx : Used) {
    const QPixmap Px = L.Pixmap(nIdx, 32);
    ASSERT_FALSE(Px.isNull()) << nIdx;
    EXPECT_TRUE(HasInk(Px)) << nIdx;
    const QImage Img = Px.toImage();
    // The constructor copies the bytes, which is needed because Img ends with this pass. Two equal
    // pictures collapse into one set entry, and then Drawn is smaller than Used.
    Drawn.insert(QByteArray(reinterpret_cast<const char*>(Img.constBits()), Img.sizeInBytes()));
  }
  EXPECT_EQ(Drawn.size(), Used.size());
  EXPECT_TRUE(L.Pixmap(99, 32).isNull());  // "99": no picture
  // Index 9 lies inside the count of 24 yet has no picture, so being in range does not guarantee
  // one.
  EXPECT_TRUE(L.Pixmap(9, 32).isNull());
}

class StatePicturesShellTest : public TCareFixture {};

TEST_F(StatePicturesShellTest, ListAndHistoryShowThePictureWithTheStateAsToolTip) {
  TestApp();
  m_Dm->Login.m_bAllowWrite = true;
  const int32_t nProd = AddTrajectory();
  LinkTariff(nProd, AddTariff());
  TShellDataAdapter Data(*m_Dm);
  TScriptedDialogs Dialogs;
  TShellScreens Screens(*m_Dm);
  TFrmMain Main(Data, Dialogs, &Screens, false);
  // Replaces the wait with nothing, so starting the window does not hold up the test.
  Main.m_Sleep = [](int) {};
  Main.FormCreate();
  Main.MenuButtonClick(Main.SbProjects);
  TZqStringGrid* G = Main.GrdPrMain;
  ASSERT_EQ(G->RowCount(), 1);
  // The cast gives null when the column has another delegate or none. The ASSERT_NE checks stop
  // the test before such a pointer is used.
  auto* pState = dynamic_cast<TZqImageColumnDelegate*>(G->itemDelegateForColumn(ColPrState_VAL));
  auto* pMsg = dynamic_cast<TZqImageColumnDelegate*>(G->itemDelegateForColumn(ColPrMsg_VAL));
  ASSERT_NE(pState, nullptr);
  ASSERT_NE(pMsg, nullptr);
  // Assigned with a tariff, no messages yet: the check and the closed envelope of a new message.
  EXPECT_EQ(G->Cell(ColPrState_VAL, 0), "5");
  EXPECT_EQ(pState->ToolTipOf(G->model()->index(0, ColPrState_VAL)), QStringLiteral("Toegewezen"));
  EXPECT_EQ(G->Cell(ColPrMsg_VAL, 0), "13");
  EXPECT_EQ(pMsg->ToolTipOf(G->model()->index(0, ColPrMsg_VAL)), QStringLiteral("Nieuw bericht of antwoord ontvangen"));
  // Every state has its text.
  for (int n = 0; n <= 8; ++n) {
    // Overwrites the cell directly, so the states need not be brought about in the database; the
    // delegate takes its tool tip from the cell's value.
    G->SetCell(ColPrState_VAL, 0, std::to_string(n));
    EXPECT_FALSE(pState->ToolTipOf(G->model()->index(0, ColPrState_VAL)).isEmpty()) << n;
  }
  for (int n = mvsNewReceived; n <= mvsArchived; ++n)
    EXPECT_FALSE(MsgViewStateImgHint(std::stoi(MsgViewStateToImgIdx(n))).isEmpty()) << n;
  EXPECT_TRUE(MsgViewStateImgHint(99).isEmpty());

  // The message grid's delegate is checked only after this click has brought up the message tab.
  Screens.BtPrMsgListClick(Main);
  ASSERT_EQ(Main.TC->currentWidget(), Main.TabMessages);
  EXPECT_NE(dynamic_cast<TZqImageColumnDelegate*>(Main.GrdMsMain->itemDelegateForColumn(ColMsState)), nullptr);
}

}  // namespace
