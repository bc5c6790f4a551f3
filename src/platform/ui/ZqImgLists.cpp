/*
 * Draws small vector pictures with QPainter and offers them by index as direct painting, pixmaps
 * or icons. A TZqImageList pairs names with drawing functions; these open a TBox, which maps their
 * fixed coordinates to the target rectangle and restores the painter at the end. Two lists are
 * built on first use: one for grid cells and one for the side menu. The column delegate turns a
 * cell's text into an index, lets the style draw the empty cell and paints the picture over it. An
 * index without a picture draws nothing, so callers need no check of their own.
 */
#include "platform/ui/ZqImgLists.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace {

// All drawings work in a 32x32 box, scaled to the target rectangle.
struct TBox {
  QPainter& P;
  // The shift comes before the scale, so the offset itself is not scaled. For a 16x16 target at
  // (100, 50) the factor is 0.5 and the box point (16, 16) lands on (108, 58).
  TBox(QPainter& p, const QRectF& r) : P(p) {
    P.save();
    P.setRenderHint(QPainter::Antialiasing, true);
    P.translate(r.topLeft());
    P.scale(r.width() / 32.0, r.height() / 32.0);
  }
  // Undoes the transform, pen, brush and font in one go. The local TBox must therefore live until
  // the drawing function ends, and a caller's painter comes back as it was.
  ~TBox() { P.restore(); }
};

// The width is in box units and scales with the picture: a width of 2 gives 1 pixel in a 16 pixel
// icon.
QPen Pen(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

const QColor GREEN(0x2e, 0x9e, 0x44), RED(0xd0, 0x30, 0x30), ORANGE(0xe8, 0x8a, 0x10), BLUE(0x2a, 0x6f, 0xc9),
    GREY(0x70, 0x70, 0x70), DARK(0x40, 0x40, 0x40);

// Leaves the painter without a pen. The play, pause and stop pictures rely on this to fill their
// white shapes without an outline.
void Disc(QPainter& P, const QColor& c) {
  P.setPen(Qt::NoPen);
  P.setBrush(c);
  P.drawEllipse(QRectF(2, 2, 28, 28));
}

void DrawUnknown(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, GREY);
  QFont F = p.font();
  // The pixel size also counts in box units, because the painter's scale applies to text; a point
  // size would depend on the device's resolution.
  F.setPixelSize(22);
  F.setBold(true);
  p.setFont(F);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawTrash(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 2));
  p.setBrush(QColor(0xc8, 0xc8, 0xc8));
  p.drawLine(QPointF(5, 8), QPointF(27, 8));
  p.drawRect(QRectF(12, 4, 8, 4));
  p.drawPolygon(QPolygonF({QPointF(8, 10), QPointF(24, 10), QPointF(22, 29), QPointF(10, 29)}));
  for (double x : {13.0, 16.0, 19.0}) p.drawLine(QPointF(x, 13), QPointF(x, 26));
}

void DrawHourglass(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 2));
  p.drawLine(QPointF(7, 3), QPointF(25, 3));
  p.drawLine(QPointF(7, 29), QPointF(25, 29));
  p.setBrush(QColor(0xfd, 0xe8, 0xb0));
  // The points run around the whole outline and narrow to the neck between x 15 and x 17 at half
  // height.
  p.drawPolygon(QPolygonF({QPointF(9, 4), QPointF(23, 4), QPointF(17, 16), QPointF(23, 28), QPointF(9, 28),
                           QPointF(15, 16)}));
  p.setPen(Qt::NoPen);
  p.setBrush(ORANGE);
  p.drawPolygon(QPolygonF({QPointF(10, 27), QPointF(22, 27), QPointF(16, 21)}));
}

