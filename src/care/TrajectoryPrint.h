#pragma once
// The print of the trajectory detail screen: one sheet filled cell by cell with the values
// the screen shows (unsaved edits included) and a few from the database, written as a PDF
// into the Reports folder.
#include <array>
#include <cstdint>
#include <string>

#include "components/ZQUtils.h"
#include "database/DataModule.h"
#include "platform/workbook/ZqWorkbook.h"

// The record's texts, one per value cell, in this order.
enum TProductDetailsPrintItem : int {
  pdiPrintDate, pdiAgb, pdiBeschikNr, pdiCompany, pdiBeschikStart, pdiDebtor, pdiFinancing, pdiZinPgb, pdiTwsNr,
  pdiVerwijzerType, pdiTwsDatum, pdiVerwijzer, pdiTwsTijd, pdiSamen1Plan, pdiTwsStart, pdiTwsEnd, pdiClient, pdiBsn,
  pdiWoonplaats, pdiClientNr, pdiPostcode, pdiGeslacht, pdiStraat, pdiGeboortedatum, pdiZorgStatus, pdiCategorie,
  pdiCode, pdiOmvang, pdiPeriode, pdiVoortgang, pdiStatus, pdiRemarks,
  PDI_COUNT
};

struct TProductDetailsPrintData {
  // Text lines the product-code text needs (ProductCodeLineCount).
  int32_t nCodeLines = 1;
  std::array<std::string, PDI_COUNT> Texts;
};

// Its length in characters divided by 70 without remainder, plus 1.
int32_t ProductCodeLineCount(const std::string& sCodeText);
// Fills the record's texts that come from the database and the settings: provider AGB code,
// company name, the client's number, postcode, gender, street, date of birth and care
// status (a missing client gives empty texts), the trajectory's remarks and Samen1Plan code
// (empty for 0), and the print date. Returns the client's sort name.
std::string FillProductDetailsFromDb(TDM& Dm, int32_t nProdID, int32_t nBsn, TProductDetailsPrintData& Data);
// "ZorgtrajectDetails - <sort name> - <yyyy-mm-dd hh_nn_ss>.pdf" with the characters that
// cannot be in a file name removed from the sort name.
std::string ProductDetailsFileName(const std::string& sSortName, TDateTime dNow);

void BuildProductDetailsSheet(const TProductDetailsPrintData& Data, TZqWorkbook& Xls);
// Builds the sheet and writes it as the PDF file sFile (replacing one of that name).
void PrintProductDetails(const TProductDetailsPrintData& Data, const std::string& sFile);
