#pragma once
// Message 320, the answer reply. The iJw answer has Woonplaatsbeginsel.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLWoonplaatsbeginsel : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLWoonplaatsbeginsel, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Gemeente)
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U> class TXMLAntwoord : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLAntwoord, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, ReferentieAanbieder)
  ZQ_XML_TEXT(ZQ_M, VerzoekAntwoord)
  ZQ_XML_TEXT(ZQ_M, RedenAfwijzingVerzoek)
  TXMLWoonplaatsbeginsel<U> GetWoonplaatsbeginsel() const requires(U.bJw) {
    return ChildOf<TXMLWoonplaatsbeginsel<U>>(ZQ_M, "Woonplaatsbeginsel");
  }
  bool GetWoonplaatsbeginselExists() const requires(U.bJw) { return ExistsOf(ZQ_M, "Woonplaatsbeginsel"); }
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot320 : public TXMLRootT<U, TXMLHeader<U, true>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, true>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Antwoord, TXMLAntwoord<U>)
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_320(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, true)                                                                   \
  using TXMLRoot = ZqMsg::TXMLRoot320<U>;                                                       \
  using TXMLAntwoord = ZqMsg::TXMLAntwoord<U>;                                                  \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLAntwoord = TXMLAntwoord;                                                            \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, nullptr);                                       \
  }
