/*
 * Draws one sheet of a workbook as a PDF and returns its bytes. RenderPdf lays the sheet out,
 * opens a writer on a memory buffer and lets a single TPageDrawer draw the pages in turn. For each
 * page Draw first sets the origin, offset and clip that the other drawing steps read, then paints
 * fills, borders, texts and pictures over one another, and last the header and footer without the
 * clip. Positions come from the layout in sheet points, and are scaled and multiplied by K to
 * device units. Fonts are kept per cell format in the drawer, and resolved family names in the
 * renderer.
 */
#include "platform/workbook/ZqPdfRenderer.h"

#include <fmt/format.h>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/base/ZqError.h"
#include "platform/workbook/ZqNumberFormat.h"

namespace {

// RenderPdf sets the writer to this same resolution; K relies on it, and one point is 16.67 device
// units.
constexpr int RESOLUTION = 1200;
constexpr double K = RESOLUTION / 72.0;  // device units per point
constexpr double PADDING = 1.5;           // points between a cell's edge and its text
constexpr double INDENT = 7.5;            // points per indent level
// Keys of the header and footer fonts beside the cell formats' own.
constexpr int HEADER_FONT = -1, HEADER_FONT_UNSCALED = -2;

// The characters of a line starting at dX that show between dClipL and dClipR, and
// where they start. A clipped text is written only as far as it shows, so the file's
// text layer (search, copy) holds what the page shows and nothing hidden beside it.
QString VisiblePart(const QString& s, const QFontMetricsF& M, double dX, double dClipL, double dClipR,
                    double& dPartX) {
  // Steps by grapheme, so a letter and its combining accent stay together. A character that shows
  // partly is taken whole and left for the clip to cut. With characters 10 wide from dX 0 and a
  // clip from 15 to 35, the second to fourth are returned and dPartX is 10. If nothing shows, the
  // result is empty and dPartX is untouched.
  int nFirst = -1, nEnd = -1;
  QTextBoundaryFinder B(QTextBoundaryFinder::Grapheme, s);
  // Each boundary's left edge is the previous one's right edge: one measurement a step.
  double dL = dX;
  for (int nPos = 0, nNext = B.toNextBoundary(); nNext != -1; nPos = nNext, nNext = B.toNextBoundary()) {
    const double dR = dX + M.horizontalAdvance(s.left(nNext));
    if (dR > dClipL && dL < dClipR) {
      if (nFirst < 0) {
        nFirst = nPos;
        dPartX = dL;
      }
      nEnd = nNext;
    }
    dL = dR;
  }
  return nFirst < 0 ? QString() : s.mid(nFirst, nEnd - nFirst);
}

// Changes ASCII letters only; bytes of other UTF-8 characters pass through.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QColor Rgb(uint32_t n) { return QColor((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF); }

// Paper numbers without a case use the layout's own size. The shorter side goes first because the
// page layout turns the sheet for landscape itself; a size already on its side would be turned
// twice.
QPageSize PageSizeOf(int nPaper, double dW, double dH) {
  switch (nPaper) {
    case 1: return QPageSize(QPageSize::Letter);
    case 5: return QPageSize(QPageSize::Legal);
    case 8: return QPageSize(QPageSize::A3);
    case 11: return QPageSize(QPageSize::A5);
    case 9: return QPageSize(QPageSize::A4);
    default: return QPageSize(QSizeF(std::min(dW, dH), std::max(dW, dH)), QPageSize::Point);
  }
}

// The metrics sit behind a pointer because QFontMetricsF has no default constructor, and a new map
// entry must start without them.
struct TFontInfo {
  QFont Font;
  QColor Color;
  std::unique_ptr<QFontMetricsF> Metrics;
};

// Keeps references to its arguments, so these must outlive it. The page fields change with each
// Draw, while the fonts stay for the following pages, since format numbers and scale do not change
// within a sheet.
class TPageDrawer {
 public:
  TPageDrawer(TZqPdfRenderer& R, const TZqWorkbook& Book, const TZqSheet& Sheet, const TZqSheetLayout& L,
              const TZqPrintOptions& Opt, QPainter& P, QPaintDevice& Device)
      : m_R(R), m_Book(Book), m_Sheet(Sheet), m_L(L), m_Opt(Opt), m_P(P), m_Device(Device) {}

