#pragma once
// The time registration tab (TabUren): the week grid GrdUrMain with its filters,
// the week buttons and the calendar, and the detail panel with the claim remarks.
// The rows, their values and the storing live in TUrWeekModel (claims/TimeRegWeek).
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>

#include "claims/TimeRegWeek.h"

class TDM;
class TFrmMain;

class TTimeRegFrm : public QObject, public IUrEditHost {
 public:
  // Builds the tab's controls around the window's grid and filters and adds the grid's
  // columns; call before the window prepares its grids.
  TTimeRegFrm(TDM& Dm, TFrmMain& Main);

  // ---- The week (hooks of the window) ----
  void LoadUrenGridFromDB();
  void SetUrenWeek(int32_t nDate, bool bSelectDay);
  // The week's distance from today's week in EdWeeksAgo.
  void ShowWeeksAgo();
  void UpdateUrGridHeaders(bool bSelectedRowOnly);
  void GrdUrMainEditingDone(int nCol, int nRow);

  // ---- Navigation ----
  void BtUrPrevWeekClick(bool bFromButton);
  void BtUrNextWeekClick(bool bFromButton);
  void BtUrWeekClick();
  void CalendarDayClick();
  void CalendarExit();
  void MemoUrRemarksExit();

  // Selects a cell as the user would (the day checks and the panel follow).
  void SelectCell(int nCol, int nRow);

  // IUrEditHost
  bool ShowWarningWhenNotAllowed(const std::string& sPhrase) override;
  IZqQuestions& Questions() override;

  TUrWeekModel& Week() { return m_Week; }
  // The model row of a grid row (rows follow the grid's sort), -1 when none.
  int ModelRow(int nGridRow) const;

  QToolButton *BtUrPrevWeek, *BtUrNextWeek;
  QPushButton* BtUrWeek;
  // The week's distance from today's; a date typed into it with Enter shows the week of that date.
  QLineEdit* EdWeeksAgo;
  void EdWeeksAgoReturn();
  QCalendarWidget* CalendarView;
  QWidget* PnUrDetails;
  QLineEdit *EdUrBeschikNr, *EdUrClient, *EdUrGemeente, *EdUrTwsPeriode, *EdUrCategorieEnCode, *EdUrBeschiktVolume,
      *EdUrPlan, *EdUrDone, *EdUrTodo;
  QComboBox *CbUrFin, *CbUrIsPgb;
  QPlainTextEdit* MemoUrRemarks;
  int32_t m_nMemoTag = 0;        // the claim period the memo shows
  std::string m_sMemoTagString;  // digest of its text as loaded or saved

  // The refused-check warning with only a Cancel button (tests replace it).
  std::function<void(const std::string&)> ShowCancelWarning;

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  void BuildUi();
  void OnCurrentChanged(int nCol, int nRow, int nPrevCol, int nPrevRow);
  void GrdUrMainCellClick(int nCol, int nRow);
  void UpdateUrControls(int nCol, int nRow, bool bRowChanged);
  void UpdateUrGridRow(int nGridRow);
  void UpdateUrRowTotals(int nGridRow);
  void ClearPanel();
  void SetCurrentSilent(int nCol, int nRow);
  int32_t SelectedDay() const;

  TDM& m_Dm;
  TFrmMain& m_Main;
  TUrWeekModel m_Week;
  int m_nSilent = 0;
  int m_nPanelRow = -1;  // the grid row the panel shows
  int m_nSelCol = ColUrMa;
  bool m_bMousePress = false;  // between a mouse press on the grid and its handling
  // Compared only, never used: events come in while the window is taken down.
  QObject* m_pGrid = nullptr;
  QObject* m_pGridViewport = nullptr;
  QPointer<QWidget> m_pMemo;
};
