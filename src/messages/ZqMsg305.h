#pragma once
// Message 305, the care start (also a withdrawn or moved start).
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLStartProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLStartProduct, TDataBindingNode)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
  ZQ_XML_CHILD(ZQ_M, Product, TXMLCDT_Product<U>)
  ZQ_XML_DATE(ZQ_M, ToewijzingIngangsdatum)
  ZQ_XML_DATE(ZQ_M, Begindatum)
  ZQ_XML_TEXT(ZQ_M, StatusAanlevering)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLStartProducten, TXMLStartProduct<U>, "StartProduct", ZQ_M)

template <const TZqMsgUnit& U> class TXMLClient305 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient305, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Geboortedatum, TXMLCDT_Geboortedatum<U>)
  ZQ_XML_TEXT(ZQ_M, Geslacht)
  ZQ_XML_CHILD(ZQ_M, Naam, TXMLCDT_VerkorteNaam<U>)
  ZQ_XML_CHILD(ZQ_M, StartProducten, TXMLStartProducten<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot305 : public TXMLRootT<U, TXMLHeader<U, false>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, false>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Client, TXMLClient305<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Client"}, true);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_305(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, false)                                                                  \
  using TXMLRoot = ZqMsg::TXMLRoot305<U>;                                                       \
  using TXMLClient = ZqMsg::TXMLClient305<U>;                                                   \
  using TXMLStartProducten = ZqMsg::TXMLStartProducten<U>;                                      \
  using TXMLStartProduct = ZqMsg::TXMLStartProduct<U>;                                          \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLStartProducten = TXMLStartProducten;                                                \
  using IXMLStartProduct = TXMLStartProduct;                                                    \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules());                             \
  }