  void Draw(const TZqPageCells& Page, int nPage, int nPages) {
    m_Page = Page;
    m_dX0 = m_L.X(Page.nCol1);
    m_dY0 = m_L.Y(Page.nRow1);
    const TZqPageSetup& Setup = m_Sheet.PageSetup();
    m_dOffX = m_L.dLeft;
    m_dOffY = m_L.dTop;
    // The left edge of the column after the last is the right edge of the page's cells; rows work
    // the same way.
    double dW = (m_L.X(Page.nCol2 + 1) - m_dX0) * m_L.dScale, dH = (m_L.Y(Page.nRow2 + 1) - m_dY0) * m_L.dScale;
    // Half of the room left over goes before the cells: 400 points at scale 0.5 in a print width
    // of 500 move 150 to the right. The limit at zero keeps cells wider than the print area at the
    // margin.
    if (Setup.bCenterHorizontally) m_dOffX += std::max(0.0, (m_L.dPrintWidth - dW) / 2);
    if (Setup.bCenterVertically) m_dOffY += std::max(0.0, (m_L.dPrintHeight - dH) / 2);
    m_PageClip = QRectF(m_dOffX * K, m_dOffY * K, dW * K, dH * K);
    // Merges and pictures may reach past the page's cells; this clip cuts them there.
    m_P.setClipRect(m_PageClip);
    Fills();
    Borders();
    Texts();
    Pictures();
    // Header and footer lie in the margins, where the page clip would hide them.
    m_P.setClipping(false);
    HeaderFooter(nPage, nPages);
  }

 private:
  // Sheet points to device units.
  QRectF Box(int nRow1, int nCol1, int nRow2, int nCol2) const {
    // Also takes cells outside the page, as with a merge that began on an earlier one; the
    // rectangle then reaches past the clip and keeps its full size.
    double x1 = m_L.X(nCol1), x2 = m_L.X(nCol2 + 1), y1 = m_L.Y(nRow1), y2 = m_L.Y(nRow2 + 1);
    return QRectF((m_dOffX + (x1 - m_dX0) * m_L.dScale) * K, (m_dOffY + (y1 - m_dY0) * m_L.dScale) * K,
                  (x2 - x1) * m_L.dScale * K, (y2 - y1) * m_L.dScale * K);
  }

  // The range a cell stands for on this page: its merge when this is the merge's first cell
  // on the page; false for the other cells of a merge.
  bool Area(int r, int c, TZqRange& a) const {
    const TZqRange* m = m_Sheet.MergeAt(r, c);
    if (!m) {
      a = {r, c, r, c};
      return true;
    }
    // A merge of rows 10 to 20 on a page that starts at row 15 is drawn from row 15. The range
    // stays 10 to 20, so text and fill are placed as for the whole merge and the page shows its
    // part.
    if (r != std::max(m->nRow1, m_Page.nRow1) || c != std::max(m->nCol1, m_Page.nCol1)) return false;
    a = *m;
    return true;
  }

  // Calls f row by row for the cells of the page, without rows and columns of zero size. A return
  // inside the callback only ends that cell.
  template <class F>
  void ForCells(F f) {
    for (int r = m_Page.nRow1; r <= m_Page.nRow2; ++r) {
      if (m_Sheet.RowHeight(r) <= 0) continue;
      for (int c = m_Page.nCol1; c <= m_Page.nCol2; ++c)
        if (m_Sheet.ColWidth(c) > 0) f(r, c);
    }
  }

