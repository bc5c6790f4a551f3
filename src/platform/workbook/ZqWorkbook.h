#pragma once
// The in-memory workbook: sheets with typed cells, shared cell formats, column widths, row
// heights, merged ranges, print area, page setup and pictures. The reader fills it from any
// xlsx (ZqLoadXlsx), the writer saves it as a new xlsx (ZqSaveXlsx) and the PDF export draws
// a sheet of it (ZqExportPdf). Rows and columns count from 1, as the sheet shows them.
//
// Units: column widths in characters as the xlsx stores them (the 1/256 values of the
// templates divided by 256), row heights and picture sizes in points, margins in inches.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Kinds as a cell's value has them. A formula cell gives Formula with its stored result.
enum class TZqCellKind : uint8_t { Empty, Number, Text, Boolean, Error, Formula };

enum class TZqXlsColorKind : uint8_t { Auto, Rgb, Theme };

struct TZqXlsColor {
  TZqXlsColorKind Kind = TZqXlsColorKind::Auto;
  uint32_t nRgb = 0;   // 0xRRGGBB
  int nTheme = 0;      // 0 Light1 (background), 1 Dark1 (text), 2 Light2, 3 Dark2, 4-9 accents, 10-11 links
  double dTint = 0;    // -1 darker .. 1 lighter
  static TZqXlsColor Rgb(uint32_t n) { return {TZqXlsColorKind::Rgb, n, 0, 0}; }
  static TZqXlsColor Theme(int n, double dTint = 0) { return {TZqXlsColorKind::Theme, 0, n, dTint}; }
  bool operator==(const TZqXlsColor&) const = default;
};

// Ordinals as the xlsx (and libxlsxwriter) number them.
enum class TZqBorderStyle : uint8_t {
  None, Thin, Medium, Dashed, Dotted, Thick, Double, Hair, MediumDashed, DashDot, MediumDashDot, DashDotDot,
  MediumDashDotDot, SlantDashDot
};

struct TZqBorder {
  TZqBorderStyle Style = TZqBorderStyle::None;
  TZqXlsColor Color;
  bool operator==(const TZqBorder&) const = default;
};

enum class TZqHAlign : uint8_t { General, Left, Center, Right, Fill, Justify, CenterAcross, Distributed };
enum class TZqVAlign : uint8_t { Bottom, Top, Center, Justify, Distributed };
// Patterned fills other than solid are drawn as solid in their foreground colour.
enum class TZqFillPattern : uint8_t { None, Solid, Pattern };

struct TZqFont {
  std::string sName = "Calibri";
  double dSize = 11;
  bool bBold = false;
  bool bItalic = false;
  bool bUnderline = false;
  bool bStrike = false;
  TZqXlsColor Color;
  int nFamily = 0;  // 1 roman, 2 swiss, ...; 0 not given
  bool operator==(const TZqFont&) const = default;
};

struct TZqCellFormat {
  TZqFont Font;
  TZqFillPattern Fill = TZqFillPattern::None;
  TZqXlsColor FillColor;
  TZqBorder Left, Right, Top, Bottom;
  TZqHAlign HAlign = TZqHAlign::General;
  TZqVAlign VAlign = TZqVAlign::Bottom;
  bool bWrap = false;
  int nIndent = 0;
  std::string sNumFormat = "General";
  // The named cell style the format derives from ("Currency"); empty for Normal.
  std::string sStyle;
  bool operator==(const TZqCellFormat&) const = default;
};

// The euro accounting format (positive, negative with a minus, zero as a dash, text).
extern const char* const ZQ_EURO_ACCOUNTING_FORMAT;

struct TZqCell {
  TZqCellKind Kind = TZqCellKind::Empty;
  TZqCellKind ResultKind = TZqCellKind::Empty;  // of a Formula
  double dNumber = 0;                            // Number, Boolean (1/0), a formula's numeric result
  std::string sText;                             // Text, Error code, a formula's text result
  std::string sFormula;                          // without the leading "="
  int nFormat = 0;                               // index into TZqWorkbook formats
};

struct TZqRange {
  int nRow1 = 1, nCol1 = 1, nRow2 = 1, nCol2 = 1;
  bool Contains(int nRow, int nCol) const { return nRow >= nRow1 && nRow <= nRow2 && nCol >= nCol1 && nCol <= nCol2; }
  bool operator==(const TZqRange&) const = default;
};

struct TZqRowInfo {
  double dHeight = -1;  // points; below 0: the sheet's default height
  bool bCustomHeight = false;
  bool bHidden = false;
  int nFormat = -1;  // the row's format for cells without their own; -1 none
};

struct TZqColInfo {
  double dWidth = -1;  // characters; below 0: the sheet's default width
  bool bHidden = false;
  int nFormat = -1;
};

// Header and footer texts with their section and field codes (&L &C &R, &P &N &D ...).
struct TZqHeaderFooter {
  std::string sOddHeader, sOddFooter, sEvenHeader, sEvenFooter, sFirstHeader, sFirstFooter;
  bool bDifferentFirst = false;
  bool bDifferentOddEven = false;
  bool bScaleWithDoc = true;
  bool bAlignWithMargins = true;
};