// Expects an open TBox, as it draws in box coordinates. The coloured strip goes over the white
// page and the two rings over the strip, so the order matters.
void CalendarFrame(QPainter& p, const QColor& Top) {
  p.setPen(Pen(DARK, 1.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(4, 6, 24, 22), 2, 2);
  p.setBrush(Top);
  p.drawRect(QRectF(4, 6, 24, 6));
  p.drawLine(QPointF(10, 3), QPointF(10, 8));
  p.drawLine(QPointF(22, 3), QPointF(22, 8));
}

void DrawCalendar(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  CalendarFrame(p, BLUE);
  // An arrow into the coming days.
  p.setPen(Pen(BLUE, 2.5));
  p.drawLine(QPointF(9, 20), QPointF(22, 20));
  p.drawLine(QPointF(18, 16), QPointF(22, 20));
  p.drawLine(QPointF(18, 24), QPointF(22, 20));
}

void DrawNoTariff(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 2.5));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
  // at 60 and spanning 240 ends at 300 degrees, which leaves the right side open and, with the two
  // bars, forms a euro sign.
  p.drawArc(QRectF(8, 6, 20, 20), 60 * 16, 240 * 16);
  p.drawLine(QPointF(5, 14), QPointF(18, 14));
  p.drawLine(QPointF(5, 19), QPointF(17, 19));
  p.setPen(Pen(RED, 3));
  // Drawn last so that the stroke crosses the sign instead of lying under it.
  p.drawLine(QPointF(4, 28), QPointF(28, 4));
}

void DrawCheck(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, GREEN);
  p.setPen(Pen(Qt::white, 3.5));
  p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
}

void DrawPlay(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, GREEN);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(24, 16), QPointF(12, 23)}));
}

void DrawPause(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, ORANGE);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(10.5, 9, 4, 14));
  p.drawRect(QRectF(17.5, 9, 4, 14));
}

void DrawStop(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, GREY);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(10, 10, 12, 12));
}

void DrawPlus(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Disc(p, GREEN);
  p.setPen(Pen(Qt::white, 4));
  p.drawLine(QPointF(16, 9), QPointF(16, 23));
  p.drawLine(QPointF(9, 16), QPointF(23, 16));
}

// Draws in box coordinates, so the caller opens the TBox first. It changes pen and brush, which is
// why callers set their own before adding a badge or an arrow.
void Envelope(QPainter& p, const QColor& Fill) {
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(Fill);
  p.drawRect(QRectF(3, 8, 26, 18));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(16, 18), QPointF(29, 8)}));
}

void DrawMessage(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Envelope(p, QColor(0xff, 0xf3, 0xc4));
}

void DrawMsgOpen(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(QColor(0xe4, 0xe4, 0xe4));
  // Painted from back to front: the envelope's back, the letter, then the front. The front's
  // V-shaped upper edge dips to y 22 in the middle and hides the letter's lower corners.
  p.drawPolygon(QPolygonF({QPointF(3, 14), QPointF(16, 4), QPointF(29, 14), QPointF(29, 28), QPointF(3, 28)}));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(7, 9, 18, 12));
  p.setBrush(QColor(0xe4, 0xe4, 0xe4));
  p.drawPolygon(QPolygonF({QPointF(3, 14), QPointF(16, 22), QPointF(29, 14), QPointF(29, 28), QPointF(3, 28)}));
}

void DrawMsgUrgent(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Envelope(p, QColor(0xff, 0xf3, 0xc4));
  p.setPen(Qt::NoPen);
  p.setBrush(RED);
  p.drawEllipse(QRectF(17, 1, 14, 14));
  p.setPen(Pen(Qt::white, 2.5));
  p.drawLine(QPointF(24, 4), QPointF(24, 9));
  // A single point takes the shape of the pen's round cap, so the width of 2.5 gives the dot of
  // the exclamation mark.
  p.drawPoint(QPointF(24, 12.5));
}

void DrawPaperPlane(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.6));
  p.setBrush(QColor(0xd6, 0xe6, 0xfa));
  p.drawPolygon(QPolygonF({QPointF(2, 15), QPointF(30, 3), QPointF(24, 28), QPointF(15, 20)}));
  p.setBrush(BLUE);
  // Shares the edge from (15, 20) to (30, 3) with the lighter wing, so the two shapes meet in a
  // fold.
  p.drawPolygon(QPolygonF({QPointF(15, 20), QPointF(30, 3), QPointF(13, 28)}));
}