  void Fills() {
    ForCells([&](int r, int c) {
      TZqRange a;
      if (!Area(r, c, a)) return;
      // A merge takes its fill from its top left cell, even if that cell is on another page.
      const TZqCellFormat& f = m_Book.Format(m_Sheet.EffectiveFormat(a.nRow1, a.nCol1));
      if (f.Fill == TZqFillPattern::None) return;
      m_P.fillRect(Box(a.nRow1, a.nCol1, a.nRow2, a.nCol2), Rgb(m_Book.ResolveColor(f.FillColor, 0xFFFFFF)));
    });
  }

  // Widths are in points and shrink with the sheet. The square cap lets the lines of two sides
  // meet in the corner.
  void Line(const TZqBorder& b, QPointF p1, QPointF p2) {
    double dWidth = 0.75;
    Qt::PenStyle Style = Qt::SolidLine;
    switch (b.Style) {
      case TZqBorderStyle::Hair: dWidth = 0.3; break;
      case TZqBorderStyle::Medium: dWidth = 1.5; break;
      case TZqBorderStyle::Thick: dWidth = 2.25; break;
      case TZqBorderStyle::Dashed: Style = Qt::DashLine; break;
      case TZqBorderStyle::MediumDashed: dWidth = 1.5; Style = Qt::DashLine; break;
      case TZqBorderStyle::Dotted: Style = Qt::DotLine; break;
      case TZqBorderStyle::DashDot: Style = Qt::DashDotLine; break;
      case TZqBorderStyle::MediumDashDot: dWidth = 1.5; Style = Qt::DashDotLine; break;
      case TZqBorderStyle::DashDotDot: Style = Qt::DashDotDotLine; break;
      case TZqBorderStyle::MediumDashDotDot: dWidth = 1.5; Style = Qt::DashDotDotLine; break;
      case TZqBorderStyle::SlantDashDot: dWidth = 1.5; Style = Qt::DashDotLine; break;
      default: break;
    }
    QPen Pen(Rgb(m_Book.ResolveColor(b.Color, 0)), dWidth * m_L.dScale * K, Style, Qt::SquareCap);
    m_P.setPen(Pen);
    if (b.Style == TZqBorderStyle::Double) {
      Pen.setWidthF(0.5 * m_L.dScale * K);
      m_P.setPen(Pen);
      // A double line is two thin ones, each 0.75 point to one side of the edge. The shift goes
      // sideways for a vertical line and up and down for a horizontal one; the test for equal x
      // works because both points are corners of one rectangle.
      QPointF d = p1.x() == p2.x() ? QPointF(0.75 * m_L.dScale * K, 0) : QPointF(0, 0.75 * m_L.dScale * K);
      m_P.drawLine(p1 - d, p2 - d);
      m_P.drawLine(p1 + d, p2 + d);
      return;
    }
    m_P.drawLine(p1, p2);
  }

  void Borders() {
    ForCells([&](int r, int c) {
      const TZqCellFormat& f = m_Book.Format(m_Sheet.EffectiveFormat(r, c));
      if (f.Left.Style == TZqBorderStyle::None && f.Right.Style == TZqBorderStyle::None &&
          f.Top.Style == TZqBorderStyle::None && f.Bottom.Style == TZqBorderStyle::None)
        return;
      // Each cell of a merge brings its own border format, but only the sides on the merge's outer
      // edge are drawn, so no lines run through it.
      const TZqRange* m = m_Sheet.MergeAt(r, c);
      QRectF b = Box(r, c, r, c);
      if (f.Left.Style != TZqBorderStyle::None && (!m || c == m->nCol1)) Line(f.Left, b.topLeft(), b.bottomLeft());
      if (f.Right.Style != TZqBorderStyle::None && (!m || c == m->nCol2)) Line(f.Right, b.topRight(), b.bottomRight());
      if (f.Top.Style != TZqBorderStyle::None && (!m || r == m->nRow1)) Line(f.Top, b.topLeft(), b.topRight());
      if (f.Bottom.Style != TZqBorderStyle::None && (!m || r == m->nRow2)) Line(f.Bottom, b.bottomLeft(), b.bottomRight());
    });
  }

