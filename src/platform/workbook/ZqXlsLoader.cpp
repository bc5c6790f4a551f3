/*
 * Builds a complete workbook model from a spreadsheet file, in an order where each step feeds the
 * next. The shared reader opens the package and yields its parts. The theme and then the styles
 * are turned into model formats, and the sheets are filled through a sink that looks those formats
 * up by position. Names and the active sheet come last, because they refer to sheets by number.
 * Small helpers translate attribute texts into model values and fall back to a default for what
 * they do not know. The result is collected in a local workbook and handed to the caller only when
 * everything succeeded.
 */
#include "platform/workbook/ZqXlsLoader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <pugixml.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqXlsLegacyReader.h"
#include "platform/workbook/ZqXlsReaderParts.h"

using namespace ZqXlsParts;

namespace {

// Drawings measure in EMU, 914400 to the inch; with 72 points to the inch that makes 914400 / 72 =
// 12700.
constexpr double EMU_PER_POINT = 12700;

// A map node of the model: the tree's links and colour with the key and the value.
template <class T>
constexpr uint64_t MAP_NODE_BYTES = 32 + sizeof(std::pair<const int, T>);

// Knows only ids with a fixed meaning. Id 0 and every id without a case give "General", so the
// file's own numFmts must be searched first, as NumFormat in ZqLoadXlsx does.
const char* BuiltInNumFormat(int nId) {
  switch (nId) {
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?" "?/??";
    case 14: return "dd-mm-yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "dd-mm-yyyy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 44: return ZQ_EURO_ACCOUNTING_FORMAT;
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return "General";
  }
}

// The first colours of the legacy palette (indexed colours); 64 and above are automatic.
bool IndexedColor(int n, uint32_t& nRgb) {
  // Values are 0xRRGGBB. Entries 8 to 15 repeat 0 to 7, so index 10 gives 0xFF0000 just as index 2
  // does.
  static const uint32_t Palette[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                     0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
                                     0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080};
  // On false nRgb is left untouched, so a caller may use it only after a true result.
  if (n < 0 || n >= static_cast<int>(std::size(Palette))) return false;
  nRgb = Palette[n];
  return true;
}

// Tries the ways to name a colour in a fixed order: rgb, then theme, then indexed. A missing node,
// auto="1" or an unusable value gives the default colour, so callers can pass the result of Child
// without testing it.
TZqXlsColor ReadColor(const pugi::xml_node& n) {
  if (!n || Attr(n, "auto").as_bool()) return {};
  double dTint = Attr(n, "tint").as_double(0);
  if (pugi::xml_attribute a = Attr(n, "rgb")) {
    std::string_view s = a.value();
    // Eight digits are alpha plus colour, and the alpha is dropped: "FF4472C4" becomes "4472C4",
    // read as 0x4472C4.
    if (s.size() == 8) s.remove_prefix(2);
    uint32_t nRgb = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), nRgb, 16);
    if (r.ec != std::errc() || s.size() != 6) return {};
    TZqXlsColor c = TZqXlsColor::Rgb(nRgb);
    c.dTint = dTint;
    return c;
  }
  if (pugi::xml_attribute a = Attr(n, "theme")) {
    int nTheme = a.as_int(-1);
    // The twelve theme indexes are the slots ZqLoadXlsx fills in ThemeColors; the index is kept
    // rather than resolved, so the colour follows the theme.
    if (nTheme >= 0 && nTheme < 12) return TZqXlsColor::Theme(nTheme, dTint);
    return {};
  }
  uint32_t nRgb;
  // The order of the conditions matters: nRgb has no value until IndexedColor returns true.
  if (pugi::xml_attribute a = Attr(n, "indexed"); a && IndexedColor(a.as_int(-1), nRgb)) return TZqXlsColor::Rgb(nRgb);
  return {};
}

TZqBorderStyle BorderStyle(std::string_view s) {
  static const std::pair<std::string_view, TZqBorderStyle> Names[] = {
      {"thin", TZqBorderStyle::Thin}, {"medium", TZqBorderStyle::Medium}, {"dashed", TZqBorderStyle::Dashed},
      {"dotted", TZqBorderStyle::Dotted}, {"thick", TZqBorderStyle::Thick}, {"double", TZqBorderStyle::Double},
      {"hair", TZqBorderStyle::Hair}, {"mediumDashed", TZqBorderStyle::MediumDashed},
      {"dashDot", TZqBorderStyle::DashDot}, {"mediumDashDot", TZqBorderStyle::MediumDashDot},
      {"dashDotDot", TZqBorderStyle::DashDotDot}, {"mediumDashDotDot", TZqBorderStyle::MediumDashDotDot},
      {"slantDashDot", TZqBorderStyle::SlantDashDot}};
  for (const auto& [sName, Style] : Names)
    if (s == sName) return Style;
  // Also the result for a side that is absent, since its style attribute then reads as an empty
  // text.
  return TZqBorderStyle::None;
}

