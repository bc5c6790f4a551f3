#pragma once
// A claim message printed as a PDF invoice: the standard template (municipalities) or the
// detailed one (companies and persons), the user's own file when they replaced it, filled
// with the invoice's codes, one row per claim line and, on the detailed one, a row per work
// date under each line. The filled workbook is only drawn as a PDF, never saved.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/workbook/ZqWorkbook.h"

class TDM;

// The own company as the invoice shows it (the settings screen's fields).
struct TInvoiceSender {
  std::string sAgb, sCompany, sKvk, sIban, sVatNbr, sEmail, sStraat, sHuisNr, sPostcode, sWoonplaats;
};
TInvoiceSender InvoiceSenderFromSettings(TDM& Dm);

namespace InvoiceTexts {
inline constexpr const char* kNoClaim =
    "Er is geen factuur/declaratie ingediend van bericht met interne ID %d, zodat geen factuur geprint kan worden!";
inline constexpr const char* kNoTemplate = "De factuur sjabloon %s bestaat niet en kan niet aangemaakt worden.";
inline constexpr const char* kNoList =
    "De factuur sjabloon %s moet code %s bevatten op de regel waar alle prestaties ingevoegd worden.";
inline constexpr const char* kNoDetails =
    "De factuur sjabloon %s moet code %s bevatten op de regel waar alle de trajecten ingevoegd worden.";
inline constexpr const char* kDetailsNotBelowList =
    "In de factuur sjabloon %s moet code %s op de eerstvolgende regel met code %s staan.";
inline constexpr const char* kNoGrantedLines =
    "Declaratie %s heeft nog geen toegekende regels, zodat er (nog) geen factuur geprint kan worden.";
inline constexpr const char* kNoLines = "Factuur %s heeft geen regels, zodat er geen factuur geprint kan worden.";
inline constexpr const char* kNotClaimedYet =
    "Deze regel is nog niet gedeclareerd of gefactureerd, zodat er (nog) geen factuur geprint kan worden.";
inline constexpr const char* kListCode = "<Lijst>";
inline constexpr const char* kDetailsCode = "<Details>";
}  // namespace InvoiceTexts

// "Factuur <number>.pdf"; the number comes from the user's own format, so the characters a
// file name cannot hold (path separators among them) are left out.
std::string InvoicePdfFileName(const std::string& sInvNbr);

struct TFilledInvoice {
  TZqWorkbook Book;     // its active sheet is the invoice
  std::string sInvNbr;  // MSG_HDR_303.FDC_INV_NBR
  std::string sTemplate;
  // The codes no value replaced, emptied, each with its cell: "<Code> (A1)".
  std::vector<std::string> Emptied;
};

// The template for the claim message, built first when missing, checked and filled.
// Raises (help context 101) for a message without claim and for a template that cannot be
// made or lacks its markers, and refuses (a warning) a claim without granted lines; nothing
// is written to the database.
TFilledInvoice FillInvoice(TDM& Dm, int32_t nMsgID, const TInvoiceSender& Me);

// Fills the invoice and writes it as "Reports/Factuur <number>.pdf" (replacing one of that
// name); answers the file's path. No file is written when a check fails. Filled is called
// between the two and OnPage after each page drawn (steps of the status line).
std::string PrintInvoicePdf(TDM& Dm, int32_t nMsgID, const TInvoiceSender& Me,
                            const std::function<void()>& Filled = {},
                            const std::function<void(int nDone, int nTotal)>& OnPage = {});
