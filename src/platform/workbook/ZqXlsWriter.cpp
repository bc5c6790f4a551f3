/*
 * Turns a workbook held in memory into an xlsx file through libxlsxwriter, either in one go or as
 * a stream of rows for a single sheet. Both ways drive the same writer in a fixed order: open,
 * sheet head, merges, rows, sheet tail, close. Cells and rows refer to formats by number, which
 * become library formats on first use. What the library cannot express is noted along the way and
 * patched into the closed package with libzip and pugixml. Output goes to a temporary file that is
 * put in place as the last step, while errors name the file the caller asked for.
 */
#include "platform/workbook/ZqXlsWriter.h"

#include <fmt/format.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/os/ZqOsFiles.h"
#include "platform/os/ZqOsProcess.h"

namespace {

// Frees a workbook that was not closed explicitly, as when an exception unwinds the writer. The
// library has no separate call for dropping one, so this also writes the file and ignores the
// result. TWriter::Close releases the pointer first to get at the error code.
struct TBookClose {
  void operator()(lxw_workbook* p) const {
    if (p) workbook_close(p);
  }
};

// sFile is the file the caller asked for; the library's own words are only the detail.
[[noreturn]] void Fail(const std::string& sFile, const std::string& sWhy, int nErrno = 0) {
  throw EZqWriteError(sFile, nErrno, sWhy);
}

// Turns a library error code into an exception; sWhat is the Dutch word for what was being written
// and comes before the library's own text.
void Check(lxw_error e, const std::string& sFile, const std::string& sWhat) {
  if (e != LXW_NO_ERROR) Fail(sFile, sWhat + ": " + lxw_strerror(e));
}

// A value without a counterpart gives LXW_ALIGN_NONE, which is 0; Fmt tests for that and then sets
// no alignment.
uint8_t HAlign(TZqHAlign a) {
  switch (a) {
    case TZqHAlign::Left: return LXW_ALIGN_LEFT;
    case TZqHAlign::Center: return LXW_ALIGN_CENTER;
    case TZqHAlign::Right: return LXW_ALIGN_RIGHT;
    case TZqHAlign::Fill: return LXW_ALIGN_FILL;
    case TZqHAlign::Justify: return LXW_ALIGN_JUSTIFY;
    case TZqHAlign::CenterAcross: return LXW_ALIGN_CENTER_ACROSS;
    case TZqHAlign::Distributed: return LXW_ALIGN_DISTRIBUTED;
    default: return LXW_ALIGN_NONE;
  }
}

// Values not listed here end as LXW_ALIGN_NONE, which leaves the format's default, the bottom of
// the cell.
uint8_t VAlign(TZqVAlign a) {
  switch (a) {
    case TZqVAlign::Top: return LXW_ALIGN_VERTICAL_TOP;
    case TZqVAlign::Center: return LXW_ALIGN_VERTICAL_CENTER;
    case TZqVAlign::Justify: return LXW_ALIGN_VERTICAL_JUSTIFY;
    case TZqVAlign::Distributed: return LXW_ALIGN_VERTICAL_DISTRIBUTED;
    default: return LXW_ALIGN_NONE;
  }
}

// Pixel size of a PNG or JPEG (the library scales pictures relative to it).
bool ImageSize(const std::string& s, double& dW, double& dH) {
  // Through unsigned char first: a plain char may be signed, and a byte such as 0xFF would then
  // spread ones over the higher bits when shifted and combined.
  auto U8 = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
  // A PNG has an 8-byte signature, then the IHDR chunk's length and type (4 bytes each), so the
  // width stands at 16 and the height at 20, both big-endian: 00 00 01 2C is 300. The 24 bytes
  // asked for just cover both.
  if (s.size() >= 24 && s.compare(1, 3, "PNG") == 0) {
    dW = (U8(16) << 24) | (U8(17) << 16) | (U8(18) << 8) | U8(19);
    dH = (U8(20) << 24) | (U8(21) << 16) | (U8(22) << 8) | U8(23);
    return dW > 0 && dH > 0;
  }
  // A JPEG starts with FF D8 and is then a chain of segments: FF, a marker, a two-byte length and
  // the data. The walk goes from segment to segment until one holds the frame size.
  if (s.size() >= 4 && U8(0) == 0xFF && U8(1) == 0xD8) {
    size_t i = 2;
    // The furthest byte read below is i + 8, so this bound keeps each access inside the data, also
    // when a segment length points past the end.
    while (i + 9 < s.size()) {
      if (U8(i) != 0xFF) return false;
      unsigned nMarker = U8(i + 1);
      unsigned nLen = (U8(i + 2) << 8) | U8(i + 3);
      // C0 to CF are the frame headers, except C4 (Huffman tables), C8 (reserved) and CC
      // (arithmetic coding), whose data has another layout. In a frame header the height comes
      // before the width, after one byte of sample precision.
      if (nMarker >= 0xC0 && nMarker <= 0xCF && nMarker != 0xC4 && nMarker != 0xC8 && nMarker != 0xCC) {
        dH = (U8(i + 5) << 8) | U8(i + 6);
        dW = (U8(i + 7) << 8) | U8(i + 8);
        return dW > 0 && dH > 0;
      }
      // The length counts its own two bytes but not the marker's two: a segment at 2 with length
      // 16 puts the next at 20. Even a length of 0 moves on by 2, so the loop ends.
      i += 2 + nLen;
    }
  }
  return false;
}

// The library takes the width a user types (characters) and adds the cell padding itself.
double UserWidth(double dStored) {
  // Counts 7 pixels to a character and 5 of padding. A stored 9.14 is 64 pixels and gives (64 - 5)
  // / 7 = 8.43; a stored 1 is 7 pixels and gives 7 / 12 = 0.58. The two formulas meet at 12
  // pixels, where both give 1.
  if (dStored <= 0) return 0;
  double dPx = std::round(dStored * 7);
  return dPx <= 12 ? dPx / 12 : (dPx - 5) / 7;
}

// The built-in cell styles by name: their builtinId and number format id.
bool BuiltInStyle(const std::string& sName, int& nBuiltIn, int& nNumFmt) {
  // Names are compared exactly. For another name both outputs stay as the caller set them, so
  // AddNamedStyles presets them.
  if (sName == "Currency") {
    nBuiltIn = 4;
    nNumFmt = 44;
  } else if (sName == "Percent") {
    nBuiltIn = 5;
    nNumFmt = 9;
  } else if (sName == "Comma") {
    nBuiltIn = 3;
    nNumFmt = 43;
  } else {
    return false;
  }
  return true;
}

// Each part is read, changed by Edit and written back into the saved package; nothing
// is stored when one of them fails.
using TPartEdits = std::vector<std::pair<std::string, std::function<void(pugi::xml_document&)>>>;
// Edits the package at sPath; failures name sFile.
void EditPackageParts(const std::string& sPath, const std::string& sFile, const TPartEdits& Edits) {
  // Opened without ZIP_CREATE, so a missing file is an error and not a new, empty archive.
  int nErr = 0;
  zip_t* z = zip_open(sPath.c_str(), 0, &nErr);
  if (!z) Fail(sFile, "het bestand kan niet bijgewerkt worden");
  // Drops the pending changes and the handle, then throws. It does not return, and the steps below
  // count on that: they go on without testing again.
  auto Discard = [&](const std::string& sWhy) {
    zip_discard(z);
    Fail(sFile, sWhy);
  };
  std::vector<std::string> Saved;  // the library keeps the buffers until the close
  // Reserved in full so that the vector does not reallocate: a short string keeps its bytes inside
  // itself, and moving it would leave the library with a pointer to the old place.
  Saved.reserve(Edits.size());
  for (const auto& [sPart, Edit] : Edits) {
    const zip_int64_t nIdx = zip_name_locate(z, sPart.c_str(), 0);
    zip_stat_t St;
    zip_stat_init(&St);
    if (nIdx < 0 || zip_stat_index(z, static_cast<zip_uint64_t>(nIdx), 0, &St) != 0) Discard(sPart + " ontbreekt");
    // The buffer is sized by the entry's stated size, and the read must deliver exactly that many
    // bytes; a short read or an error counts as unreadable.
    std::string sXml(static_cast<size_t>(St.size), '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(nIdx), 0);
    const bool bRead = f && zip_fread(f, sXml.data(), St.size) == static_cast<zip_int64_t>(St.size);
    if (f) zip_fclose(f);
    if (!bRead) Discard(sPart + " kan niet gelezen worden");
    pugi::xml_document Doc;
    // Default parsing drops the XML declaration; parse_declaration keeps the part's own, so that
    // it is saved again as it was.
    if (!Doc.load_buffer(sXml.data(), sXml.size(), pugi::parse_default | pugi::parse_declaration))
      Discard(sPart + " is onleesbaar");
    // An edit may throw, as AddNamedStyles does. It is caught here because the archive is still
    // open and must be discarded, and because the error should name the file.
    try {
      Edit(Doc);
    } catch (const std::exception& E) {
      Discard(E.what());
    }
    struct TOut : pugi::xml_writer {
      std::string s;
      void write(const void* p, size_t n) override { s.append(static_cast<const char*>(p), n); }
    } Out;
    Doc.save(Out, "", pugi::format_raw, pugi::encoding_utf8);
    Saved.push_back(std::move(Out.s));
    // The last argument 0 leaves the buffer's ownership here, in Saved. Nothing is compressed or
    // written yet; that happens in zip_close.
    zip_source_t* pSrc = zip_source_buffer(z, Saved.back().data(), Saved.back().size(), 0);
    if (!pSrc || zip_file_replace(z, static_cast<zip_uint64_t>(nIdx), pSrc, 0) != 0) {
      // Only a successful replace takes over the source; after a failure it is still ours to free.
      if (pSrc) zip_source_free(pSrc);
      Discard(sPart + " kan niet bijgewerkt worden");
    }
  }
  // A failed close leaves the handle valid, so it must still be discarded. The error text and
  // system code are fetched before that, since they live in the archive object. The system code is
  // passed on only when the error is of that kind; otherwise it is 0.
  if (zip_close(z) != 0) {
    zip_error_t* pErr = zip_get_error(z);
    const int nSys = zip_error_system_type(pErr) == ZIP_ET_SYS ? zip_error_code_system(pErr) : 0;
    const std::string sWhy = std::string("het bijgewerkte bestand kan niet opgeslagen worden: ") + zip_error_strerror(pErr);
    zip_discard(z);
    Fail(sFile, sWhy, nSys);
  }
}

// The library writes only the Normal style, so the named styles the formats derive from are
// added to the saved file afterwards: one style record each, and the parent of their formats.
void AddNamedStyles(pugi::xml_document& Doc, const std::map<int32_t, std::string>& XfStyle) {
  // Works in two passes: the first gives each distinct style name a record in cellStyleXfs and an
  // entry in cellStyles, the second points the cell formats at those records. Both refer by
  // position, so records are only appended and existing positions stay valid.
  pugi::xml_node Root = Doc.child("styleSheet");
  pugi::xml_node StyleXfs = Root.child("cellStyleXfs"), Styles = Root.child("cellStyles"), Xfs = Root.child("cellXfs");
  if (!StyleXfs || !Styles || !Xfs) throw EZqError("het opmaakdeel mist de celstijlen");
  // The number of children before an append is also the position the new record gets: with only
  // the Normal style present, the count 1 becomes the index of the first added style.
  auto Count = [](const pugi::xml_node& n) { return static_cast<int>(std::distance(n.children().begin(), n.children().end())); };
  std::map<std::string, int> StyleXf;
  for (const auto& [nXf, sName] : XfStyle) {
    // Several formats can share one style; the first one creates its record.
    if (StyleXf.count(sName)) continue;
    int nBuiltIn = -1, nNumFmt = 0;
    const bool bBuiltIn = BuiltInStyle(sName, nBuiltIn, nNumFmt);
    // Taken before the append below; afterwards it would be one too high.
    StyleXf[sName] = Count(StyleXfs);
    pugi::xml_node x = StyleXfs.append_child("xf");
    x.append_attribute("numFmtId") = nNumFmt;
    // Font, fill and border point at the first records and the apply flags are 0, so the style
    // itself brings only its number format.
    for (const char* sAttr : {"fontId", "fillId", "borderId", "applyFont", "applyFill", "applyBorder", "applyAlignment",
                              "applyProtection"})
      x.append_attribute(sAttr) = 0;
    pugi::xml_node c = Styles.append_child("cellStyle");
    c.append_attribute("name") = sName.c_str();
    c.append_attribute("xfId") = StyleXf[sName];
    // A name that is not built in gets no builtinId, which marks it as a custom style.
    if (bBuiltIn) c.append_attribute("builtinId") = nBuiltIn;
  }
  // The count attributes must follow the appended children.
  StyleXfs.attribute("count").set_value(Count(StyleXfs));
  Styles.attribute("count").set_value(Count(Styles));
  // The map's keys are positions in cellXfs, so nXf goes up for each xf, also for those without a
  // style. The lookup in StyleXf finds its name, since the first pass went over the same map.
  int nXf = 0;
  for (pugi::xml_node x : Xfs.children("xf")) {
    auto it = XfStyle.find(nXf++);
    if (it == XfStyle.end()) continue;
    pugi::xml_attribute a = x.attribute("xfId");
    if (!a) a = x.append_attribute("xfId");
    a.set_value(StyleXf[it->second]);
  }
}

// The library leaves out the height of a row at the sheet's default height, so an office
// suite would fit such a row to its text; a height the sheet sets is written as set.
void MarkSetRowHeights(pugi::xml_document& Doc, const std::map<int, double>& Heights) {
  // A sheet without these elements gives null nodes, over which the loop does nothing.
  for (pugi::xml_node Row : Doc.child("worksheet").child("sheetData").children("row")) {
    auto it = Heights.find(Row.attribute("r").as_int());
    if (it == Heights.end()) continue;
    pugi::xml_attribute Ht = Row.attribute("ht");
    if (!Ht) Ht = Row.append_attribute("ht");
    // The shortest text that reads back as the same double: 15 becomes "15" and 12.75 becomes
    // "12.75".
    Ht.set_value(fmt::format("{}", it->second).c_str());
    pugi::xml_attribute Custom = Row.attribute("customHeight");
    if (!Custom) Custom = Row.append_attribute("customHeight");
    Custom.set_value("1");
  }
}

// Drives the library for one workbook. Calls must come as in Run: Open, then per sheet its head,
// merges, rows and tail, and Close last. The stream makes the same calls itself, with WriteRows
// repeated.
class TWriter {
 public:
  // Written at sPath; failures name sFile.
  TWriter(const TZqWorkbook& Book, const std::string& sPath, const std::string& sFile)
      : m_Book(Book), m_sPath(sPath), m_sFile(sFile) {}

  // Merges come before rows because merging writes the top-left cell as empty; WriteRows then puts
  // the real value over it. The other way round the value would be lost.
  void Run() {
    Open(false);
    for (int i = 1; i <= m_Book.SheetCount(); ++i) {
      WriteSheetHead(i);
      WriteMerges(i);
      WriteRows(i);
      WriteSheetTail(i);
    }
    Close();
  }

  // Constant memory: the library writes each row to a temporary file once a later row starts,
  // so the rows of the one sheet must come in order; the sheet's settings come at the close.
  void Open(bool bConstantMemory) {
    lxw_workbook_options Opt{};
    Opt.constant_memory = bConstantMemory ? LXW_TRUE : LXW_FALSE;
    // Cleared so that a value found after a failure stems from this call and not from an earlier
    // one.
    errno = 0;
    m_p.reset(workbook_new_opt(m_sPath.c_str(), &Opt));
    if (!m_p) Fail(m_sFile, "de werkmap kan niet aangemaakt worden", errno);
    if (!m_Book.sAuthor.empty()) {
      lxw_doc_properties Props{};
      Props.author = const_cast<char*>(m_Book.sAuthor.c_str());  // the library copies it
      Check(workbook_set_properties(m_p.get(), &Props), m_sFile, "eigenschappen");
    }
    m_Formats.assign(static_cast<size_t>(m_Book.FormatCount()), nullptr);
    // One place more than there are sheets, as these are indexed by sheet numbers from 1.
    m_Sheets.assign(static_cast<size_t>(m_Book.SheetCount()) + 1, nullptr);
    m_Heights.assign(static_cast<size_t>(m_Book.SheetCount()) + 1, {});
  }

  // Adds the defined names, has the library write the file, then patches the result. The patches
  // must wait, since the parts they change exist only once the library has closed the file.
  void Close() {
    for (const TZqDefinedName& n : m_Book.DefinedNames()) {
      // A name local to a sheet is given to the library as the sheet's name, "!" and the name; a
      // global one goes as it is.
      std::string sName = n.nLocalSheet > 0 ? m_Book.Sheet(n.nLocalSheet).Name() + "!" + n.sName : n.sName;
      Check(workbook_define_name(m_p.get(), sName.c_str(), ("=" + n.sFormula).c_str()), m_sFile, "naam " + n.sName);
    }
    errno = 0;
    // The library frees the workbook even when closing fails, so the pointer is released first to
    // keep the deleter from closing it again. From here on the pointers in m_Sheets and m_Formats
    // are dead.
    lxw_error e = workbook_close(m_p.release());
    if (e != LXW_NO_ERROR) Fail(m_sFile, lxw_strerror(e), errno);
    TPartEdits Edits;
    if (!m_XfStyle.empty())
      Edits.emplace_back("xl/styles.xml", [this](pugi::xml_document& Doc) { AddNamedStyles(Doc, m_XfStyle); });
    // The library numbers the sheet parts in the order the sheets were added, which is that of the
    // sheet numbers: sheet 2 is sheet2.xml.
    for (int i = 1; i <= m_Book.SheetCount(); ++i) {
      const std::map<int, double>& Heights = m_Heights[static_cast<size_t>(i)];
      if (!Heights.empty())
        Edits.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", i),
                           [Heights](pugi::xml_document& Doc) { MarkSetRowHeights(Doc, Heights); });
    }
    if (!Edits.empty()) EditPackageParts(m_sPath, m_sFile, Edits);
  }

  // The bytes of the rows the library has written of a streamed sheet so far.
  int64_t RowBytes(int nSheet) const {
    // Only a sheet in constant memory has this temporary file; the position in it is the number of
    // bytes written. Not to be called after Close, which frees the sheet.
    lxw_worksheet* w = m_Sheets[static_cast<size_t>(nSheet)];
    if (!w || !w->optimize_tmpfile) return 0;
    const long n = std::ftell(w->optimize_tmpfile);
    return n > 0 ? n : 0;
  }

 private:
  // The library takes 0 as "no colour"; black has its own value.
  lxw_color_t Color(const TZqXlsColor& c) const {
    uint32_t n = m_Book.ResolveColor(c, 0);
    return n == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : n;
  }

  // Makes the library's format on first use and keeps it, so cells of the same number share one. A
  // number of 0 or below gives nullptr, the library's default format. The record index is asked
  // for only after the properties are set, because the library finds the shared record by them.
  lxw_format* Fmt(int nFormat) {
    if (nFormat <= 0 || nFormat >= m_Book.FormatCount()) return nullptr;
    lxw_format*& p = m_Formats[static_cast<size_t>(nFormat)];
    if (p) return p;
    const TZqCellFormat& f = m_Book.Format(nFormat);
    p = workbook_add_format(m_p.get());
    format_set_font_name(p, f.Font.sName.c_str());
    format_set_font_size(p, f.Font.dSize);
    if (f.Font.bBold) format_set_bold(p);
    if (f.Font.bItalic) format_set_italic(p);
    if (f.Font.bUnderline) format_set_underline(p, LXW_UNDERLINE_SINGLE);
    if (f.Font.bStrike) format_set_font_strikeout(p);
    // An automatic colour is left unset, so that the program showing the file picks it.
    if (f.Font.Color.Kind != TZqXlsColorKind::Auto) format_set_font_color(p, Color(f.Font.Color));
    if (f.Font.nFamily > 0) format_set_font_family(p, static_cast<uint8_t>(f.Font.nFamily));
    // Any pattern other than None is written as a solid fill in FillColor.
    if (f.Fill != TZqFillPattern::None) {
      format_set_pattern(p, LXW_PATTERN_SOLID);
      format_set_bg_color(p, Color(f.FillColor));
    }
    // The style is cast and not mapped, so the values of TZqBorderStyle must equal the library's
    // LXW_BORDER numbers.
    auto Side = [&](const TZqBorder& b, void (*SetStyle)(lxw_format*, uint8_t), void (*SetColor)(lxw_format*, lxw_color_t)) {
      if (b.Style == TZqBorderStyle::None) return;
      SetStyle(p, static_cast<uint8_t>(b.Style));
      if (b.Color.Kind != TZqXlsColorKind::Auto) SetColor(p, Color(b.Color));
    };
    Side(f.Left, format_set_left, format_set_left_color);
    Side(f.Right, format_set_right, format_set_right_color);
    Side(f.Top, format_set_top, format_set_top_color);
    Side(f.Bottom, format_set_bottom, format_set_bottom_color);
    // One call serves both directions: the library tells horizontal from vertical by the constant,
    // so the second call does not undo the first.
    if (uint8_t a = HAlign(f.HAlign)) format_set_align(p, a);
    if (uint8_t a = VAlign(f.VAlign)) format_set_align(p, a);
    if (f.bWrap) format_set_text_wrap(p);
    // Limited before the cast to 8 bits: 300 becomes 250, where the bare cast would give 44.
    if (f.nIndent > 0) format_set_indent(p, static_cast<uint8_t>(std::min(f.nIndent, 250)));
    if (f.sNumFormat != "General" && !f.sNumFormat.empty()) format_set_num_format(p, f.sNumFormat.c_str());
    // The library shares one record between formats of equal properties; a named style then
    // becomes the parent of that record.
    if (!f.sStyle.empty()) m_XfStyle[lxw_format_get_xf_index(p)] = f.sStyle;
    return p;
  }

 public:
  void WriteSheetHead(int nSheet) {
    const TZqSheet& s = m_Book.Sheet(nSheet);
    lxw_worksheet* w = workbook_add_worksheet(m_p.get(), s.Name().c_str());
    // The library returns only a null pointer here, for instance for a name it does not accept, so
    // there is no error code to add.
    if (!w) Fail(m_sFile, fmt::format("werkblad '{}'", s.Name()));
    m_Sheets[static_cast<size_t>(nSheet)] = w;
    if (nSheet == m_Book.ActiveSheet()) worksheet_activate(w);
    if (s.DefaultRowHeight() != 15) worksheet_set_default_row(w, s.DefaultRowHeight(), LXW_FALSE);
    for (const auto& [nCol, c] : s.Cols()) {
      lxw_row_col_options Opt{};
      Opt.hidden = c.bHidden;
      // A negative width means none was set, and the column gets the library's default; a width of
      // 0 stays 0.
      double dWidth = c.dWidth >= 0 ? UserWidth(c.dWidth) : LXW_DEF_COL_WIDTH;
      Check(worksheet_set_column_opt(w, static_cast<lxw_col_t>(nCol - 1), static_cast<lxw_col_t>(nCol - 1), dWidth,
                                     Fmt(c.nFormat), &Opt),
            m_sFile, "kolom");
    }
  }

  // The rows the sheet holds now, each with its settings before its cells.
  void WriteRows(int nSheet) {
    // The library counts rows and columns from 0 and the workbook from 1, hence the - 1 at each
    // call. A stream calls this once per Flush, with the rows then present.
    const TZqSheet& s = m_Book.Sheet(nSheet);
    lxw_worksheet* w = m_Sheets[static_cast<size_t>(nSheet)];
    std::map<int, double>& Heights = m_Heights[static_cast<size_t>(nSheet)];
    for (const auto& [nRow, r] : s.Rows()) {
      const TZqRowInfo& i = r.Info;
      if (i.dHeight >= 0 || i.bHidden || i.nFormat >= 0 || i.bCustomHeight) {
        lxw_row_col_options Opt{};
        Opt.hidden = i.bHidden;
        // The call needs a height even if the row is only hidden or formatted; the sheet's default
        // then leaves it unchanged.
        double dHeight = i.dHeight >= 0 ? i.dHeight : s.DefaultRowHeight();
        Check(worksheet_set_row_opt(w, static_cast<lxw_row_t>(nRow - 1), dHeight, Fmt(i.nFormat), &Opt), m_sFile,
              "rij");
      }
      // Only a visible row set to exactly the default height needs marking afterwards: with a
      // default of 15, a set height of 15 is noted and one of 20 is not, as the library writes
      // that itself.
      if (i.bCustomHeight && !i.bHidden && i.dHeight >= 0 && i.dHeight == s.DefaultRowHeight()) Heights[nRow] = i.dHeight;
      WriteCells(s, w, nRow, r);
    }
  }

  void WriteMerges(int nSheet) {
    const TZqSheet& s = m_Book.Sheet(nSheet);
    lxw_worksheet* w = m_Sheets[static_cast<size_t>(nSheet)];
    for (const TZqRange& m : s.Merges()) {
      // The whole range takes the format of its top-left cell, or none when that cell does not
      // exist.
      const TZqCell* c = s.Cell(m.nRow1, m.nCol1);
      Check(worksheet_merge_range(w, static_cast<lxw_row_t>(m.nRow1 - 1), static_cast<lxw_col_t>(m.nCol1 - 1),
                                  static_cast<lxw_row_t>(m.nRow2 - 1), static_cast<lxw_col_t>(m.nCol2 - 1), "",
                                  Fmt(c ? c->nFormat : 0)),
            m_sFile, "samengevoegde cellen");
    }
  }

  void WriteCells(const TZqSheet& s, lxw_worksheet* w, int nRow, const TZqSheet::TRow& r) {
    {
      for (const auto& [nCol, c] : r.Cells) {
        auto R = static_cast<lxw_row_t>(nRow - 1);
        auto C = static_cast<lxw_col_t>(nCol - 1);
        lxw_format* f = Fmt(c.nFormat);
        lxw_error e = LXW_NO_ERROR;
        switch (c.Kind) {
          case TZqCellKind::Text:
            // An empty text becomes a blank cell, which keeps the format without storing a string.
            e = c.sText.empty() ? worksheet_write_blank(w, R, C, f) : worksheet_write_string(w, R, C, c.sText.c_str(), f);
            break;
          case TZqCellKind::Number: e = worksheet_write_number(w, R, C, c.dNumber, f); break;
          case TZqCellKind::Boolean: e = worksheet_write_boolean(w, R, C, c.dNumber != 0, f); break;
          case TZqCellKind::Formula:
            // The stored result goes along, so that a program that does not recalculate can show
            // it. Any result other than text is passed as dNumber.
            if (c.ResultKind == TZqCellKind::Text)
              e = worksheet_write_formula_str(w, R, C, c.sFormula.c_str(), f, c.sText.c_str());
            else
              e = worksheet_write_formula_num(w, R, C, c.sFormula.c_str(), f, c.dNumber);
            break;
          // The library has no call for an error cell, so the code is written as a text.
          case TZqCellKind::Error: e = worksheet_write_string(w, R, C, c.sText.c_str(), f); break;
          case TZqCellKind::Empty:
            // A blank without a format is no cell to the library.
            if (f || s.MergeAt(nRow, nCol)) e = worksheet_write_blank(w, R, C, f);
            break;
        }
        Check(e, m_sFile, fmt::format("cel {}", ZqCellRef(nRow, nCol)));
      }
    }
  }

  // Settings that do not depend on the rows; the library holds them until the close, so a stream
  // can write them after its last row.
  void WriteSheetTail(int nSheet) {
    const TZqSheet& s = m_Book.Sheet(nSheet);
    lxw_worksheet* w = m_Sheets[static_cast<size_t>(nSheet)];
    if (const auto& a = s.PrintArea())
      Check(worksheet_print_area(w, static_cast<lxw_row_t>(a->nRow1 - 1), static_cast<lxw_col_t>(a->nCol1 - 1),
                                 static_cast<lxw_row_t>(a->nRow2 - 1), static_cast<lxw_col_t>(a->nCol2 - 1)),
            m_sFile, "afdrukbereik");
    const TZqPageSetup& p = s.PageSetup();
    worksheet_set_paper(w, static_cast<uint8_t>(p.nPaperSize));
    if (p.bLandscape) worksheet_set_landscape(w);
    else worksheet_set_portrait(w);
    // The scale first: the library turns fitting off when a scale is set.
    if (p.nScale != 100) worksheet_set_print_scale(w, static_cast<uint16_t>(p.nScale));
    if (p.bFitToPage)
      worksheet_fit_to_pages(w, static_cast<uint16_t>(p.nFitWidth), static_cast<uint16_t>(p.nFitHeight));
    worksheet_set_margins(w, p.dLeft, p.dRight, p.dTop, p.dBottom);
    if (p.bCenterHorizontally) worksheet_center_horizontally(w);
    if (p.bCenterVertically) worksheet_center_vertically(w);
    // Also called for an empty text, because the options carry the header's margin.
    lxw_header_footer_options Head{};
    Head.margin = p.dHeader;
    Check(worksheet_set_header_opt(w, p.HeaderFooter.sOddHeader.c_str(), &Head), m_sFile, "koptekst");
    lxw_header_footer_options Foot{};
    Foot.margin = p.dFooter;
    Check(worksheet_set_footer_opt(w, p.HeaderFooter.sOddFooter.c_str(), &Foot), m_sFile, "voettekst");
    for (const TZqPicture& pic : s.Pictures()) {
      double dW = 0, dH = 0;
      if (!ImageSize(pic.sData, dW, dH)) Fail(m_sFile, fmt::format("afbeelding '{}' is geen PNG of JPEG", pic.sName));
      lxw_image_options Opt{};
      // Offsets and sizes are in points and the library wants pixels, at 0.75 point each: an
      // offset of 9 points is 12 pixels.
      Opt.x_offset = static_cast<int32_t>(std::lround(pic.dOffsetX / 0.75));
      Opt.y_offset = static_cast<int32_t>(std::lround(pic.dOffsetY / 0.75));
      // The wanted size over the natural size in points: a picture 300 pixels wide is 225 points,
      // so a width of 112.5 gives a scale of 0.5. Without a wanted size the picture keeps its own.
      // ImageSize gave sizes above 0, so there is no division by zero.
      Opt.x_scale = pic.dWidth > 0 ? pic.dWidth / (dW * 0.75) : 1;
      Opt.y_scale = pic.dHeight > 0 ? pic.dHeight / (dH * 0.75) : 1;
      Check(worksheet_insert_image_buffer_opt(w, static_cast<lxw_row_t>(pic.nRow - 1), static_cast<lxw_col_t>(pic.nCol - 1),
                                              reinterpret_cast<const unsigned char*>(pic.sData.data()), pic.sData.size(), &Opt),
            m_sFile, "afbeelding");
    }
    auto [nSelRow, nSelCol] = s.Selection();
    // The first cell is selected by default and needs no call; otherwise the same cell is passed
    // as both corners.
    if (nSelRow != 1 || nSelCol != 1)
      worksheet_set_selection(w, static_cast<lxw_row_t>(nSelRow - 1), static_cast<lxw_col_t>(nSelCol - 1),
                              static_cast<lxw_row_t>(nSelRow - 1), static_cast<lxw_col_t>(nSelCol - 1));
    if (s.Zoom() != 100) worksheet_set_zoom(w, static_cast<uint16_t>(s.Zoom()));
  }

 private:
  // Held by reference, so the workbook must outlive the writer; rows put into it between two
  // flushes are seen by the next one.
  const TZqWorkbook& m_Book;
  std::string m_sPath, m_sFile;
  std::unique_ptr<lxw_workbook, TBookClose> m_p;
  // By format number, nullptr until first used; the library owns the formats.
  std::vector<lxw_format*> m_Formats;
  std::vector<lxw_worksheet*> m_Sheets;          // by sheet number
  std::vector<std::map<int, double>> m_Heights;  // by sheet number: the rows MarkSetRowHeights marks
  std::map<int32_t, std::string> m_XfStyle;  // record index of the saved file -> named style
};

}  // namespace