  // A font found in the map is returned without a look at Spec, so one key must stand for one Spec
  // within a sheet. Cell formats use their number, the header and footer the negative keys. The
  // reference stays valid when more fonts are added, since a std::map does not move its entries.
  TFontInfo& Font(int nFormat, const TZqFont& Spec) {
    auto it = m_Fonts.find(nFormat);
    if (it != m_Fonts.end()) return it->second;
    TFontInfo& i = m_Fonts[nFormat];
    i.Font = QFont(Q(m_R.FontFamily(Spec.sName)));
    i.Font.setPointSizeF(std::max(1.0, Spec.dSize) * m_L.dScale);
    i.Font.setBold(Spec.bBold);
    i.Font.setItalic(Spec.bItalic);
    i.Font.setUnderline(Spec.bUnderline);
    i.Font.setStrikeOut(Spec.bStrike);
    i.Font.setHintingPreference(QFont::PreferNoHinting);
    // Ligatures ("ti" in Carlito) would leave their letters out of the PDF's text.
    i.Font.setStyleStrategy(QFont::PreferNoShaping);
    i.Color = Rgb(m_Book.ResolveColor(Spec.Color, 0));
    // Measured on the PDF device, so widths come out in the same units as Box.
    i.Metrics = std::make_unique<QFontMetricsF>(i.Font, &m_Device);
    return i;
  }

  // An empty text counts as no value, so a neighbour's text may run over it. A formula counts as a
  // value whatever its result is.
  bool HasValue(int r, int c) const {
    const TZqCell* p = m_Sheet.Cell(r, c);
    return p && p->Kind != TZqCellKind::Empty && !(p->Kind == TZqCellKind::Text && p->sText.empty());
  }