struct TZqPageSetup {
  int nPaperSize = 9;  // 9 A4, 1 Letter
  bool bLandscape = false;
  int nScale = 100;
  bool bFitToPage = false;
  int nFitWidth = 1;   // pages wide; 0 automatic
  int nFitHeight = 1;  // pages tall; 0 automatic
  double dLeft = 0.7, dRight = 0.7, dTop = 0.75, dBottom = 0.75, dHeader = 0.3, dFooter = 0.3;
  int nHorzDpi = 600, nVertDpi = 600;
  bool bCenterHorizontally = false, bCenterVertically = false;
  TZqHeaderFooter HeaderFooter;
};

// A picture with its top-left corner in a cell (offsets and size in points).
struct TZqPicture {
  int nRow = 1, nCol = 1;
  double dOffsetX = 0, dOffsetY = 0;
  double dWidth = 0, dHeight = 0;
  std::string sData;         // the image file's bytes
  std::string sExtension;    // "png", "jpeg", ...
  std::string sName;
};

struct TZqDefinedName {
  std::string sName;
  int nLocalSheet = 0;  // 0 workbook-wide, else the sheet it belongs to
  std::string sFormula; // without the leading "="
};

class TZqSheet {
 public:
  struct TRow {
    TZqRowInfo Info;
    std::map<int, TZqCell> Cells;
  };

  explicit TZqSheet(std::string sName = "Blad1") : m_sName(std::move(sName)) {}

  const std::string& Name() const { return m_sName; }
  // A workbook finds its sheets by name: it notices the rename (see TZqWorkbook::SheetIndex).
  void SetName(std::string s);

  // Values; the cell keeps its format. A format of -1 keeps the current one.
  void SetText(int nRow, int nCol, const std::string& sText, int nFormat = -1);
  void SetNumber(int nRow, int nCol, double dValue, int nFormat = -1);
  void SetBoolean(int nRow, int nCol, bool bValue, int nFormat = -1);
  void SetFormula(int nRow, int nCol, const std::string& sFormula, int nFormat = -1);
  // Removes the value, keeps the format.
  void ClearValue(int nRow, int nCol);
  void SetCellFormat(int nRow, int nCol, int nFormat);
  // The cell, or nullptr when it has neither value nor format of its own.
  const TZqCell* Cell(int nRow, int nCol) const;
  TZqCell* Cell(int nRow, int nCol);
  // The cell, made (empty, with format 0) when it is not there yet.
  TZqCell& CellAt(int nRow, int nCol);
  // The format that shows: the cell's own, else the row's, else the column's, else 0.
  int EffectiveFormat(int nRow, int nCol) const;

  // The last row and column that hold a cell (value or own format); 0 for none.
  int RowCount() const;
  int ColCount() const;
  const std::map<int, TRow>& Rows() const { return m_Rows; }
  // Drops every row with its cells and row settings (a streamed sheet's written rows).
  void ClearRows() { m_Rows.clear(); }

  double DefaultRowHeight() const { return m_dDefaultRowHeight; }
  void SetDefaultRowHeight(double d) { m_dDefaultRowHeight = d; }
  double DefaultColWidth() const { return m_dDefaultColWidth; }
  void SetDefaultColWidth(double d) { m_dDefaultColWidth = d; }
  TZqRowInfo RowInfo(int nRow) const;
  TZqRowInfo& RowInfoRef(int nRow);
  void SetRowHeight(int nRow, double dPoints);
  // The height the row shows with (0 when hidden).
  double RowHeight(int nRow) const;
  TZqColInfo ColInfo(int nCol) const;
  TZqColInfo& ColInfoRef(int nCol);
  const std::map<int, TZqColInfo>& Cols() const { return m_Cols; }
  void SetColWidth(int nCol, double dChars);
  // The width in characters (0 when hidden).
  double ColWidth(int nCol) const;

  void AddMerge(const TZqRange& Range);
  const std::vector<TZqRange>& Merges() const { return m_Merges; }
  // The merged range that holds the cell, or nullptr.
  const TZqRange* MergeAt(int nRow, int nCol) const;

  const std::optional<TZqRange>& PrintArea() const { return m_PrintArea; }
  void SetPrintArea(const std::optional<TZqRange>& Range) { m_PrintArea = Range; }
  TZqPageSetup& PageSetup() { return m_PageSetup; }
  const TZqPageSetup& PageSetup() const { return m_PageSetup; }
  std::vector<TZqPicture>& Pictures() { return m_Pictures; }
  const std::vector<TZqPicture>& Pictures() const { return m_Pictures; }
  // The selected cell (row, column).
  std::pair<int, int> Selection() const { return m_Selection; }
  void SetSelection(int nRow, int nCol) { m_Selection = {nRow, nCol}; }
  int Zoom() const { return m_nZoom; }
  void SetZoom(int n) { m_nZoom = n; }