void ZqSaveXlsx(const TZqWorkbook& Book, const std::string& sFile) {
  if (Book.SheetCount() == 0) Fail(sFile, "de werkmap heeft geen werkbladen");
  TZqTempBeside Tmp(sFile);
  // Place is reached only when Run has returned normally; an exception skips it.
  TWriter(Book, Tmp.Path(), sFile).Run();
  Tmp.Place(0600);
}

// The order of the members matters: Tmp comes first because Writer takes its path, and it is
// destroyed last, so an unfinished workbook is closed while Tmp still exists.
struct TZqXlsxStream::TImpl {
  TZqTempBeside Tmp;
  TWriter Writer;
  bool bStarted = false;
  TImpl(TZqWorkbook& Book, const std::string& sFile) : Tmp(sFile), Writer(Book, Tmp.Path(), sFile) {}
};

// Opens in constant memory and writes the sheet's head at once, so the author, sheet name, columns
// and default row height must be in the workbook before this. Page setup, pictures and selection
// are read only in Finish.
TZqXlsxStream::TZqXlsxStream(TZqWorkbook& Book, const std::string& sFile) : m_Book(Book) {
  // The escapes are the UTF-8 bytes of two accented e's; the n after them is no hexadecimal digit,
  // so it ends the last escape.
  if (Book.SheetCount() != 1) Fail(sFile, "een werkmap wordt alleen met \xC3\xA9\xC3\xA9n werkblad stroomsgewijs geschreven");
  m_p = std::make_unique<TImpl>(Book, sFile);
  m_p->Writer.Open(true);
  m_p->Writer.WriteSheetHead(1);
}