  void Texts() {
    ForCells([&](int r, int c) {
      TZqRange a;
      if (!Area(r, c, a)) return;
      const TZqCell* pCell = m_Sheet.Cell(a.nRow1, a.nCol1);
      if (!pCell || pCell->Kind == TZqCellKind::Empty) return;
      const int nFormat = pCell->nFormat;
      const TZqCellFormat& f = m_Book.Format(nFormat);
      TZqShownText t = ZqShowCell(*pCell, f.sNumFormat, m_Opt.cDecimalSep);
      if (t.sText.empty() && t.sBefore.empty()) return;
      TFontInfo& Fi = Font(nFormat, f.Font);
      m_P.setFont(Fi.Font);
      m_P.setPen(Fi.Color);

      TZqHAlign Align = f.HAlign == TZqHAlign::General ? t.GeneralAlign : f.HAlign;
      QRectF Cell = Box(a.nRow1, a.nCol1, a.nRow2, a.nCol2);
      const double dPad = PADDING * m_L.dScale * K;
      double dIndent = f.nIndent * INDENT * m_L.dScale * K;
      // The indent narrows the box on the side the text is aligned to; centred text ignores it.
      QRectF Text = Cell.adjusted(dPad + (Align == TZqHAlign::Left ? dIndent : 0), 0,
                                  -dPad - (Align == TZqHAlign::Right ? dIndent : 0), 0);
      int nV = f.VAlign == TZqVAlign::Top ? Qt::AlignTop : f.VAlign == TZqVAlign::Center ? Qt::AlignVCenter : Qt::AlignBottom;
      int nH = Qt::AlignLeft;
      if (Align == TZqHAlign::Right) nH = Qt::AlignRight;
      else if (Align == TZqHAlign::Center || Align == TZqHAlign::CenterAcross) nH = Qt::AlignHCenter;
      else if (Align == TZqHAlign::Justify || Align == TZqHAlign::Distributed) nH = Qt::AlignJustify;

      if (t.bFill) {
        QString sBefore = Q(t.sBefore), sText = Q(t.sText);
        // If both parts fit, they stand at the two ends and the gap stays blank. If not, they are
        // cut at the cell's edge and may overlap.
        bool bClip = Fi.Metrics->horizontalAdvance(sBefore) + Fi.Metrics->horizontalAdvance(sText) > Text.width();
        if (!bClip) {
          m_P.drawText(Text, nV | Qt::AlignLeft | Qt::TextSingleLine, sBefore);
          m_P.drawText(Text, nV | Qt::AlignRight | Qt::TextSingleLine, sText);
          return;
        }
        const QRectF Clip = Cell.intersected(m_PageClip);
        m_P.setClipRect(Clip);
        DrawClippedLine(Text, Clip, sBefore, Text.left(), Fi, nV);
        // The right part keeps its end at the right edge, so if it is too wide its beginning is
        // lost.
        DrawClippedLine(Text, Clip, sText, Text.right() - Fi.Metrics->horizontalAdvance(sText), Fi, nV);
        m_P.setClipRect(m_PageClip);
        return;
      }
      QString s = Q(t.sText);
      if (f.bWrap) {
        DrawWrapped(Text, Cell, s, Fi, nH, f.VAlign);
        return;
      }
      // Without wrapping a text is one line, so a line break becomes a space.
      s.replace(QChar('\n'), QChar(' '));
      double dNeed = Fi.Metrics->horizontalAdvance(s);
      QRectF Clip = Cell;
      bool bText = (pCell->Kind == TZqCellKind::Text) || (pCell->Kind == TZqCellKind::Formula && pCell->ResultKind == TZqCellKind::Text);
      // Only texts of single cells may leave their cell; numbers and merged cells are cut at their
      // own edge.
      if (dNeed > Text.width() && bText && a.nCol1 == a.nCol2 && a.nRow1 == a.nRow2) {
        // Text runs on over empty neighbours, as on screen.
        double dMore = dNeed - Text.width();
        int cl = c, cr = c;
        // Stops at the page's edge, at a cell with a value and at a merge.
        auto Grow = [&](int& cc, int nStep) {
          int n = cc + nStep;
          if (n < m_Page.nCol1 || n > m_Page.nCol2 || HasValue(r, n) || m_Sheet.MergeAt(r, n)) return false;
          cc = n;
          return true;
        };
        // Text grows away from the side it is aligned to, centred text to both sides. There a new
        // cell counts for half its width, as the middle moves along: with 40 too little, a
        // neighbour of 50 on each side takes off 25 twice, and the loop ends. Each round takes at
        // least one more column or breaks off, so it cannot go on for ever.
        while (dMore > 0) {
          bool bGrew = false;
          if (nH != Qt::AlignRight && Grow(cr, 1)) {
            double w = Box(r, cr, r, cr).width();
            Text.setRight(Text.right() + w);
            Clip.setRight(Clip.right() + w);
            dMore -= nH == Qt::AlignHCenter ? w / 2 : w;
            bGrew = true;
          }
          if (dMore > 0 && nH != Qt::AlignLeft && Grow(cl, -1)) {
            double w = Box(r, cl, r, cl).width();
            Text.setLeft(Text.left() - w);
            Clip.setLeft(Clip.left() - w);
            dMore -= nH == Qt::AlignHCenter ? w / 2 : w;
            bGrew = true;
          }
          if (!bGrew) break;
        }
      }
      // Half a device unit of slack, so that rounding does not send a text that fits into the
      // clipped branch.
      bool bClip = dNeed > Text.width() + 0.5;
      if (!bClip) {
        m_P.drawText(Text, nV | nH | Qt::TextSingleLine | Qt::TextDontClip, s);
        return;
      }
      // setClipRect replaces the page clip instead of narrowing it, so the page clip is worked in
      // here and put back after drawing.
      Clip = Clip.intersected(m_PageClip);
      m_P.setClipRect(Clip);
      // Where the whole line would start. A line of 100 aligned right to an edge at 60 starts at
      // -40, and DrawClippedLine leaves out what lies before the clip.
      const double dX = nH == Qt::AlignRight     ? Text.right() - dNeed
                        : nH == Qt::AlignHCenter ? Text.center().x() - dNeed / 2
                                                 : Text.left();
      DrawClippedLine(Text, Clip, s, dX, Fi, nV);
      m_P.setClipRect(m_PageClip);
    });
  }

