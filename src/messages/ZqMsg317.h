#pragma once
// Message 317, the change request: unchanged, changed and new products of one client.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLOngewijzigdProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLOngewijzigdProduct, TDataBindingNode)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
};

template <const TZqMsgUnit& U> class TXMLTeWijzigenProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLTeWijzigenProduct, TDataBindingNode)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
  ZQ_XML_DATE(ZQ_M, GewensteIngangsdatum)
  ZQ_XML_DATE(ZQ_M, Einddatum)
  ZQ_XML_CHILD(ZQ_M, Omvang, TXMLCDT_Omvang<U>)
  ZQ_XML_INT(ZQ_M, Budget)
};

template <const TZqMsgUnit& U> class TXMLNieuwProduct : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLNieuwProduct, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_M, Product, TXMLCDT_Product<U>)
  ZQ_XML_DATE(ZQ_M, GewensteIngangsdatum)
  ZQ_XML_DATE(ZQ_M, Einddatum)
  ZQ_XML_CHILD(ZQ_M, Omvang, TXMLCDT_Omvang<U>)
  ZQ_XML_INT(ZQ_M, Budget)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLOngewijzigdeProducten, TXMLOngewijzigdProduct<U>, "OngewijzigdProduct", ZQ_M)
template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLTeWijzigenProducten, TXMLTeWijzigenProduct<U>, "TeWijzigenProduct", ZQ_M)
template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLNieuweProducten, TXMLNieuwProduct<U>, "NieuwProduct", ZQ_M)

template <const TZqMsgUnit& U> class TXMLVerzoek : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLVerzoek, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, ReferentieAanbieder)
  ZQ_XML_TEXT(ZQ_M, RedenVerzoek)
  ZQ_XML_CHILD(ZQ_M, OngewijzigdeProducten, TXMLOngewijzigdeProducten<U>)
  ZQ_XML_CHILD(ZQ_M, TeWijzigenProducten, TXMLTeWijzigenProducten<U>)
  ZQ_XML_CHILD(ZQ_M, NieuweProducten, TXMLNieuweProducten<U>)
};

template <const TZqMsgUnit& U> class TXMLClient317 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient317, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Verzoek, TXMLVerzoek<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot317 : public TXMLRootT<U, TXMLHeader<U, false>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, false>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Client, TXMLClient317<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Client"}, false);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_317(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, false)                                                                  \
  using TXMLRoot = ZqMsg::TXMLRoot317<U>;                                                       \
  using TXMLClient = ZqMsg::TXMLClient317<U>;                                                   \
  using TXMLVerzoek = ZqMsg::TXMLVerzoek<U>;                                                    \
  using TXMLOngewijzigdeProducten = ZqMsg::TXMLOngewijzigdeProducten<U>;                        \
  using TXMLOngewijzigdProduct = ZqMsg::TXMLOngewijzigdProduct<U>;                              \
  using TXMLTeWijzigenProducten = ZqMsg::TXMLTeWijzigenProducten<U>;                            \
  using TXMLTeWijzigenProduct = ZqMsg::TXMLTeWijzigenProduct<U>;                                \
  using TXMLNieuweProducten = ZqMsg::TXMLNieuweProducten<U>;                                    \
  using TXMLNieuwProduct = ZqMsg::TXMLNieuwProduct<U>;                                          \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLVerzoek = TXMLVerzoek;                                                              \
  using IXMLOngewijzigdeProducten = TXMLOngewijzigdeProducten;                                  \
  using IXMLOngewijzigdProduct = TXMLOngewijzigdProduct;                                        \
  using IXMLTeWijzigenProducten = TXMLTeWijzigenProducten;                                      \
  using IXMLTeWijzigenProduct = TXMLTeWijzigenProduct;                                          \
  using IXMLNieuweProducten = TXMLNieuweProducten;                                              \
  using IXMLNieuwProduct = TXMLNieuwProduct;                                                    \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules());                             \
  }
