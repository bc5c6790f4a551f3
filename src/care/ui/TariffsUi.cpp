/*
 * Moves a grid into a tariff panel or makes one there, and runs handlers so that their standard
 * exceptions end at a hook or the application's handler.
 */
#include "care/ui/TariffsUi.h"

#include "platform/ui/ZqQtServices.h"

TZqStringGrid* TariffsPanelGrid(QWidget* pPanel, QLayout* pPanelLayout, TZqStringGrid* pGrid, const char* sName,
                                const std::vector<TTariffsColumnDef>& Cols, int nLastVisible) {
  if (pGrid == nullptr) {
    pGrid = new TZqStringGrid(sName, pPanel);
  } else if (QWidget* pOld = pGrid->parentWidget(); pOld != nullptr && pOld->layout() != nullptr) {
    // replaceWidget hands back the old layout item, which the caller owns; deleting it leaves the
    // grid itself alive.
    delete pOld->layout()->replaceWidget(pGrid, pPanel);
  }
  pPanelLayout->addWidget(pGrid);
  if (pGrid->Data().ColumnCount() == 0)
    for (const TTariffsColumnDef& C : Cols) pGrid->AddColumn(C.sName, C.sHeader, 64, C.nTag);
  pGrid->ShowColsUpTo(nLastVisible);
  return pGrid;
}

void TariffsGuarded(const std::function<void(const std::exception&)>& OnError, const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    if (OnError) OnError(E);
    else ZqHandleException(E);
  }
}