// A tray with a letter that has not left it.
void DrawOutbox(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.6));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9, 4, 14, 16));
  p.setPen(Pen(ORANGE, 2.5));
  p.drawLine(QPointF(16, 16), QPointF(16, 8));
  p.drawPolyline(QPolygonF({QPointF(12.5, 11.5), QPointF(16, 8), QPointF(19.5, 11.5)}));
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(QColor(0xc8, 0xc8, 0xc8));
  // The tray comes after the letter and covers its lower corners, while the notch down to y 22
  // leaves the middle in sight. That makes the letter appear to stand in the tray.
  p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(10, 18), QPointF(12, 22), QPointF(20, 22), QPointF(22, 18),
                           QPointF(29, 18), QPointF(29, 29), QPointF(3, 29)}));
}

// The tray with its letter half out and a question mark: it may have left.
void DrawOutboxMaybeSent(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.6));
  p.setBrush(Qt::white);
  // Letter and tray are narrower than in DrawOutbox and end at x 21, which leaves room at the
  // upper right for the question mark.
  p.drawRect(QRectF(5, 7, 12, 14));
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(QColor(0xc8, 0xc8, 0xc8));
  p.drawPolygon(QPolygonF({QPointF(2, 18), QPointF(8, 18), QPointF(10, 22), QPointF(16, 22), QPointF(18, 18),
                           QPointF(21, 18), QPointF(21, 29), QPointF(2, 29)}));
  QFont F = p.font();
  F.setPixelSize(18);
  F.setBold(true);
  p.setFont(F);
  p.setPen(ORANGE);
  p.drawText(QRectF(17, 1, 15, 22), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawEdit(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.6));
  p.setBrush(ORANGE);
  p.drawPolygon(QPolygonF({QPointF(6, 22), QPointF(21, 7), QPointF(25, 11), QPointF(10, 26)}));
  p.setBrush(QColor(0xfd, 0xe8, 0xb0));
  // The tip shares the edge from (6, 22) to (10, 26) with the pencil's body, so no gap shows
  // between them.
  p.drawPolygon(QPolygonF({QPointF(6, 22), QPointF(10, 26), QPointF(4, 28)}));
}

void DrawEqual(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(GREY, 4));
  p.drawLine(QPointF(8, 12), QPointF(24, 12));
  p.drawLine(QPointF(8, 20), QPointF(24, 20));
}

}  // namespace

TZqImageList::TZqImageList(std::string sName, std::vector<TEntry> Entries)
    : m_sName(std::move(sName)), m_Entries(std::move(Entries)) {}

std::string TZqImageList::Name(int nIdx) const {
  return nIdx >= 0 && nIdx < Count() ? m_Entries[static_cast<size_t>(nIdx)].sName : "";
}

// A linear search for the exact name that answers the first match. Empty names are refused because
// the unused places carry one too; without that test an empty name would find the first unused
// place instead of -1.
int TZqImageList::IndexOf(const std::string& sName) const {
  for (int i = 0; i < Count(); ++i)
    if (!sName.empty() && sName == m_Entries[static_cast<size_t>(i)].sName) return i;
  return -1;
}

// The range test comes before the element access, so negative and too large indexes simply answer
// false. Paint and Pixmap both lean on this check.
bool TZqImageList::HasPicture(int nIdx) const {
  return nIdx >= 0 && nIdx < Count() && m_Entries[static_cast<size_t>(nIdx)].Draw != nullptr;
}

void TZqImageList::Paint(QPainter& P, const QRectF& r, int nIdx) const {
  if (HasPicture(nIdx)) m_Entries[static_cast<size_t>(nIdx)].Draw(P, r);
}

QPixmap TZqImageList::Pixmap(int nIdx, int nSize) const {
  if (!HasPicture(nIdx) || nSize <= 0) return {};
  QPixmap Px(nSize, nSize);
  // A new pixmap has undefined content, so it must be cleared before drawing; the parts outside
  // the picture then stay transparent.
  Px.fill(Qt::transparent);
  QPainter P(&Px);
  Paint(P, QRectF(0, 0, nSize, nSize), nIdx);
  return Px;
}

