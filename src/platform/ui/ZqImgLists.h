#pragma once
// The program's pictures, drawn by its own code at any size (no image files): the image
// list whose indexes the grids store (trajectory states, message states, change states),
// the side menu's glyphs, and a delegate that shows an image column with a tool tip.
#include <QIcon>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QRectF;

class TZqImageList {
 public:
  using TDraw = void (*)(QPainter&, const QRectF&);
  struct TEntry {
    const char* sName;  // "" for an index that holds no picture
    TDraw Draw;         // nullptr for such an index
  };
  TZqImageList(std::string sName, std::vector<TEntry> Entries);

  const std::string& ListName() const { return m_sName; }
  int Count() const { return static_cast<int>(m_Entries.size()); }
  // "" outside the list or for an empty index.
  std::string Name(int nIdx) const;
  int IndexOf(const std::string& sName) const;  // -1 when absent
  bool HasPicture(int nIdx) const;
  // A null pixmap when the index holds no picture.
  QPixmap Pixmap(int nIdx, int nSize) const;
  QIcon Icon(int nIdx) const;
  void Paint(QPainter& P, const QRectF& r, int nIdx) const;

 private:
  std::string m_sName;
  std::vector<TEntry> m_Entries;
};

// 24 entries: 0-8 the trajectory states by ordinal, 1 "Trash_32px", 10 "Plus_32px",
// 13 "Message_32px", 16 changed, 18 unchanged, 19 "MsgOpen_32px", 20 "MsgUrgent_32px",
// 21 "Paper Plane_32px", 22 "Outbox_32px" (not sent), 23 "OutboxMaybeSent_32px" (perhaps sent).
const TZqImageList& ImgList_Flat32();

enum class TZqMenuGlyph { mgMenu, mgTrajectories, mgHours, mgClaims, mgDebtors, mgClients, mgReceive, mgReport,
                          mgSettings, mgShutdown };
QIcon MenuGlyphIcon(TZqMenuGlyph Glyph);

// Draws the picture whose index is the cell's text (centred, no text) and shows the tool
// tip that ToolTip answers for the cell (none when empty).
// A delegate that draws its own cell content over the view's usual background.
class TZqCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Draws the cell's background and selection without its text; answers the cell's option.
  QStyleOptionViewItem DrawEmptyCell(QPainter* pPainter, const QStyleOptionViewItem& Option,
                                     const QModelIndex& Index) const;
};

class TZqImageColumnDelegate : public TZqCellDelegate {
 public:
  using TToolTip = std::function<QString(int nImgIdx, const QModelIndex& Index)>;
  TZqImageColumnDelegate(const TZqImageList& List, TToolTip ToolTip, QObject* pParent);
  void paint(QPainter* pPainter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  bool helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& Option,
                 const QModelIndex& Index) override;
  QString ToolTipOf(const QModelIndex& Index) const;
  static int ImgIdxOf(const QModelIndex& Index);

 private:
  const TZqImageList& m_List;
  TToolTip m_ToolTip;
};
