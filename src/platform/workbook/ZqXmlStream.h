#pragma once
// A large XML part read with expat as it is inflated, so that it is never held whole: the
// handler gets each start tag, end tag and piece of text as expat reads it (the text of one
// element may come in several pieces; CDATA is text, comments and processing instructions
// are skipped). Names are as written, prefix and all: no namespace processing.
//
// What expat checks is refused: markup that is not well-formed, undefined entities, invalid
// character references and invalid bytes for the encoding. A DOCTYPE is refused as soon as
// it starts, before anything in it is read, so no entity is ever declared or expanded.
//
// Every block expat takes is charged first: whenever the bytes it holds would rise above
// their highest mark so far, the rise goes to Charge, which raises to refuse it (the block is
// then not taken). What it gives back is not handed back to Charge, so the charges add up to
// the parser's peak.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

struct XML_ParserStruct;

// The markup was refused: bDoctype for a DTD, bEncoding for an encoding expat cannot read;
// sReason (Dutch) says what is wrong otherwise. Where it is: from 1.
struct EZqXmlStreamError {
  bool bDoctype = false;
  bool bEncoding = false;
  std::string sReason;
  unsigned long nLine = 0, nColumn = 0;
};

class TZqXmlStream {
 public:
  class THandler {
   public:
    virtual ~THandler() = default;
    // ppAttrs: name, value, name, value, ..., null.
    virtual void OnStart(std::string_view sName, const char** ppAttrs) = 0;
    virtual void OnEnd(std::string_view sName) = 0;
    virtual void OnText(std::string_view sText) = 0;
  };

  TZqXmlStream(THandler& Handler, std::function<void(size_t)> Charge);
  ~TZqXmlStream();
  TZqXmlStream(const TZqXmlStream&) = delete;
  TZqXmlStream& operator=(const TZqXmlStream&) = delete;

  // Parses the next bytes of the part; bLast when the part has ended (s may then be empty).
  // False when a handler has stopped the read (Stop). What a handler or Charge raised is
  // raised here; markup that is refused raises EZqXmlStreamError.
  bool Feed(std::string_view s, bool bLast);
  // From a handler: no more events; Feed returns false.
  void Stop();
  // Where the event being handled starts (line and column from 1).
  unsigned long Line() const;
  unsigned long Column() const;

 private:
  friend struct TZqXmlStreamCalls;
  // Charges a block of n bytes before it is taken; false when the charge is refused.
  bool Reserve(size_t n);
  void Release(size_t n) { m_nLive -= n; }
  void Raise();

  THandler& m_Handler;
  std::function<void(size_t)> m_Charge;
  XML_ParserStruct* m_p = nullptr;
  size_t m_nLive = 0, m_nPeak = 0;
  bool m_bStopped = false;
  bool m_bDoctype = false;
  std::exception_ptr m_Error;
};