QIcon TZqImageList::Icon(int nIdx) const {
  QIcon I;
  // The picture is drawn anew for these sizes instead of being scaled from one bitmap, which keeps
  // small icons sharp. For an index without a picture no pixmap is added and the icon stays null.
  for (int n : {16, 24, 32, 48})
    if (QPixmap Px = Pixmap(nIdx, n); !Px.isNull()) I.addPixmap(Px);
  return I;
}

const TZqImageList& ImgList_Flat32() {
  // The position in this table is the index that cells store, so entries must not be moved or
  // removed. The empty ones keep the later numbers in place: without the one at 9, "Plus_32px"
  // would slide from 10 to 9. New pictures belong in an empty place or at the end. The list lives
  // until the program ends, so a delegate may hold a reference to it.
  static const TZqImageList List("ImgList_Flat32", {
                                                       {"Unknown_32px", DrawUnknown},
                                                       {"Trash_32px", DrawTrash},
                                                       {"Hourglass_32px", DrawHourglass},
                                                       {"Calendar_32px", DrawCalendar},
                                                       {"NoTariff_32px", DrawNoTariff},
                                                       {"Check_32px", DrawCheck},
                                                       {"Play_32px", DrawPlay},
                                                       {"Pause_32px", DrawPause},
                                                       {"Stop_32px", DrawStop},
                                                       {"", nullptr},
                                                       {"Plus_32px", DrawPlus},
                                                       {"", nullptr},
                                                       {"", nullptr},
                                                       {"Message_32px", DrawMessage},
                                                       {"", nullptr},
                                                       {"", nullptr},
                                                       {"Edit_32px", DrawEdit},
                                                       {"", nullptr},
                                                       {"Equal_32px", DrawEqual},
                                                       {"MsgOpen_32px", DrawMsgOpen},
                                                       {"MsgUrgent_32px", DrawMsgUrgent},
                                                       {"Paper Plane_32px", DrawPaperPlane},
                                                       {"Outbox_32px", DrawOutbox},
                                                       {"OutboxMaybeSent_32px", DrawOutboxMaybeSent},
                                                   });
  return List;
}

// ---------------------------------------------------------------------------
// Side menu glyphs

namespace {

void GlyphMenu(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 3));
  for (double y : {9.0, 16.0, 23.0}) p.drawLine(QPointF(6, y), QPointF(26, y));
}

void GlyphTrajectories(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(6, 5, 20, 24), 2, 2);
  p.setBrush(BLUE);
  p.drawRect(QRectF(11, 3, 10, 5));
  // Three rows of a tick and a line. The pen is set twice per row because the tick is green and
  // the line dark; for y 13 the tick runs from (9, 13) down to 14.5 and up to 11.5.
  for (double y : {13.0, 18.0, 23.0}) {
    p.setPen(Pen(GREEN, 2));
    p.drawPolyline(QPolygonF({QPointF(9, y), QPointF(10.5, y + 1.5), QPointF(13, y - 1.5)}));
    p.setPen(Pen(DARK, 1.8));
    p.drawLine(QPointF(15, y), QPointF(23, y));
  }
}

void GlyphHours(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 2));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(4, 4, 24, 24));
  p.setPen(Pen(BLUE, 2.5));
  p.drawLine(QPointF(16, 16), QPointF(16, 8));
  p.drawLine(QPointF(16, 16), QPointF(22, 19));
}

void GlyphClaims(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(Qt::white);
  // The lower edge alternates between y 29 and y 27, which gives the sheet the torn edge of a
  // receipt.
  p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(25, 3), QPointF(25, 29), QPointF(21, 27), QPointF(17, 29),
                           QPointF(13, 27), QPointF(9, 29), QPointF(7, 27)}));
  p.setPen(Pen(GREEN, 2.2));
  p.setBrush(Qt::NoBrush);
  // The same open arc as in DrawNoTariff, from 60 to 300 degrees, here small enough to fit on the
  // sheet.
  p.drawArc(QRectF(11, 9, 11, 11), 60 * 16, 240 * 16);
  p.drawLine(QPointF(10, 13), QPointF(17, 13));
  p.drawLine(QPointF(10, 16), QPointF(16, 16));
}