  // Inserts nCount copies of row nSource at row nAt: values, formats, row height and the
  // merges that lie within the source row are copied; everything from nAt down (cells,
  // row settings, merges, print area, pictures) moves down. References in formulas follow
  // the moved rows, as a spreadsheet adjusts them on row insertion.
  void InsertRowCopies(int nSource, int nAt, int nCount);
  // Gives every formula that ZqEvalFormula can compute its result from the cells as they
  // are now; the others keep the result stored with them and are returned (row, column).
  std::vector<std::pair<int, int>> Recalculate();
  // Deletes nCount rows from nRow; the rows below move up, merges and the print area follow.
  void DeleteRows(int nRow, int nCount);

 private:
  std::string m_sName;
  std::map<int, TRow> m_Rows;
  std::map<int, TZqColInfo> m_Cols;
  double m_dDefaultRowHeight = 15;
  double m_dDefaultColWidth = 9.140625;  // 8.43 characters of Calibri 11 plus the padding
  std::vector<TZqRange> m_Merges;
  std::optional<TZqRange> m_PrintArea;
  TZqPageSetup m_PageSetup;
  std::vector<TZqPicture> m_Pictures;
  std::pair<int, int> m_Selection{1, 1};
  int m_nZoom = 100;
};

class TZqWorkbook {
 public:
  TZqWorkbook();

  // Sheets count from 1.
  TZqSheet& AddSheet(const std::string& sName);
  int SheetCount() const { return static_cast<int>(m_Sheets.size()); }
  TZqSheet& Sheet(int nSheet);
  const TZqSheet& Sheet(int nSheet) const;
  // 0 when no sheet has that name (A-Z case ignored).
  int SheetIndex(const std::string& sName) const;
  int ActiveSheet() const { return m_nActive; }
  void SetActiveSheet(int n);

  // Formats are shared: an equal format gives the same index; 0 is the default format.
  int AddFormat(const TZqCellFormat& Format);
  const TZqCellFormat& Format(int nFormat) const;
  int FormatCount() const { return static_cast<int>(m_Formats.size()); }
  // True when the format's number format shows a date or time.
  bool IsDateFormat(int nFormat) const;

  // Defined names other than each sheet's print area (which is the sheet's PrintArea).
  std::vector<TZqDefinedName>& DefinedNames() { return m_Names; }
  const std::vector<TZqDefinedName>& DefinedNames() const { return m_Names; }

  // Theme colours by index (see TZqXlsColor::nTheme); the default theme of Office 2007/2010.
  std::array<uint32_t, 12>& ThemeColors() { return m_Theme; }
  const std::array<uint32_t, 12>& ThemeColors() const { return m_Theme; }
  std::string sMajorFont = "Cambria";
  std::string sMinorFont = "Calibri";
  bool bDate1904 = false;
  // The document's author property; the writer leaves it out when empty.
  std::string sAuthor;

  // The colour as RGB: theme colours with their tint applied; nAuto for an automatic one.
  uint32_t ResolveColor(const TZqXlsColor& Color, uint32_t nAuto) const;

 private:
  std::deque<TZqSheet> m_Sheets;  // references stay valid as sheets are added
  int m_nActive = 1;
  std::vector<TZqCellFormat> m_Formats;
  std::unordered_map<std::string, int> m_FormatIndex;  // by a key of the whole format
  // Sheet numbers by their names in lower case, as of the count of renames of any sheet.
  mutable std::unordered_map<std::string, int> m_SheetIndex;
  mutable uint64_t m_nIndexedRenames = 0;
  std::vector<TZqDefinedName> m_Names;
  std::array<uint32_t, 12> m_Theme;
};

// "A1", "$L$19" and "A1:L19" (also with a sheet name and "$" signs) as a range.
bool ZqParseRange(const std::string& sText, TZqRange& Range, std::string* pSheet = nullptr);
// A1-style reference of a cell ("L19"), or with $ signs when bAbsolute ("$L$19").
std::string ZqCellRef(int nRow, int nCol, bool bAbsolute = false);
// What tells sheet names apart in a workbook: the name with A-Z in lower case.
std::string ZqSheetNameKey(std::string s);
// What a number format shows of a day count: neither date nor time (General, "0.00"), a
// duration (a time without a date with an elapsed part: "[h]:mm", "[mm]:ss", which shows
// any amount), a date, with or without a time ("d-m-yyyy", "d-m-yyyy h:mm"), or a clock
// time (a time without a date and without an elapsed part: "h:mm", which shows what is
// left of whole days: 1.0 as "h:mm" shows 0:00; without hours, "mm:ss", what is left of
// whole hours: 1:30 shows 30:00; seconds alone, "ss", what is left of whole minutes).
// Only the first section counts; an "m" is minutes right after hours or right before
// seconds, else a month.
enum class TZqDateTimeFormat : uint8_t { None, Time, Date, Clock, ClockMinutes, ClockSeconds };
TZqDateTimeFormat ZqDateTimeFormatOf(const std::string& sCode);
// A format code that shows a date or time (its first section holds date or time letters).
inline bool ZqIsDateFormatCode(const std::string& sCode) { return ZqDateTimeFormatOf(sCode) != TZqDateTimeFormat::None; }
