#pragma once
// Message 315, the allocation request. The iJw client has GezagsdragerBekend.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLAangevraagdProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLAangevraagdProduct, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, ReferentieAanbieder)
  ZQ_XML_INT(ZQ_M, BeschikkingNummer)
  ZQ_XML_CHILD(ZQ_M, Product, TXMLCDT_Product<U>)
  ZQ_XML_DATE(ZQ_M, BeschikkingIngangsdatum)
  ZQ_XML_DATE(ZQ_M, ToewijzingIngangsdatum)
  ZQ_XML_DATE(ZQ_M, ToewijzingEinddatum)
  ZQ_XML_CHILD(ZQ_M, Omvang, TXMLCDT_Omvang<U>)
  ZQ_XML_INT(ZQ_M, Budget)
  ZQ_XML_CHILD(ZQ_M, Verwijzer, TXMLCDT_Verwijzer<U>)
  ZQ_XML_TEXT(ZQ_M, Raamcontract)
  ZQ_XML_TEXT(ZQ_M, Commentaar)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLAangevraagdeProducten, TXMLAangevraagdProduct<U>, "AangevraagdProduct", ZQ_M)

template <const TZqMsgUnit& U> class TXMLClient315 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient315, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Geboortedatum, TXMLCDT_Geboortedatum<U>)
  ZQ_XML_TEXT(ZQ_M, Geslacht)
  ZQ_XML_CHILD(ZQ_M, Naam, TXMLCDT_VerkorteNaam<U>)
  std::string GetGezagsdragerBekend() const requires(U.bJw) { return TextOf(ZQ_M, "GezagsdragerBekend"); }
  bool GetGezagsdragerBekendExists() const requires(U.bJw) { return ExistsOf(ZQ_M, "GezagsdragerBekend"); }
  void SetGezagsdragerBekend(std::string_view a) const requires(U.bJw) {
    SetTextOf(ZQ_M, "GezagsdragerBekend", a);
  }
  ZQ_XML_TEXT(ZQ_M, Commentaar)
  ZQ_XML_CHILD(ZQ_M, AangevraagdeProducten, TXMLAangevraagdeProducten<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot315 : public TXMLRootT<U, TXMLHeader<U, false>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, false>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Client, TXMLClient315<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Client"}, true);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_315(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, false)                                                                  \
  using TXMLRoot = ZqMsg::TXMLRoot315<U>;                                                       \
  using TXMLClient = ZqMsg::TXMLClient315<U>;                                                   \
  using TXMLAangevraagdeProducten = ZqMsg::TXMLAangevraagdeProducten<U>;                        \
  using TXMLAangevraagdProduct = ZqMsg::TXMLAangevraagdProduct<U>;                              \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLAangevraagdeProducten = TXMLAangevraagdeProducten;                                  \
  using IXMLAangevraagdProduct = TXMLAangevraagdProduct;                                        \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules());                             \
  }
