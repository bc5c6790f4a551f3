// A sheet as PDF: a one-page invoice-like sheet and a 200-row sheet over several pages,
// rendered by the workbook layer's renderer, against QPdfWriter drawing the same texts in
// the same fonts at fixed, precomputed positions (the floor of the renderer's work).
// Target: at most 3 times the floor.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/workbook/ZqNumberFormat.h"
#include "platform/workbook/ZqPdfRenderer.h"
#include "templates/XOTemplates.h"

namespace {

// Upper bound, inclusive, for renderer time divided by baseline time. main applies it to each pair
// and turns a miss into exit code 1.
constexpr double TARGET_RATIO = 3.0;

// The values go into sheet 1, the same sheet Fixed reads and RenderPdf is asked for.
TZqWorkbook InvoiceSheet() {
  TZqWorkbook Book;
  BuildStandaardFactuur(Book);
  TZqSheet& s = Book.Sheet(1);
  s.SetText(1, 1, "Zorg en Welzijn De Linde B.V.");
  s.SetText(8, 1, "Gemeente Testdorp");
  s.SetNumber(15, 10, 64.35);
  s.SetNumber(15, 12, 1287);
  return Book;
}

TZqWorkbook LongSheet() {
  TZqWorkbook Book;
  TZqSheet& s = Book.AddSheet("Blad1");
  TZqCellFormat Money;
  Money.sNumFormat = ZQ_EURO_ACCOUNTING_FORMAT;
  TZqCellFormat Date;
  Date.sNumFormat = "dd-mm-yyyy;@";
  TZqCellFormat Head;
  Head.Font.bBold = true;
  Head.Bottom.Style = TZqBorderStyle::Thin;
  int nMoney = Book.AddFormat(Money), nDate = Book.AddFormat(Date), nHead = Book.AddFormat(Head);
  const char* Heads[] = {"Cliënt", "Datum", "Code", "Uren", "Bedrag"};
  for (int c = 1; c <= 5; ++c) s.SetText(1, c, Heads[c - 1], nHead);
  s.SetColWidth(1, 28);
  // Rows 2 to 201 make 200 data rows, with remainders that vary the texts. Row 40 gets "Client 3
  // van Dijk", day number 45309, code "02A04", 0.5 hours and an amount of 510.
  for (int r = 2; r <= 201; ++r) {
    s.SetText(r, 1, "Client " + std::to_string(r % 37) + " van Dijk");
    s.SetNumber(r, 2, 45300 + r % 31, nDate);
    s.SetText(r, 3, "02A0" + std::to_string(r % 9));
    s.SetNumber(r, 4, (r % 8) + 0.5);
    s.SetNumber(r, 5, r * 12.75, nMoney);
  }
  s.PageSetup().HeaderFooter.sOddFooter = "&CPagina &P van &N";
  return Book;
}

// The texts as the renderer places them, computed once: the baseline only draws.
struct TPlaced {
  // Counts from 0. Entries must stand in page order, because DrawFixed starts a new page at each
  // change of this number.
  int nPage;
  QPointF At;
  int nFont;
  QString sText;
};
struct TFixedPages {
  QPageLayout Layout;
  std::vector<QFont> Fonts;
  std::vector<TPlaced> Texts;
  int nPages = 1;
};

TFixedPages Fixed(const TZqWorkbook& Book) {
  const TZqSheet& s = Book.Sheet(1);
  TZqSheetLayout L = ZqLayoutSheet(s);
  TFixedPages F;
  // No margins here, since dLeft and dTop are already part of each position; a margin in the
  // layout would shift everything a second time.
  F.Layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
  F.nPages = static_cast<int>(L.Pages.size());
  std::map<int, int> FontOf;
  // Points to device units at 1200 dpi, so 72 points become 1200 units. It must agree with
  // setResolution in DrawFixed.
  const double k = 1200 / 72.0;
  for (int p = 0; p < F.nPages; ++p) {
    const TZqPageCells& Pg = L.Pages[static_cast<size_t>(p)];
    for (int r = Pg.nRow1; r <= Pg.nRow2; ++r) {
      for (int c = Pg.nCol1; c <= Pg.nCol2; ++c) {
        const TZqCell* pCell = s.Cell(r, c);
        if (!pCell || pCell->Kind == TZqCellKind::Empty) continue;
        TZqShownText t = ZqShowCell(*pCell, Book.Format(pCell->nFormat).sNumFormat, ',');
        if (t.sText.empty()) continue;
        // The size is taken before the font is pushed, so a new format maps to the slot its font
        // is about to get; a known format keeps its first slot.
        auto [it, bNew] = FontOf.emplace(pCell->nFormat, static_cast<int>(F.Fonts.size()));
        if (bNew) {
          const TZqFont& Spec = Book.Format(pCell->nFormat).Font;
          // Carlito has the same character widths as Calibri. Other font names all become
          // Liberation Serif.
          QFont Font(Spec.sName == "Calibri" ? "Carlito" : "Liberation Serif");
          Font.setPointSizeF(Spec.dSize * L.dScale);
          Font.setBold(Spec.bBold);
          Font.setItalic(Spec.bItalic);
          F.Fonts.push_back(Font);
        }
        // y is the bottom edge of the row, because drawText takes a baseline. With dTop 50, dScale
        // 0.8 and a row ending 115 below the page's first row, y is 50 + 92 = 142 points, or about
        // 2367 units.
        double x = L.dLeft + (L.X(c) - L.X(Pg.nCol1)) * L.dScale, y = L.dTop + (L.Y(r + 1) - L.Y(Pg.nRow1)) * L.dScale;
        F.Texts.push_back({p, QPointF(x * k, y * k), it->second, QString::fromStdString(t.sBefore + t.sText)});
      }
    }
    // Gives each page at least one entry, so a page without shown cells is still started. It uses
    // font 0, so a shown cell must have come before it.
    F.Texts.push_back({p, QPointF(300 * k, 820 * k), 0, QStringLiteral("Pagina %1 van %2").arg(p + 1).arg(F.nPages)});
  }
  return F;
}

QByteArray DrawFixed(const TFixedPages& F) {
  QByteArray Bytes;
  QBuffer Buf(&Bytes);
  Buf.open(QIODevice::WriteOnly);
  QPdfWriter W(&Buf);
  W.setResolution(1200);
  W.setPageLayout(F.Layout);
  QPainter P(&W);
  // The writer already has its first page when painting begins, so only a change from page 0 calls
  // newPage.
  int nPage = 0;
  for (const TPlaced& t : F.Texts) {
    if (t.nPage != nPage) {
      W.newPage();
      nPage = t.nPage;
    }
    P.setFont(F.Fonts[static_cast<size_t>(t.nFont)]);
    P.drawText(t.At, t.sText);
  }
  // Finishes the PDF into the buffer before Bytes is returned, not when the painter is destroyed.
  P.end();
  return Bytes;
}

// Built on first use, after main has created the QGuiApplication, and then shared by both renderer
// benchmarks.
TZqPdfRenderer& Renderer() {
  static TZqPdfRenderer R;
  return R;
}

void BM_InvoiceFixedTexts(benchmark::State& State) {
  TFixedPages F = Fixed(InvoiceSheet());
  for (auto _ : State) benchmark::DoNotOptimize(DrawFixed(F));
}
void BM_InvoiceRenderer(benchmark::State& State) {
  TZqWorkbook Book = InvoiceSheet();
  for (auto _ : State) benchmark::DoNotOptimize(Renderer().RenderPdf(Book, 1, {}));
}
void BM_LongFixedTexts(benchmark::State& State) {
  TFixedPages F = Fixed(LongSheet());
  for (auto _ : State) benchmark::DoNotOptimize(DrawFixed(F));
}
void BM_LongRenderer(benchmark::State& State) {
  TZqWorkbook Book = LongSheet();
  for (auto _ : State) benchmark::DoNotOptimize(Renderer().RenderPdf(Book, 1, {}));
}
// The function names are the keys main looks up. An option that adds a suffix to the name, such as
// Iterations, would make main skip the pair. Both sides of a pair need the same time unit for a
// valid ratio.
BENCHMARK(BM_InvoiceFixedTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoiceRenderer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongFixedTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRenderer)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the verdict.
class TRecorder : public benchmark::ConsoleReporter {
 public:
  // Only iteration runs are kept, not aggregates such as a mean. With repetitions the last one
  // overwrites the earlier times.
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& r : Runs)
      if (r.run_type == Run::RT_Iteration) Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
  // Must precede the QGuiApplication, which picks its platform plugin when constructed. A value
  // set by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  TRecorder Rec;
  benchmark::RunSpecifiedBenchmarks(&Rec);
  bool bAll = true;
  for (const auto& [sName, sBase] : {std::pair<std::string, std::string>{"BM_InvoiceRenderer", "BM_InvoiceFixedTexts"},
                                     {"BM_LongRenderer", "BM_LongFixedTexts"}}) {
    // A filter on the command line may leave out one side; that pair is then not judged and does
    // not affect the exit code.
    if (!Rec.Times.count(sName) || !Rec.Times.count(sBase)) continue;
    // For example 12 ms against 5 ms gives 2.40 and holds, while 16 ms against 5 ms gives 3.20 and
    // falls short.
    double dRatio = Rec.Times[sName] / Rec.Times[sBase];
    bool bHolds = dRatio <= TARGET_RATIO;
    bAll = bAll && bHolds;
    std::printf("%s: %.2fx the fixed-position texts (target at most %.0fx): %s\n", sName.c_str(), dRatio, TARGET_RATIO,
                bHolds ? "holds" : "falls short");
  }
  return bAll ? 0 : 1;
}
