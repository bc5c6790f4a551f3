#pragma once
// The message history screen in the main window's TabMessages: the trajectory line, the
// state and resend buttons, the message grid GrdMsMain and, below a splitter, the memo
// and the received message GrdMsDetails. The rules live in care/MsgHistory*.h.
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

#include "care/MsgHistory.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class TDM;
class TFrmMain;
class TZqStringGrid;

// The tool tip of a message state picture (by its image index); empty for none.
QString MsgViewStateImgHint(int nImgIdx);

class TMsgHistoryFrm final : public QWidget {
  Q_OBJECT
 public:
  struct THooks {
    // True when the action must stop (the action gate with the write right).
    std::function<bool(const std::string& sAction)> ShowWarningWhenNotAllowed;
    // OK/Cancel with Cancel the default; True on OK.
    std::function<bool(const std::string& sMsg)> ConfirmCancelDefault;
    std::function<void(const std::string& sMsg)> Information;
    std::function<void(const std::string& sMsg)> Warning;
    TMsgResendHooks Resend;
  };
  // Takes the window's GrdMsMain and GrdMsDetails into its own layout.
  TMsgHistoryFrm(TDM& Dm, TFrmMain& Main, THooks Hooks, QWidget* pParent);

  void LoadMsgGridFromDB();
  void GrdMsMainSelChanged(QObject* pSender);
  void BtMsChangeStateClick(QObject* pSender);
  void BtMsSendAgainClick(QObject* pSender);
  void BtMsBackClick(QObject* pSender);
  void BackToMessages(QObject* pSender);
  void LoadMsgXmlGridFromDB(int32_t nMsgID, TZqStringGrid* pGrid);
  void GrdMsDetailsCellDblClick();
  THooks& Hooks() { return m_Hooks; }

  QLabel* LbMsTitle = nullptr;
  QLabel* LbMsHeader = nullptr;
  QPushButton* BtMsGezien = nullptr;
  QPushButton* BtMsOpvolgen = nullptr;
  QPushButton* BtMsSendAgain = nullptr;
  QPushButton* BtMsBack = nullptr;
  QPlainTextEdit* MemoMsDetails = nullptr;
  QSplitter* SplitterMs = nullptr;
  TZqStringGrid* GrdMsMain = nullptr;
  TZqStringGrid* GrdMsDetails = nullptr;

 private:
  TDM& m_Dm;
  TFrmMain& m_Main;
  THooks m_Hooks;
};

// The screen with the window's gate and dialogs, built into TabMessages.
TMsgHistoryFrm* CreateMsgHistoryFrm(TDM& Dm, TFrmMain& Main, std::function<bool(const std::string&)> Confirm,
                                    TMsgResendHooks Resend);

// The trajectory list's "Berichtenoverzicht" and double click: opens the history of
// DM.Product with the side menu disabled and blurred.
void MsgHistoryOpen(TFrmMain& Main);
// "Terug" and Escape: the side menu back and the trajectory list.
void MsgHistoryClose(TFrmMain& Main);