  // One line of text starting at dX, written as far as it shows inside Clip.
  void DrawClippedLine(const QRectF& Text, const QRectF& Clip, const QString& s, double dX, TFontInfo& Fi, int nV) {
    double dPartX = dX;
    const QString sPart = VisiblePart(s, *Fi.Metrics, dX, Clip.left(), Clip.right(), dPartX);
    if (sPart.isEmpty()) return;
    // The part is set left from its own start, whatever the cell's alignment, since dPartX already
    // holds that. The extra unit leaves room for rounding.
    const QRectF At(dPartX, Text.top(), Fi.Metrics->horizontalAdvance(sPart) + 1, Text.height());
    m_P.drawText(At, nV | Qt::AlignLeft | Qt::TextSingleLine | Qt::TextDontClip, sPart);
  }

  // Lines as close as a spreadsheet sets them (ascent plus descent, no extra leading).
  void DrawWrapped(const QRectF& Text, const QRectF& Cell, QString s, TFontInfo& Fi, int nH, TZqVAlign VAlign) {
    // QTextLayout does not break at a newline character, but does at a line separator.
    s.replace(QChar('\n'), QChar::LineSeparator);
    QTextLayout Layout(s, Fi.Font, &m_Device);
    QTextOption Opt;
    Opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Opt.setAlignment(Qt::Alignment(nH));
    Layout.setTextOption(Opt);
    const double dLine = Fi.Metrics->ascent() + Fi.Metrics->descent();
    double y = 0;
    Layout.beginLayout();
    for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
      // A width of at least one keeps the layout going in a cell narrower than its padding.
      Line.setLineWidth(std::max(1.0, Text.width()));
      Line.setPosition(QPointF(0, y));
      y += dLine;
    }
    Layout.endLayout();
    double dTop = Text.top();
    // y now holds the height of all lines together. If that is more than the cell's, centred text
    // begins above the cell and bottom text loses its first lines: three lines of 10 in a height
    // of 20 start 10 above the top.
    if (VAlign == TZqVAlign::Center) dTop += (Text.height() - y) / 2;
    else if (VAlign == TZqVAlign::Bottom) dTop = Text.bottom() - y;
    bool bClip = y > Text.height() + 0.5;
    if (!bClip) {
      Layout.draw(&m_P, QPointF(Text.left(), dTop));
      return;
    }
    // Only the lines that show go into the file.
    const QRectF Clip = Cell.intersected(m_PageClip);
    m_P.setClipRect(Clip);
    for (int i = 0; i < Layout.lineCount(); ++i) {
      const QTextLine Line = Layout.lineAt(i);
      const double dLineTop = dTop + Line.position().y();
      if (dLineTop + dLine <= Clip.top() || dLineTop >= Clip.bottom()) continue;
      // The line adds its own position within the layout, so it gets the layout's origin and not
      // dLineTop.
      Line.draw(&m_P, QPointF(Text.left(), dTop));
    }
    m_P.setClipRect(m_PageClip);
  }