// The comparison is case-sensitive, and a missing or unknown value means General.
TZqHAlign HAlignOf(std::string_view s) {
  if (s == "left") return TZqHAlign::Left;
  if (s == "center") return TZqHAlign::Center;
  if (s == "right") return TZqHAlign::Right;
  if (s == "fill") return TZqHAlign::Fill;
  if (s == "justify") return TZqHAlign::Justify;
  if (s == "centerContinuous") return TZqHAlign::CenterAcross;
  if (s == "distributed") return TZqHAlign::Distributed;
  return TZqHAlign::General;
}

TZqVAlign VAlignOf(std::string_view s) {
  if (s == "top") return TZqVAlign::Top;
  if (s == "center") return TZqVAlign::Center;
  if (s == "justify") return TZqVAlign::Justify;
  if (s == "distributed") return TZqVAlign::Distributed;
  // Bottom, not Top, is what a cell gets when the attribute is absent.
  return TZqVAlign::Bottom;
}

// Calls f for each direct child element with this local name, in document order. An empty Parent
// gives no calls, so an optional list needs no test. A return inside f only goes on to the next
// element; stopping the loop takes an exception.
template <class F>
void ForEach(const pugi::xml_node& Parent, std::string_view sName, F f) {
  for (pugi::xml_node c = Parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && LocalName(c) == sName) f(c);
}

}  // namespace

const char* ZqBuiltInNumFormat(int nId) { return BuiltInNumFormat(nId); }