void GlyphDebtors(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(QColor(0xd6, 0xe6, 0xfa));
  p.drawPolygon(QPolygonF({QPointF(3, 12), QPointF(16, 4), QPointF(29, 12)}));
  for (double x : {7.0, 13.0, 19.0, 25.0}) p.drawLine(QPointF(x, 14), QPointF(x, 25));
  p.drawLine(QPointF(3, 28), QPointF(29, 28));
}

void GlyphClients(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.setBrush(QColor(0xfd, 0xe8, 0xb0));
  p.drawEllipse(QRectF(11, 4, 10, 10));
  // Half of a circle, closed by a straight line. The circle's box reaches y 38, but the upper half
  // ends at its middle, y 27, and so stays inside the picture.
  p.drawChord(QRectF(5, 16, 22, 22), 0, 180 * 16);
}

void GlyphReceive(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  Envelope(p, QColor(0xff, 0xf3, 0xc4));
  p.setPen(Pen(GREEN, 3));
  // The arrow is drawn over the envelope and runs past its lower edge at y 26, down to y 30.
  p.drawLine(QPointF(24, 14), QPointF(24, 30));
  p.drawPolyline(QPolygonF({QPointF(19.5, 25.5), QPointF(24, 30), QPointF(28.5, 25.5)}));
}

void GlyphReport(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 1.8));
  p.drawLine(QPointF(4, 28), QPointF(28, 28));
  p.setBrush(BLUE);
  // Top and height of the bars add up to 28, the height of the base line: 16 + 12, 8 + 20 and 12 +
  // 16. Keep that sum when changing a bar.
  p.drawRect(QRectF(6, 16, 5, 12));
  p.setBrush(GREEN);
  p.drawRect(QRectF(13.5, 8, 5, 20));
  p.setBrush(ORANGE);
  p.drawRect(QRectF(21, 12, 5, 16));
}

void GlyphSettings(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(DARK, 5));
  // Four bars through the centre, turned by 0, 45, 90 and 135 degrees, give eight teeth. The inner
  // save and restore keep the turns from adding up and put the origin back for the circles that
  // follow.
  for (int i = 0; i < 4; ++i) {
    p.save();
    p.translate(16, 16);
    p.rotate(45.0 * i);
    p.drawLine(QPointF(0, -12), QPointF(0, 12));
    p.restore();
  }
  p.setPen(Pen(DARK, 1.5));
  p.setBrush(QColor(0xc8, 0xc8, 0xc8));
  // Covers the middle of the bars, so that just their ends stick out as teeth; the white circle
  // then makes the hole.
  p.drawEllipse(QRectF(7, 7, 18, 18));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(12, 12, 8, 8));
}

void GlyphShutdown(QPainter& p, const QRectF& r) {
  TBox B(p, r);
  p.setPen(Pen(RED, 3));
  p.setBrush(Qt::NoBrush);
  // Starts at 120 degrees and spans 300, so it ends at 420, which is 60 degrees. The gap of 60
  // degrees at the top takes the upright line.
  p.drawArc(QRectF(5, 6, 22, 22), 120 * 16, 300 * 16);
  p.drawLine(QPointF(16, 3), QPointF(16, 15));
}

}  // namespace

