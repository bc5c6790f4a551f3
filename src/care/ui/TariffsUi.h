#pragma once
// What the tariff panels share: taking over the main window's grid and running a handler
// with its errors passed on.
#include <QLayout>
#include <exception>
#include <functional>
#include <vector>

#include "care/Tariffs.h"
#include "shell/ZqStringGrid.h"

// The panel's grid: pGrid moved into pPanelLayout, the panel taking its place in its old
// layout, or (pGrid nullptr) a new grid named sName. Columns are added to a grid without any;
// columns 0 to nLastVisible show.
TZqStringGrid* TariffsPanelGrid(QWidget* pPanel, QLayout* pPanelLayout, TZqStringGrid* pGrid, const char* sName,
                                const std::vector<TTariffsColumnDef>& Cols, int nLastVisible);
// Runs Fn; an error goes to OnError, or to the application's handler when that is unset.
void TariffsGuarded(const std::function<void(const std::exception&)>& OnError, const std::function<void()>& Fn);