// Works on a local workbook throughout, so an exception while an xlsx is read leaves the caller's
// Book as it was.
void ZqLoadXlsx(const std::string& sFile, TZqWorkbook& Book, const TZqXlsLimits& Limits) {
  // TZqXlsFile opens a legacy file too, but holds no zip archive for one, and everything below
  // reads parts from that archive.
  if (ZqIsLegacyXlsFile(sFile)) {
    ZqLoadXls(sFile, Book, Limits);
    return;
  }
  TZqXlsFile Xls;
  Xls.Open(sFile, Limits);
  // The package belongs to Xls, which must stay alive as long as m is used. Open has already read
  // the workbook, the styles and the active sheet; reading them again here counts once more
  // towards the limit on the total size.
  TPackage& m = Xls.Package();
  TZqWorkbook Out;
  // ReadCell has already added 1462 days to date-formatted numbers of a 1904 book, so these cells
  // must not be shifted again on account of this flag.
  Out.bDate1904 = m.Date1904();

  // The same choice as ReadWorkbook makes: the last officeDocument relationship wins, with this
  // path as fallback. Both must agree, or formats and names would come from another workbook part
  // than the sheets.
  std::string sWorkbook = "xl/workbook.xml";
  for (const auto& [sId, Rel] : m.ReadRels(""))
    if (TPackage::TypeEndsWith(Rel.sType, "/officeDocument")) sWorkbook = Rel.sTarget;
  // The targets are resolved already: "theme/theme1.xml" next to "xl/workbook.xml" arrives as
  // "xl/theme/theme1.xml".
  auto BookRels = m.ReadRels(sWorkbook);

  // Theme: colours and the two fonts.
  for (const auto& [sId, Rel] : BookRels) {
    if (!TPackage::TypeEndsWith(Rel.sType, "/theme") || !m.HasPart(Rel.sTarget)) continue;
    // LoadXml parses in place, so Doc points into this text. It must be declared before Doc and
    // left alone while Doc is in use; the same holds for the other parts below.
    std::string sData = m.ReadPart(Rel.sTarget);
    pugi::xml_document Doc;
    m.LoadXml(Rel.sTarget, sData, Doc);
    pugi::xml_node Elements = Child(Doc.document_element(), "themeElements");
    // Cell colours number the light and dark pairs the other way round from their order in the
    // scheme: theme="0" is lt1 and theme="1" is dk1.
    static const std::pair<std::string_view, int> Slots[] = {
        {"dk1", 1}, {"lt1", 0}, {"dk2", 3}, {"lt2", 2}, {"accent1", 4}, {"accent2", 5}, {"accent3", 6},
        {"accent4", 7}, {"accent5", 8}, {"accent6", 9}, {"hlink", 10}, {"folHlink", 11}};
    if (pugi::xml_node Scheme = Child(Elements, "clrScheme")) {
      for (const auto& [sSlot, nIdx] : Slots) {
        pugi::xml_node c = Child(Scheme, sSlot);
        // The parser keeps white space as text nodes, so the first child need not be the colour
        // element.
        pugi::xml_node v = c.first_child();
        while (v && v.type() != pugi::node_element) v = v.next_sibling();
        // For a system colour val holds a name such as "windowText"; lastClr has the RGB value it
        // last stood for.
        std::string_view sVal = LocalName(v) == "sysClr" ? Attr(v, "lastClr").value() : Attr(v, "val").value();
        uint32_t nRgb = 0;
        // A text of another length, or one that does not start with a hex digit, leaves the slot
        // as the new workbook has it.
        if (sVal.size() == 6 && std::from_chars(sVal.data(), sVal.data() + 6, nRgb, 16).ec == std::errc())
          Out.ThemeColors()[static_cast<size_t>(nIdx)] = nRgb;
      }
    }
    if (pugi::xml_node Fonts = Child(Elements, "fontScheme")) {
      if (auto s = Attr(Child(Child(Fonts, "majorFont"), "latin"), "typeface").value(); *s) Out.sMajorFont = s;
      if (auto s = Attr(Child(Child(Fonts, "minorFont"), "latin"), "typeface").value(); *s) Out.sMinorFont = s;
    }
    break;
  }

  // Styles: every cell format as a model format.
  std::vector<int> XfFormat;
  for (const auto& [sId, Rel] : BookRels) {
    if (!TPackage::TypeEndsWith(Rel.sType, "/styles") || !m.HasPart(Rel.sTarget)) continue;
    std::string sData = m.ReadPart(Rel.sTarget);
    pugi::xml_document Doc;
    m.LoadXml(Rel.sTarget, sData, Doc);
    pugi::xml_node Root = Doc.document_element();
    std::vector<std::pair<int, std::string>> NumFmts;
    ForEach(Child(Root, "numFmts"), "numFmt", [&](const pugi::xml_node& f) {
      NumFmts.emplace_back(Attr(f, "numFmtId").as_int(-1), Attr(f, "formatCode").value());
    });
    // The file's own formats go before the built-in ones, also under a built-in id. Id 14 gives
    // "dd-mm-yyyy" only if numFmts does not declare it.
    auto NumFormat = [&](int nId) -> std::string {
      for (const auto& [n, s] : NumFmts)
        if (n == nId) return s;
      return BuiltInNumFormat(nId);
    };
    // An xf refers to fonts, fills and borders by their position, so each element must add exactly
    // one entry, even one with nothing usable in it; skipping one would shift all that follow.
    std::vector<TZqFont> Fonts;
    ForEach(Child(Root, "fonts"), "font", [&](const pugi::xml_node& f) {
      TZqFont Font;
      if (auto a = Attr(Child(f, "name"), "val")) Font.sName = a.value();
      Font.dSize = Attr(Child(f, "sz"), "val").as_double(11);
      // A switch is on by its presence: <b/> means bold, <b val="0"/> does not, and no element at
      // all means off.
      auto On = [&](std::string_view s) {
        pugi::xml_node n = Child(f, s);
        return n && (!Attr(n, "val") || Attr(n, "val").as_bool());
      };
      Font.bBold = On("b");
      Font.bItalic = On("i");
      Font.bStrike = On("strike");
      // An element without val underlines too; all kinds of underline come down to one flag.
      if (pugi::xml_node u = Child(f, "u")) Font.bUnderline = std::string_view(Attr(u, "val").value()) != "none";
      Font.Color = ReadColor(Child(f, "color"));
      Font.nFamily = Attr(Child(f, "family"), "val").as_int(0);
      Fonts.push_back(Font);
    });
    struct TFill {
      TZqFillPattern Pattern = TZqFillPattern::None;
      TZqXlsColor Color;
    };
    std::vector<TFill> Fills;
    ForEach(Child(Root, "fills"), "fill", [&](const pugi::xml_node& f) {
      TFill Fill;
      if (pugi::xml_node p = Child(f, "patternFill")) {
        std::string_view s = Attr(p, "patternType").value();
        if (s == "solid") Fill.Pattern = TZqFillPattern::Solid;
        else if (!s.empty() && s != "none") Fill.Pattern = TZqFillPattern::Pattern;
        Fill.Color = ReadColor(Child(p, "fgColor"));
        // A solid fill shows its foreground colour only, so an automatic one is kept there. For
        // other patterns the background colour stands in when the foreground is automatic.
        if (Fill.Color.Kind == TZqXlsColorKind::Auto && Fill.Pattern != TZqFillPattern::Solid)
          Fill.Color = ReadColor(Child(p, "bgColor"));
      } else if (pugi::xml_node g = Child(f, "gradientFill")) {
        // Drawn as its first stop's colour.
        Fill.Pattern = TZqFillPattern::Solid;
        Fill.Color = ReadColor(Child(Child(g, "stop"), "color"));
      }
      Fills.push_back(Fill);
    });
    struct TBorders {
      TZqBorder Left, Right, Top, Bottom;
    };
    std::vector<TBorders> Borders;
    ForEach(Child(Root, "borders"), "border", [&](const pugi::xml_node& b) {
      TBorders x;
      // Some files name the sides start and end instead of left and right. A side under neither
      // name gives an empty node, and so style None with the default colour.
      auto Side = [&](std::string_view s, std::string_view sAlt) {
        pugi::xml_node n = Child(b, s);
        if (!n) n = Child(b, sAlt);
        return TZqBorder{BorderStyle(Attr(n, "style").value()), ReadColor(Child(n, "color"))};
      };
      x.Left = Side("left", "start");
      x.Right = Side("right", "end");
      x.Top = Side("top", "top");
      x.Bottom = Side("bottom", "bottom");
      Borders.push_back(x);
    });
    // Named styles by their xf: a format derived from one carries its name.
    std::vector<std::string> StyleNames;
    ForEach(Child(Root, "cellStyles"), "cellStyle", [&](const pugi::xml_node& c) {
      // The list grows to the highest xfId seen, with empty names in the gaps: xfId 3 first makes
      // four entries. The clamp bounds that growth whatever number the file gives.
      size_t nXf = static_cast<size_t>(std::clamp(Attr(c, "xfId").as_int(0), 0, 65535));
      if (StyleNames.size() <= nXf) StyleNames.resize(nXf + 1);
      std::string sName = Attr(c, "name").value();
      int nBuiltIn = Attr(c, "builtinId").as_int(-1);
      // These built-in styles get a fixed name whatever the file calls them, and style 0 gives
      // none, so cells based on it carry no style name.
      if (nBuiltIn == 4) sName = "Currency";
      if (nBuiltIn == 5) sName = "Percent";
      if (nBuiltIn == 0) sName.clear();
      StyleNames[nXf] = sName;
    });
    size_t nXfs = 0;
    ForEach(Child(Root, "cellXfs"), "xf", [&](const pugi::xml_node& x) {
      // The count runs before the format is built: 65536 are accepted and the next one fails the
      // load.
      if (++nXfs > 65536) m.Fail("het bevat te veel celopmaken");
      TZqCellFormat f;
      // An index outside its list leaves that part of the format at its default instead of failing
      // the load. An absent attribute reads as 0, the first entry.
      auto Pick = [](const auto& List, int n) { return n >= 0 && static_cast<size_t>(n) < List.size(); };
      int nFont = Attr(x, "fontId").as_int(0), nFill = Attr(x, "fillId").as_int(0),
          nBorder = Attr(x, "borderId").as_int(0), nStyle = Attr(x, "xfId").as_int(0);
      if (Pick(Fonts, nFont)) f.Font = Fonts[static_cast<size_t>(nFont)];
      if (Pick(Fills, nFill)) {
        f.Fill = Fills[static_cast<size_t>(nFill)].Pattern;
        f.FillColor = Fills[static_cast<size_t>(nFill)].Color;
      }
      if (Pick(Borders, nBorder)) {
        const TBorders& b = Borders[static_cast<size_t>(nBorder)];
        f.Left = b.Left;
        f.Right = b.Right;
        f.Top = b.Top;
        f.Bottom = b.Bottom;
      }
      if (Pick(StyleNames, nStyle)) f.sStyle = StyleNames[static_cast<size_t>(nStyle)];
      f.sNumFormat = NumFormat(Attr(x, "numFmtId").as_int(0));
      if (pugi::xml_node a = Child(x, "alignment")) {
        f.HAlign = HAlignOf(Attr(a, "horizontal").value());
        f.VAlign = VAlignOf(Attr(a, "vertical").value());
        f.bWrap = Attr(a, "wrapText").as_bool();
        f.nIndent = std::clamp(Attr(a, "indent").as_int(0), 0, 250);
      }
      // One entry per xf, in file order: the s attribute of a cell, row or column is a position in
      // this list, and the entry is the model's number for that format.
      XfFormat.push_back(Out.AddFormat(f));
    });
    break;
  }
  // A style number out of range, or a book without a styles part, gives format 0. The sheets hold
  // a reference to this lambda, and it reads XfFormat, so the styles must be complete before the
  // first sheet.
  auto FormatOf = [&](int nXf) {
    return nXf >= 0 && static_cast<size_t>(nXf) < XfFormat.size() ? XfFormat[static_cast<size_t>(nXf)] : 0;
  };

  // Sheets.
  for (int nSheet = 1; nSheet <= static_cast<int>(m.SheetInfos().size()); ++nSheet) {
    const TSheetInfo& Info = m.SheetInfos()[static_cast<size_t>(nSheet - 1)];
    // Every listed sheet is added, also one without a worksheet part, which stays empty. Otherwise
    // the numbers used by defined names and the active sheet would point at the wrong sheet. A
    // nameless third sheet becomes "Blad3".
    TZqSheet& Sheet = Out.AddSheet(Info.sName.empty() ? fmt::format("Blad{}", nSheet) : Info.sName);
    if (Info.sPart.empty()) continue;
    // Cell values as the active-sheet reader gives them, with the formats of their xf.
    struct TModel final : TSheetSink {
      TModel(TPackage& m, TZqSheet& Sheet, const decltype(FormatOf)& Format) : m(m), Sheet(Sheet), Format(Format) {}
      void OnRow(const TRowTag& r) override {
        // Charged for each row tag before anything is stored, whether or not the row turns out to
        // need an entry.
        m.Take(MAP_NODE_BYTES<TZqSheet::TRow>);
        // A style on a row counts only together with customFormat; without it the s attribute is
        // ignored.
        const bool bRowFormat = r.bCustomFormat && r.bStyle;
        if (r.bHeight || r.bHidden || bRowFormat || r.bCustomHeight) {
          TZqRowInfo& Row = Sheet.RowInfoRef(r.nRow);
          if (r.bHeight) Row.dHeight = std::clamp(r.dHeight, 0.0, 409.5);
          Row.bCustomHeight = r.bCustomHeight;
          Row.bHidden = r.bHidden;
          if (bRowFormat) Row.nFormat = Format(r.nStyle);
        }
      }
      void OnCell(const TRowTag& r, const TCellTag& c) override {
        const int nRow = r.nRow;
        TZqXlsCellRec Rec;
        Rec.nCol = c.nCol;
        // The texts of the previous cell are dropped, so ReadCell puts this cell's own text at
        // index 0 and the list does not grow with the sheet.
        Data.Texts.clear();
        m.ReadCell(c, Rec, Data, nRow);
        const int nFormat = Format(c.nStyle);
        // A text lives in the shared list or in Data, depending on bShared. The empty member sNone
        // lets sText be a reference in all cases, without copying a text only to measure it.
        const std::string& sText = !Rec.bText ? sNone : (Rec.bShared ? m.SharedTexts() : Data.Texts)[static_cast<size_t>(Rec.nStr)];
        m.Take(MAP_NODE_BYTES<TZqCell> + HeapOf(sText.size()) + HeapOf(c.sFormula.size()));
        // A cell given again in the sheet replaces the earlier one whole, value, formula and
        // format, as the values reader keeps the last one given (ZqSortKeepingLast).
        TZqCell Cell;
        Cell.nFormat = std::max(0, nFormat);
        // The value of a formula is its stored result, so the switch looks at the kind of that
        // result.
        const TZqCellKind Kind = Rec.Kind == TZqCellKind::Formula ? Rec.ResultKind : Rec.Kind;
        switch (Kind) {
          case TZqCellKind::Text:
          case TZqCellKind::Error: Cell.sText = sText; break;
          case TZqCellKind::Number: Cell.dNumber = Rec.Number(); break;
          case TZqCellKind::Boolean: Cell.dNumber = Rec.Number() != 0 ? 1 : 0; break;
          default: break;
        }
        Cell.Kind = Kind;
        // Moves the value's kind to ResultKind: a formula with stored result 5 ends as Kind
        // Formula, ResultKind Number and dNumber 5.
        if (Rec.Kind == TZqCellKind::Formula) {
          Cell.sFormula = c.sFormula;
          Cell.ResultKind = Cell.Kind;
          Cell.Kind = TZqCellKind::Formula;
        }
        Sheet.CellAt(nRow, Rec.nCol) = std::move(Cell);
      }
      void OnRowEnd(const TRowTag&) override {}

      TPackage& m;
      TZqSheet& Sheet;
      const decltype(FormatOf)& Format;
      TZqXlsSheetData Data;
      const std::string sNone;
    } Model(m, Sheet, FormatOf);
    std::string sRest;
    // The sink gets rows and cells as they are read, while sRest collects the markup beside
    // sheetData. With false, a cell beyond the row limit fails the load instead of ending the
    // sheet early.
    m.ReadSheetRows(Info, Model, false, &sRest);
    pugi::xml_document Doc;
    // The last argument skips the separate XML check: the text was written out by the stream
    // reader, which has parsed the part already.
    m.LoadXml(Info.sPart, sRest, Doc, true);
    pugi::xml_node Ws = Doc.document_element();
    if (pugi::xml_node Pr = Child(Ws, "sheetFormatPr")) {
      if (auto a = Attr(Pr, "defaultRowHeight")) Sheet.SetDefaultRowHeight(std::clamp(a.as_double(15), 0.0, 409.0));
      // baseColWidth counts characters without padding and is used only when defaultColWidth is
      // absent; 8 becomes 8 + 5/7, about 8.71.
      if (auto a = Attr(Pr, "defaultColWidth")) Sheet.SetDefaultColWidth(std::clamp(a.as_double(9.140625), 0.0, 255.0));
      else if (auto b = Attr(Pr, "baseColWidth")) Sheet.SetDefaultColWidth(std::clamp(b.as_double(8), 0.0, 255.0) + 5.0 / 7);
    }
    ForEach(Child(Ws, "cols"), "col", [&](const pugi::xml_node& c) {
      int nMin = std::clamp(Attr(c, "min").as_int(1), 1, ZQ_XLS_MAX_COL);
      // The lower bound nMin keeps a reversed range from running backwards: min 5 with max 2
      // covers column 5 only.
      int nMax = std::clamp(Attr(c, "max").as_int(nMin), nMin, ZQ_XLS_MAX_COL);
      // A last column that runs to the sheet's end is only kept as far as it matters.
      nMax = std::min(nMax, nMin + 1024);
      // The whole range is charged before the loop creates its entries. One element covers at most
      // 1025 columns, so with min 3 the last is 1027 at most.
      m.Take(static_cast<uint64_t>(nMax - nMin + 1) * MAP_NODE_BYTES<TZqColInfo>);
      for (int n = nMin; n <= nMax; ++n) {
        TZqColInfo& Col = Sheet.ColInfoRef(n);
        if (auto a = Attr(c, "width")) Col.dWidth = std::clamp(a.as_double(0), 0.0, 255.0);
        Col.bHidden = Attr(c, "hidden").as_bool();
        if (auto a = Attr(c, "style")) Col.nFormat = FormatOf(a.as_int(0));
      }
    });
    size_t nMerges = 0;
    ForEach(Child(Ws, "mergeCells"), "mergeCell", [&](const pugi::xml_node& c) {
      // Each merge is checked against the others: their number is kept within reason.
      if (++nMerges > 10000) m.Fail("het bevat te veel samengevoegde cellen");
      TZqRange r;
      // A reference that cannot be read fails the whole load, unlike a merge that AddMerge
      // rejects, which is only left out.
      if (!ZqParseRange(Attr(c, "ref").value(), r)) m.Fail(fmt::format("ongeldige samengevoegde cellen '{}'", Attr(c, "ref").value()));
      try {
        Sheet.AddMerge(r);
      } catch (const EZqError&) {
        // An overlapping merge is dropped, as spreadsheet programs repair it.
      }
    });
    TZqPageSetup& Page = Sheet.PageSetup();
    if (pugi::xml_node n = Child(Ws, "pageMargins")) {
      // The current value serves as the default, so a margin the file omits keeps that of the
      // model.
      Page.dLeft = Attr(n, "left").as_double(Page.dLeft);
      Page.dRight = Attr(n, "right").as_double(Page.dRight);
      Page.dTop = Attr(n, "top").as_double(Page.dTop);
      Page.dBottom = Attr(n, "bottom").as_double(Page.dBottom);
      Page.dHeader = Attr(n, "header").as_double(Page.dHeader);
      Page.dFooter = Attr(n, "footer").as_double(Page.dFooter);
    }
    if (pugi::xml_node n = Child(Ws, "pageSetup")) {
      Page.nPaperSize = Attr(n, "paperSize").as_int(9);
      Page.bLandscape = std::string_view(Attr(n, "orientation").value()) == "landscape";
      Page.nScale = std::clamp(Attr(n, "scale").as_int(100), 10, 400);
      // Zero is let through on purpose: it stands for as many pages as needed in that direction.
      // Only negative numbers are raised.
      Page.nFitWidth = std::max(0, Attr(n, "fitToWidth").as_int(1));
      Page.nFitHeight = std::max(0, Attr(n, "fitToHeight").as_int(1));
      Page.nHorzDpi = Attr(n, "horizontalDpi").as_int(600);
      Page.nVertDpi = Attr(n, "verticalDpi").as_int(600);
    }
    // This switch stands under sheetPr, apart from pageSetup, and so is read even when that
    // element is absent.
    Page.bFitToPage = Attr(Child(Child(Ws, "sheetPr"), "pageSetUpPr"), "fitToPage").as_bool();
    if (pugi::xml_node n = Child(Ws, "printOptions")) {
      Page.bCenterHorizontally = Attr(n, "horizontalCentered").as_bool();
      Page.bCenterVertically = Attr(n, "verticalCentered").as_bool();
    }
    if (pugi::xml_node n = Child(Ws, "headerFooter")) {
      TZqHeaderFooter& h = Page.HeaderFooter;
      h.bDifferentFirst = Attr(n, "differentFirst").as_bool();
      h.bDifferentOddEven = Attr(n, "differentOddEven").as_bool();
      h.bScaleWithDoc = Attr(n, "scaleWithDoc").as_bool(true);
      h.bAlignWithMargins = Attr(n, "alignWithMargins").as_bool(true);
      // Control characters are written as escapes in these texts: "_x000A_" becomes a line feed.
      // An absent element gives an empty text.
      h.sOddHeader = DecodeXString(Child(n, "oddHeader").text().get());
      h.sOddFooter = DecodeXString(Child(n, "oddFooter").text().get());
      h.sEvenHeader = DecodeXString(Child(n, "evenHeader").text().get());
      h.sEvenFooter = DecodeXString(Child(n, "evenFooter").text().get());
      h.sFirstHeader = DecodeXString(Child(n, "firstHeader").text().get());
      h.sFirstFooter = DecodeXString(Child(n, "firstFooter").text().get());
    }
    if (pugi::xml_node View = Child(Child(Ws, "sheetViews"), "sheetView")) {
      Sheet.SetZoom(std::clamp(Attr(View, "zoomScale").as_int(100), 10, 400));
      int nR, nC;
      // nR and nC are set only when the reference parses; otherwise the selection of the new sheet
      // stays.
      if (ParseCellRef(Attr(Child(View, "selection"), "activeCell").value(), nR, nC)) Sheet.SetSelection(nR, nC);
    }
    // Pictures of the sheet's drawing.
    auto SheetRels = m.ReadRels(Info.sPart);
    std::string_view sDrawingId = Attr(Child(Ws, "drawing"), "id").value();
    for (const auto& [sId, Rel] : SheetRels) {
      if (sId != sDrawingId || !TPackage::TypeEndsWith(Rel.sType, "/drawing") || !m.HasPart(Rel.sTarget)) continue;
      // Image targets are relative to the drawing, not the sheet: "../media/image1.png" from
      // "xl/drawings/drawing1.xml" becomes "xl/media/image1.png".
      auto DrawRels = m.ReadRels(Rel.sTarget);
      std::string sDraw = m.ReadPart(Rel.sTarget);
      pugi::xml_document DrawDoc;
      m.LoadXml(Rel.sTarget, sDraw, DrawDoc);
      auto Anchor = [&](const pugi::xml_node& a) {
        pugi::xml_node Pic = Child(a, "pic");
        // Anchors also hold shapes and charts; only those with a picture directly inside are read.
        if (!Pic) return;
        std::string_view sEmbed = Attr(Child(Child(Pic, "blipFill"), "blip"), "embed").value();
        std::string sMedia;
        for (const auto& [sRid, R] : DrawRels)
          if (sRid == sEmbed && TPackage::TypeEndsWith(R.sType, "/image")) sMedia = R.sTarget;
        // A linked image ends here as well, since ReadRels leaves out external targets.
        if (sMedia.empty() || !m.HasPart(sMedia)) return;
        TZqPicture p;
        pugi::xml_node From = Child(a, "from");
        auto Num = [](const pugi::xml_node& n, std::string_view s) { return Child(n, s).text().as_llong(0); };
        // Anchors count columns and rows from 0 and the model from 1, so col 0 becomes column 1.
        // The clamp comes before the cast, which keeps a huge number from being cut to a wrong
        // int.
        p.nCol = static_cast<int>(std::clamp<long long>(Num(From, "col") + 1, 1, ZQ_XLS_MAX_COL));
        p.nRow = static_cast<int>(std::clamp<long long>(Num(From, "row") + 1, 1, ZQ_XLS_MAX_ROW));
        // An offset of 127000 EMU gives 10 points.
        p.dOffsetX = static_cast<double>(Num(From, "colOff")) / EMU_PER_POINT;
        p.dOffsetY = static_cast<double>(Num(From, "rowOff")) / EMU_PER_POINT;
        // The picture's own size goes first; the ext of the anchor is the fallback. With neither,
        // the empty node gives a width and height of 0.
        pugi::xml_node Ext = Child(Child(Child(Pic, "spPr"), "xfrm"), "ext");
        if (!Ext) Ext = Child(a, "ext");
        p.dWidth = Attr(Ext, "cx").as_double(0) / EMU_PER_POINT;
        p.dHeight = Attr(Ext, "cy").as_double(0) / EMU_PER_POINT;
        p.sData = m.ReadPart(sMedia);
        size_t nDot = sMedia.rfind('.');
        p.sExtension = nDot == std::string::npos ? "" : sMedia.substr(nDot + 1);
        p.sName = Attr(Child(Child(Pic, "nvPicPr"), "cNvPr"), "name").value();
        Sheet.Pictures().push_back(std::move(p));
      };
      for (pugi::xml_node a = DrawDoc.document_element().first_child(); a; a = a.next_sibling()) {
        // Other kinds of anchor, and the white space between them, are passed over.
        std::string_view s = a.type() == pugi::node_element ? LocalName(a) : "";
        if (s == "twoCellAnchor" || s == "oneCellAnchor") Anchor(a);
      }
    }
  }

  // Defined names; each sheet's print area goes to the sheet.
  std::string sBookData = m.ReadPart(sWorkbook);
  pugi::xml_document BookDoc;
  m.LoadXml(sWorkbook, sBookData, BookDoc);
  ForEach(Child(BookDoc.document_element(), "definedNames"), "definedName", [&](const pugi::xml_node& n) {
    TZqDefinedName Name;
    Name.sName = Attr(n, "name").value();
    Name.sFormula = n.text().get();
    // The file counts sheets from 0 and the model from 1, with 0 for a name of the whole book:
    // localSheetId 2 becomes sheet 3.
    if (auto a = Attr(n, "localSheetId")) Name.nLocalSheet = a.as_int(-1) + 1;
    // A name for a sheet that does not exist is dropped, which also keeps the call to Out.Sheet
    // below within range.
    if (Name.nLocalSheet < 0 || Name.nLocalSheet > Out.SheetCount()) return;
    if (Name.sName == "_xlnm.Print_Area" && Name.nLocalSheet > 0) {
      // The first range of a list counts.
      std::string sFirst = Name.sFormula.substr(0, Name.sFormula.find(','));
      TZqRange r;
      // A print area that is understood lives on its sheet only; one that cannot be parsed is kept
      // as an ordinary defined name.
      if (ZqParseRange(sFirst, r)) {
        Out.Sheet(Name.nLocalSheet).SetPrintArea(r);
        return;
      }
    }
    Out.DefinedNames().push_back(std::move(Name));
  });
  // The number fits because the reader keeps it within its sheet list and the loop above added one
  // sheet for each entry.
  Out.SetActiveSheet(m.ActiveSheet());
  // Must stay the last step: nothing that can fail on the file's contents may follow once Book is
  // replaced.
  Book = std::move(Out);
}
