#pragma once
// Message 323, the claim: per client the debit and credit lines of one period.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLPrestatie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLPrestatie, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_M, ProductReferentie, TXMLCDT_Referentie<U>)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
  ZQ_XML_TEXT(ZQ_M, ProductCategorie)
  ZQ_XML_TEXT(ZQ_M, ProductCode)
  ZQ_XML_CHILD(ZQ_M, ProductPeriode, TXMLCDT_GeslotenPeriode<U>)
  ZQ_XML_INT(ZQ_M, GeleverdVolume)
  ZQ_XML_TEXT(ZQ_M, Eenheid)
  ZQ_XML_INT(ZQ_M, ProductTarief)
  ZQ_XML_CHILD(ZQ_M, IngediendBedrag, TXMLCDT_BedragMetDC<U>)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLPrestaties, TXMLPrestatie<U>, "Prestatie", ZQ_M)

template <const TZqMsgUnit& U> class TXMLClient323 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient323, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Prestaties, TXMLPrestaties<U>)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLClienten, TXMLClient323<U>, "Client", ZQ_M)

template <const TZqMsgUnit& U> class TXMLDeclaratie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLDeclaratie, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, DeclaratieNummer)
  ZQ_XML_CHILD(ZQ_M, DeclaratiePeriode, TXMLCDT_GeslotenPeriode<U>)
  ZQ_XML_DATE(ZQ_M, DeclaratieDagtekening)
  ZQ_XML_CHILD(ZQ_M, TotaalIngediendBedrag, TXMLCDT_TotaalBedragMetDC<U>)
  ZQ_XML_CHILD(ZQ_M, Clienten, TXMLClienten<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot323 : public TXMLRootT<U, TXMLHeader<U, false>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, false>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Declaratie, TXMLDeclaratie<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Declaratie", "Clienten", "Client"}, false);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_323(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, false)                                                                  \
  using TXMLRoot = ZqMsg::TXMLRoot323<U>;                                                       \
  using TXMLDeclaratie = ZqMsg::TXMLDeclaratie<U>;                                              \
  using TXMLClienten = ZqMsg::TXMLClienten<U>;                                                  \
  using TXMLClient = ZqMsg::TXMLClient323<U>;                                                   \
  using TXMLPrestaties = ZqMsg::TXMLPrestaties<U>;                                              \
  using TXMLPrestatie = ZqMsg::TXMLPrestatie<U>;                                                \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLDeclaratie = TXMLDeclaratie;                                                        \
  using IXMLClienten = TXMLClienten;                                                            \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLPrestaties = TXMLPrestaties;                                                        \
  using IXMLPrestatie = TXMLPrestatie;                                                          \
  /* pHistory: the earlier claims the claim's rules are checked against, alive until saved. */  \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options, IZqClaimHistory* pHistory = nullptr) {  \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules(), pHistory);                   \
  }