// Defined here, where TImpl is complete. Without Finish the file is not placed.
TZqXlsxStream::~TZqXlsxStream() = default;

// Hands the rows collected so far to the library and empties the sheet. Later rows must have
// higher numbers than those already flushed, and merges must be set before the first call, the
// only one that writes them.
void TZqXlsxStream::Flush() {
  if (!m_p->bStarted) {
    m_p->bStarted = true;
    m_p->Writer.WriteMerges(1);
  }
  m_p->Writer.WriteRows(1);
  // Keeps memory small and also keeps the next Flush from writing the same rows again.
  m_Book.Sheet(1).ClearRows();
}

void TZqXlsxStream::Finish(const TPackingStep& OnWait) {
  Flush();
  m_p->Writer.WriteSheetTail(1);
  if (!OnWait) {
    m_p->Writer.Close();
  } else {
    // Packing a large sheet takes seconds in one library call; the window paints meanwhile, and
    // the bytes the packing thread has read tell how far it is: the library copies the rows'
    // temporary file into the sheet's part and then reads that part to compress it.
    const int64_t nTotal = 2 * m_p->Writer.RowBytes(1);
    // The thread's count may already hold earlier reads, so the first valid reading becomes the
    // base: with a base of 4000, a later 10004000 is 10000000 bytes done. The total was taken
    // before the close, which frees the sheet it is measured from.
    int64_t nBase = -1;
    ZqRunAside([this] { m_p->Writer.Close(); },
               [&](int64_t nId, double) {
                 // Stays 0 as long as the thread, the total or its count is not known.
                 int64_t nDone = 0;
                 if (nId > 0 && nTotal > 0) {
                   const int64_t nRead = ZqThreadBytesRead(nId);
                   if (nRead >= 0 && nBase < 0) nBase = nRead;
                   // Capped at the total, since Close can read more than the rows, such as when it
                   // reopens the package for its patches.
                   if (nRead >= 0) nDone = std::min(nRead - nBase, nTotal);
                 }
                 OnWait(nDone, nTotal);
               },
               100);
    // Done: the whole, also where the size was not known.
    OnWait(std::max<int64_t>(nTotal, 1), std::max<int64_t>(nTotal, 1));
  }
  m_p->Tmp.Place(0600);
}