QIcon MenuGlyphIcon(TZqMenuGlyph Glyph) {
  // The enum's ordinal is the index here, so both must keep the same order: mgReceive is 6 and
  // finds "Berichten ophalen". A new glyph has to be added at the same place in both.
  static const TZqImageList List("MenuGlyphs", {{"Menu", GlyphMenu},
                                                {"Zorgtrajecten", GlyphTrajectories},
                                                {"Tijdregistratie", GlyphHours},
                                                {"Declaratie", GlyphClaims},
                                                {"Debiteuren", GlyphDebtors},
                                                {"Cliënten", GlyphClients},
                                                {"Berichten ophalen", GlyphReceive},
                                                {"Rapportage", GlyphReport},
                                                {"Instellingen", GlyphSettings},
                                                {"Afsluiten", GlyphShutdown}});
  // The list is kept between calls, but the icon and its pixmaps are drawn anew on each call.
  return List.Icon(static_cast<int>(Glyph));
}

// ---------------------------------------------------------------------------
// The image column

TZqImageColumnDelegate::TZqImageColumnDelegate(const TZqImageList& List, TToolTip ToolTip, QObject* pParent)
    : TZqCellDelegate(pParent), m_List(List), m_ToolTip(std::move(ToolTip)) {}

// Reads the index from the displayed text: " 13 " gives 13, while an empty or non-numeric text
// gives -1, for which the list has no picture.
int TZqImageColumnDelegate::ImgIdxOf(const QModelIndex& Index) {
  bool bOk = false;
  const int n = Index.data(Qt::DisplayRole).toString().trimmed().toInt(&bOk);
  return bOk ? n : -1;
}

QStyleOptionViewItem TZqCellDelegate::DrawEmptyCell(QPainter* pPainter, const QStyleOptionViewItem& Option,
                                                    const QModelIndex& Index) const {
  QStyleOptionViewItem Opt(Option);
  initStyleOption(&Opt, Index);
  // Must follow initStyleOption, which fills in the text from the model; clearing it earlier would
  // have no effect and the number would show behind the picture.
  Opt.text.clear();
  const QWidget* pW = Opt.widget;
  (pW ? pW->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &Opt, pPainter, pW);
  // The completed option goes back to the caller, so that its own drawing uses the same rectangle
  // the style was given.
  return Opt;
}

void TZqImageColumnDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& Option,
                                   const QModelIndex& Index) const {
  const QStyleOptionViewItem Opt = DrawEmptyCell(pPainter, Option, Index);
  // Leaves a pixel free on either side and stops at 24: a cell 60 wide and 24 high gives 22. The
  // lower bound of 0 keeps a collapsed column from giving a negative size.
  const int nSize = std::max(0, std::min({Opt.rect.height() - 2, Opt.rect.width() - 2, 24}));
  // QRect::center answers a whole pixel, and the added half moves to that pixel's middle. A cell
  // 25 wide from x 0 has centre 12, so a picture of 22 starts at 12 - 11 + 0.5 = 1.5 and leaves
  // 1.5 on both sides.
  const QRectF r(Opt.rect.center().x() - nSize / 2.0 + 0.5, Opt.rect.center().y() - nSize / 2.0 + 0.5, nSize, nSize);
  m_List.Paint(*pPainter, r, ImgIdxOf(Index));
}

QSize TZqImageColumnDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  (void)Option;
  (void)Index;
  // A fixed size, so that a view fitting its columns does not measure the hidden number.
  return {26, 24};
}

QString TZqImageColumnDelegate::ToolTipOf(const QModelIndex& Index) const {
  // An unset function is tested first because calling it would throw. A set one also receives -1
  // for cells without a valid index and has to cope with that.
  return m_ToolTip ? m_ToolTip(ImgIdxOf(Index), Index) : QString();
}

bool TZqImageColumnDelegate::helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView,
                                       const QStyleOptionViewItem& Option, const QModelIndex& Index) {
  if (pEvent != nullptr && pEvent->type() == QEvent::ToolTip) {
    const QString s = ToolTipOf(Index);
    // An empty tip hides the one that may still be showing for a neighbouring cell.
    if (s.isEmpty()) QToolTip::hideText();
    else QToolTip::showText(pEvent->globalPos(), s, pView);
    // The event counts as handled even without a tip, so the base class does not show the model's
    // own tool tip instead.
    return true;
  }
  return QStyledItemDelegate::helpEvent(pEvent, pView, Option, Index);
}