  void Pictures() {
    for (const TZqPicture& pic : m_Sheet.Pictures()) {
      // A picture belongs to the page that holds its anchor cell. It is not continued on the next
      // page; the page clip cuts what sticks out.
      if (pic.nRow < m_Page.nRow1 || pic.nRow > m_Page.nRow2 || pic.nCol < m_Page.nCol1 || pic.nCol > m_Page.nCol2)
        continue;
      QImage Img;
      // Picture data that Qt cannot read is passed over and the rest of the page is still drawn.
      if (!Img.loadFromData(reinterpret_cast<const uchar*>(pic.sData.data()), static_cast<int>(pic.sData.size()))) continue;
      // Without a stored size a pixel counts as 0.75 point, that is 96 pixels to the inch: 200
      // pixels become 150 points.
      double dW = pic.dWidth > 0 ? pic.dWidth : Img.width() * 0.75, dH = pic.dHeight > 0 ? pic.dHeight : Img.height() * 0.75;
      QRectF b = Box(pic.nRow, pic.nCol, pic.nRow, pic.nCol);
      QRectF Target(b.left() + pic.dOffsetX * m_L.dScale * K, b.top() + pic.dOffsetY * m_L.dScale * K,
                    dW * m_L.dScale * K, dH * m_L.dScale * K);
      m_P.drawImage(Target, Img);
    }
  }

  void HeaderFooter(int nPage, int nPages) {
    const TZqPageSetup& s = m_Sheet.PageSetup();
    const TZqHeaderFooter& h = s.HeaderFooter;
    // The first page's texts go before those for odd and even pages, and the sheet's own page
    // count decides, starting at 1.
    bool bFirst = h.bDifferentFirst && nPage == 1, bEven = h.bDifferentOddEven && nPage % 2 == 0;
    const std::string& sHead = bFirst ? h.sFirstHeader : bEven ? h.sEvenHeader : h.sOddHeader;
    const std::string& sFoot = bFirst ? h.sFirstFooter : bEven ? h.sEvenFooter : h.sOddFooter;
    if (sHead.empty() && sFoot.empty()) return;
    // The workbook's body font at 11 pt, scaled with the sheet unless the footer says not.
    TZqFont Spec;
    Spec.sName = m_Book.sMinorFont;
    // Font multiplies by the scale, so it is divided out beforehand: at scale 0.5 the size is set
    // to 22 and ends at 11. The separate key keeps this font apart from the scaled one.
    if (!h.bScaleWithDoc) Spec.dSize = 11 / m_L.dScale;
    TFontInfo& Fi = Font(h.bScaleWithDoc ? HEADER_FONT : HEADER_FONT_UNSCALED, Spec);
    m_P.setFont(Fi.Font);
    m_P.setPen(Fi.Color);
    // Margins are in inches, 72 points each; without alignment to the margins half an inch is
    // used.
    double dLeft = h.bAlignWithMargins ? s.dLeft * 72 : 0.5 * 72;
    double dRight = h.bAlignWithMargins ? s.dRight * 72 : 0.5 * 72;
    double dWidth = m_L.dPageWidth - dLeft - dRight;
    auto Put = [&](const std::string& sCode, bool bHeader) {
      if (sCode.empty()) return;
      TZqHeaderFooterText t = ZqHeaderFooterSections(sCode, nPage, nPages, m_Sheet.Name(), m_Opt);
      // The box is 200 points high. A header hangs down from its top; a footer stands on its
      // bottom edge, so more lines grow upwards. On a page 842 high with dFooter 0.3 it runs from
      // 620.4 to 820.4.
      double dTop = bHeader ? s.dHeader * 72 : m_L.dPageHeight - s.dFooter * 72 - 200;
      QRectF r(dLeft * K, dTop * K, dWidth * K, 200 * K);
      int nV = bHeader ? Qt::AlignTop : Qt::AlignBottom;
      // The three parts share the full width, so long ones can overlap.
      m_P.drawText(r, nV | Qt::AlignLeft, Q(t.sLeft));
      m_P.drawText(r, nV | Qt::AlignHCenter, Q(t.sCenter));
      m_P.drawText(r, nV | Qt::AlignRight, Q(t.sRight));
    };
    Put(sHead, true);
    Put(sFoot, false);
  }

