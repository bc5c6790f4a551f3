#pragma once
// Saving a workbook of the model as a new xlsx file (libxlsxwriter), mode 0600, through a
// temporary file beside it: an existing file at the path is replaced only by a whole one. Details the library cannot write are written as their nearest visible
// equivalent: theme colours (with tint) as their RGB value. A row height the sheet sets is written
// as set, also at the default height. A format derived from a named style ("Currency", "Percent") gets that
// style as its parent; the style is written with the built-in's number format only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/workbook/ZqWorkbook.h"

// Raises EZqWriteError naming sFile (the library's text as its detail) when it cannot be written.
void ZqSaveXlsx(const TZqWorkbook& Book, const std::string& sFile);

// A workbook of one sheet too large to hold, written as it is made: Book holds the layout
// (formats, columns, page setup) and the rows so far; Flush writes the rows the sheet holds and
// takes them out of it, so every row after them must come below them. The library keeps only the
// current row; each string is written in its cell instead of in a shared table. Finish packs
// and puts the whole file in place; a stream destroyed before that leaves no file. Failures as
// ZqSaveXlsx.
class TZqXlsxStream {
 public:
  TZqXlsxStream(TZqWorkbook& Book, const std::string& sFile);
  ~TZqXlsxStream();
  TZqXlsxStream(const TZqXlsxStream&) = delete;
  TZqXlsxStream& operator=(const TZqXlsxStream&) = delete;
  void Flush();
  // With OnWait, the packing runs beside the caller, which calls OnWait at once and then about
  // every tenth of a second until it is done, with the bytes the packing has read of the about
  // nTotal it reads (nTotal 0: not known); the stream and its book must not be touched meanwhile.
  using TPackingStep = std::function<void(int64_t nDone, int64_t nTotal)>;
  void Finish(const TPackingStep& OnWait = {});

 private:
  struct TImpl;
  TZqWorkbook& m_Book;
  std::unique_ptr<TImpl> m_p;
};
