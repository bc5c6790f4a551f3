#pragma once
// What the xlsx reader shares with the loader of whole workbooks beside it (ZqLoadXlsx):
// the open package under the reader's limits and budget (its parts, relationships and small
// documents), the sheets, shared strings and date formats the reader took from it, and a
// sheet's rows and cells as they stream past. Only for this folder: the rest of the program
// reads workbooks through TZqXlsFile and ZqLoadXlsx.
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/workbook/ZqXlsReader.h"
#include "platform/workbook/ZqXlsSheetData.h"

class TZqXmlStream;
struct EZqXmlStreamError;

namespace ZqXlsParts {

// The element's name without a namespace prefix.
std::string_view LocalName(const pugi::xml_node& Node);
// An attribute by its local name (prefixes such as "r:" differ between writers).
pugi::xml_attribute Attr(const pugi::xml_node& Node, std::string_view sLocal);
// The first child element of that local name.
pugi::xml_node Child(const pugi::xml_node& Node, std::string_view sLocal);

// Spreadsheet texts write characters XML cannot carry as _xHHHH_ (a literal "_x" as _x005F_x).
std::string DecodeXString(std::string_view s);

// "AB12" into column 28 and row 12; either part may be missing from a range-less reference.
bool ParseCellRef(std::string_view s, int& nRow, int& nCol);

// The heap of a string of nSize bytes made to measure (short ones live in the string).
inline uint64_t HeapOf(size_t nSize) { return nSize > 15 ? uint64_t{nSize} + 17 : 0; }

struct TSheetInfo {
  std::string sName;
  std::string sPart;  // empty for a sheet without cells of its own (a chart sheet)
};

// A cell's t attribute.
enum class TCellType : uint8_t { Number, Shared, Str, Inline, Bool, Error, Date, Other };

// A <row> of a sheet as its start tag gives it.
struct TRowTag {
  int nRow = 0;
  bool bHeight = false;
  double dHeight = 0;
  bool bCustomHeight = false, bHidden = false, bCustomFormat = false, bStyle = false;
  int nStyle = 0;
};

// A <c> as read: its attributes and the whole texts of its value, formula and inline string
// (the string's runs put together, not yet decoded).
struct TCellTag {
  int nCol = 0;
  TCellType Type = TCellType::Number;
  int nStyle = 0;
  bool bValue = false, bFormula = false, bInline = false;
  std::string sValue, sFormula, sInline;
};

// What is done with a sheet's rows as they are read.
class TSheetSink {
 public:
  virtual ~TSheetSink() = default;
  virtual void OnRow(const TRowTag& Row) = 0;
  virtual void OnCell(const TRowTag& Row, const TCellTag& Cell) = 0;
  virtual void OnRowEnd(const TRowTag& Row) = 0;
};

constexpr const char* TOO_LARGE = "de werkbladen zijn te groot";

struct TArchiveDiscard {
  void operator()(zip_t* p) const { zip_discard(p); }
};

// The workbook as the reader holds it: its package (none for a legacy .xls), the sheets, the
// shared strings and the date formats of its cell formats. Every open of a part counts
// against the limits, and whatever is kept is charged to the budget before it is taken.
class TPackage {
 public:
  [[noreturn]] void Fail(const std::string& sWhy) const { throw EZqWorkbookError(sFile, sWhy); }

  bool Date1904() const { return bDate1904; }
  // The reader's active sheet; right after the open, the one the workbook names.
  int ActiveSheet() const { return nActive; }
  const std::vector<TSheetInfo>& SheetInfos() const { return Sheets; }
  const std::vector<std::string>& SharedTexts() const { return Shared; }

  // Charges n bytes to the budget; fails when they are not left.
  void Take(uint64_t n) {
    if (n > nBudgetLeft) Fail(TOO_LARGE);
    nBudgetLeft -= n;
  }

