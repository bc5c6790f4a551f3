#pragma once
// The "Print" button of the trajectory detail screen.
#include <functional>
#include <string>

#include "care/TrajectoryPrint.h"

class TFrmMain;
class TTrajectoriesFrm;

// The record as the screen shows it now (unsaved edits included), completed from the
// database; returns the client's sort name.
std::string ReadProductDetailsPrintData(TFrmMain& Main, TTrajectoriesFrm& F, TDM& Dm, TProductDetailsPrintData& Data);
// Prints into the Reports folder and opens the file with Open (ShellOpen in the program).
// A file that cannot be written raises; nothing is opened then.
void BtPrDtPrintClick(TFrmMain& Main, TTrajectoriesFrm& F, TDM& Dm, const std::function<void(const std::string&)>& Open);