  TZqPdfRenderer& m_R;
  const TZqWorkbook& m_Book;
  const TZqSheet& m_Sheet;
  const TZqSheetLayout& m_L;
  const TZqPrintOptions& m_Opt;
  QPainter& m_P;
  QPaintDevice& m_Device;
  TZqPageCells m_Page;
  double m_dX0 = 0, m_dY0 = 0, m_dOffX = 0, m_dOffY = 0;
  QRectF m_PageClip;
  std::map<int, TFontInfo> m_Fonts;
};

}  // namespace

// The log function may be empty; FontFamily tests it before use.
TZqPdfRenderer::TZqPdfRenderer(std::function<void(const std::string&)> LogLine) : m_LogLine(std::move(LogLine)) {}

// Results are kept by the name as spelled, so a missing font is logged once per name and not for
// each cell or page.
std::string TZqPdfRenderer::FontFamily(const std::string& sName) {
  auto it = m_Families.find(sName);
  if (it != m_Families.end()) return it->second;
  // The installed families are read at the first request and compared in lower case afterwards.
  if (m_Installed.empty())
    for (const QString& s : QFontDatabase::families()) m_Installed.insert(Lower(s.toStdString()));
  // The replacements have the same letter widths as the fonts they stand for, so texts fit their
  // columns as before. They are chosen even if the named font itself is installed.
  static const std::pair<const char*, const char*> Map[] = {
      {"calibri", "Carlito"}, {"cambria", "Caladea"}, {"arial", "Liberation Sans"},
      {"helvetica", "Liberation Sans"}, {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
      {"courier new", "Liberation Mono"}};
  std::string sFamily = sName;
  for (const auto& [szFrom, szTo] : Map)
    if (Lower(sName) == szFrom) sFamily = szTo;
  if (!m_Installed.count(Lower(sFamily))) {
    std::string sFallback = "Liberation Sans";
    // If the fallback is missing too, the system's general font is used, so a usable name comes
    // back.
    if (!m_Installed.count(Lower(sFallback))) sFallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    if (m_LogLine)
      m_LogLine(fmt::format("PDF: lettertype '{}' ({}) is niet ge\xC3\xAFnstalleerd; '{}' wordt gebruikt", sName, sFamily,
                            sFallback));
    sFamily = sFallback;
  }
  m_Families[sName] = sFamily;
  return sFamily;
}

std::string TZqPdfRenderer::RenderPdf(const TZqWorkbook& Book, int nSheet, const TZqPrintOptions& Options) {
  const TZqSheet& Sheet = Book.Sheet(nSheet);
  TZqSheetLayout L = ZqLayoutSheet(Sheet);
  // Stands outside the block below, so the writer and buffer are gone before the bytes are read.
  QByteArray Bytes;
  {
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QPdfWriter Writer(&Buffer);
    Writer.setResolution(RESOLUTION);
    Writer.setCreator(QStringLiteral("Tovenlark"));
    Writer.setTitle(Q(Sheet.Name()));
    // The layout has already counted the margins into its positions, so the PDF page itself gets
    // none.
    QPageLayout Layout(PageSizeOf(Sheet.PageSetup().nPaperSize, L.dPageWidth, L.dPageHeight),
                       Sheet.PageSetup().bLandscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
    Writer.setPageLayout(Layout);
    QPainter P;
    if (!P.begin(&Writer)) throw EZqError("De PDF kan niet aangemaakt worden");
    TPageDrawer Drawer(*this, Book, Sheet, L, Options, P, Writer);
    const int nPages = static_cast<int>(L.Pages.size());
    for (int i = 0; i < nPages; ++i) {
      // The writer starts with its first page open; a new one is needed only from the second on.
      if (i > 0) Writer.newPage();
      Drawer.Draw(L.Pages[static_cast<size_t>(i)], i + 1, nPages);
      if (Options.OnPage) Options.OnPage(i + 1, nPages);
    }
    // Ending the painter finishes the document, which has to happen while the writer and buffer
    // still exist.
    P.end();
  }
  // The length is passed along because PDF data may hold zero bytes, at which a plain C string
  // would end.
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}