  bool HasPart(const std::string& sPart) const { return zip_name_locate(Zip.get(), sPart.c_str(), ZIP_FL_NOCASE) >= 0; }
  std::string ReadPart(const std::string& sPart);
  // Parses into Doc; sData must outlive it. Whitespace in texts is kept as written. The
  // markup is checked by expat first (bChecked: it was), as the large parts are.
  void LoadXml(const std::string& sPart, std::string& sData, pugi::xml_document& Doc, bool bChecked = false);

  struct TRel {
    std::string sType;
    std::string sTarget;
  };
  // The relationships of a part, by id; a missing relationships part gives none.
  std::vector<std::pair<std::string, TRel>> ReadRels(const std::string& sPart);
  static bool TypeEndsWith(const std::string& sType, std::string_view sEnd) {
    return sType.size() >= sEnd.size() && sType.compare(sType.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
  }

  // Where a sheet showed that it runs beyond the row limit: the end it declares, or the
  // first row beyond the limit that holds a cell (column 0: not known).
  struct TBeyond {
    int nRow = 0, nCol = 0;
  };
  // Reads the worksheet's rows as they are inflated, into Sink; with pRest the rest of the
  // worksheet (without its sheetData) is kept there as a small document. A cell in a row
  // beyond the row limit, or a dimension that declares one, ends the read there: with bStop
  // the rows read so far are kept and where it ended is returned; without, the sheet is refused.
  TBeyond ReadSheetRows(const TSheetInfo& Info, TSheetSink& Sink, bool bStop, std::string* pRest);

  // The value of a cell of row nRow as read into Cell; a text of its own goes to Data.Texts.
  void ReadCell(const TCellTag& c, TZqXlsCellRec& Cell, TZqXlsSheetData& Data, int nRow);

 protected:
  TPackage(const std::string& sFile, const TZqXlsLimits& Limits)
      : sFile(sFile), Limits(Limits), nBudgetLeft(Limits.nMaxTotalSize) {}
  ~TPackage() = default;
  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;

  // Opens the file as a zip package and reads its workbook part, shared strings and styles.
  void OpenPackage();

  // Room for nMore bytes more in s, charged before it is taken.
  void Grow(std::string& s, size_t nMore) {
    if (s.size() + nMore <= s.capacity()) return;
    const size_t n = std::max(s.capacity() * 2, s.size() + nMore);
    Take(n);
    s.reserve(n);
  }

  std::string sFile;
  TZqXlsLimits Limits;
  std::unique_ptr<zip_t, TArchiveDiscard> Zip;
  size_t nTotalRead = 0;
  // What the open may still take of Limits.nMaxTotalSize: whatever it keeps (parts, parsed
  // documents, cells and texts) is charged before it is taken, and what is released on the
  // way is not given back, so the peak stays below the count.
  uint64_t nBudgetLeft = 0;
  std::vector<TSheetInfo> Sheets;
  std::vector<std::string> Shared;
  std::vector<TZqDateTimeFormat> XfDateTime;
  bool bDate1904 = false;
  int nActive = 0;

 private:
  class TPartReader;

  // The inflated bytes of the part, a chunk at a time, until OnChunk returns false.
  template <class F>
  inline void ReadChunks(const std::string& sPart, F OnChunk);
  [[noreturn]] void FailXml(const std::string& sPart, const EZqXmlStreamError& e) const;
  [[noreturn]] void FailDoctype(const std::string& sPart) const;
  [[noreturn]] void FailEncoding(const std::string& sPart) const;
  // Feeds the part to the stream as it is inflated; false when a handler ended the read.
  bool StreamPart(const std::string& sPart, TZqXmlStream& Stream);
  [[noreturn]] void TooManyRows(const std::string& sSheet, long long nRows) const;
  // A relationship target as a part name; an absolute target counts from the package root.
  std::string ResolveTarget(const std::string& sBaseDir, std::string_view sTarget) const;
  void CheckEntries();
  void ReadWorkbook();
  [[noreturn]] void NotASheet(const TSheetInfo& Info) const;
  void ReadShared(const std::string& sPart);
  void ReadStyles(const std::string& sPart);
};

}  // namespace ZqXlsParts
