#pragma once
// Message 307, the care stop.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLStopProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLStopProduct, TDataBindingNode)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
  ZQ_XML_CHILD(ZQ_M, Product, TXMLCDT_Product<U>)
  ZQ_XML_DATE(ZQ_M, ToewijzingIngangsdatum)
  ZQ_XML_DATE(ZQ_M, Begindatum)
  ZQ_XML_TEXT(ZQ_M, RedenBeeindiging)
  ZQ_XML_DATE(ZQ_M, Einddatum)
  ZQ_XML_TEXT(ZQ_M, StatusAanlevering)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLStopProducten, TXMLStopProduct<U>, "StopProduct", ZQ_M)

template <const TZqMsgUnit& U> class TXMLClient307 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient307, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Geboortedatum, TXMLCDT_Geboortedatum<U>)
  ZQ_XML_TEXT(ZQ_M, Geslacht)
  ZQ_XML_CHILD(ZQ_M, Naam, TXMLCDT_VerkorteNaam<U>)
  ZQ_XML_CHILD(ZQ_M, StopProducten, TXMLStopProducten<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot307 : public TXMLRootT<U, TXMLHeader<U, false>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, false>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Client, TXMLClient307<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Client"}, true);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_307(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, false)                                                                  \
  using TXMLRoot = ZqMsg::TXMLRoot307<U>;                                                       \
  using TXMLClient = ZqMsg::TXMLClient307<U>;                                                   \
  using TXMLStopProducten = ZqMsg::TXMLStopProducten<U>;                                        \
  using TXMLStopProduct = ZqMsg::TXMLStopProduct<U>;                                            \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLStopProducten = TXMLStopProducten;                                                  \
  using IXMLStopProduct = TXMLStopProduct;                                                      \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules());                             \
  }
