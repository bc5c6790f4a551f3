#pragma once
// Message 302, the allocation reply: the retour header and the client of the 301 answered.
#include "messages/ZqMsgBasis.h"

namespace ZqMsg {

template <const TZqMsgUnit& U> class TXMLContact302 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLContact302, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Soort)
  ZQ_XML_CHILD(ZQ_M, Adres, TXMLCDT_Adres<U>)
  ZQ_XML_TEXT(ZQ_M, Organisatie)
  ZQ_XML_CHILD(ZQ_M, Telefoon, TXMLCDT_Telefoonnummers<U>)
  ZQ_XML_TEXT(ZQ_M, Emailadres)
  ZQ_XML_CHILD(ZQ_M, Periode, TXMLCDT_OpenPeriode<U>)
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U> class TXMLRelatie302 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLRelatie302, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Nummer)
  ZQ_XML_INT(ZQ_M, Volgorde)
  ZQ_XML_TEXT(ZQ_M, Soort)
  ZQ_XML_CHILD(ZQ_M, Geboortedatum, TXMLCDT_Geboortedatum<U>)
  ZQ_XML_TEXT(ZQ_M, Geslacht)
  ZQ_XML_CHILD(ZQ_M, Naam, TXMLCDT_VolledigeNaam<U>)
  ZQ_XML_CHILD(ZQ_M, Contact, TXMLContact302<U>)
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U> class TXMLToegewezenProduct302 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLToegewezenProduct302, TDataBindingNode)
  ZQ_XML_INT(ZQ_M, ToewijzingNummer)
  ZQ_XML_TEXT(ZQ_M, ReferentieAanbieder)
  ZQ_XML_CHILD(ZQ_M, Product, TXMLCDT_Product<U>)
  ZQ_XML_DATE(ZQ_M, Toewijzingsdatum)
  ZQ_XML_TIME(ZQ_M, Toewijzingstijd)
  ZQ_XML_DATE(ZQ_M, Ingangsdatum)
  ZQ_XML_DATE(ZQ_M, Einddatum)
  ZQ_XML_TEXT(ZQ_M, RedenWijziging)
  ZQ_XML_CHILD(ZQ_M, Omvang, TXMLCDT_Omvang<U>)
  ZQ_XML_INT(ZQ_M, Budget)
  ZQ_XML_TEXT(ZQ_M, Commentaar)
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLRelaties302, TXMLRelatie302<U>, "Relatie", ZQ_M)
template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLContactgegevens302, TXMLContact302<U>, "Contact", ZQ_M)
template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLToegewezenProducten302, TXMLToegewezenProduct302<U>, "ToegewezenProduct", ZQ_M)

template <const TZqMsgUnit& U> class TXMLClient302 : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLClient302, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, Bsn)
  ZQ_XML_CHILD(ZQ_M, Geboortedatum, TXMLCDT_Geboortedatum<U>)
  ZQ_XML_TEXT(ZQ_M, Geslacht)
  ZQ_XML_CHILD(ZQ_M, Naam, TXMLCDT_VolledigeNaam<U>)
  ZQ_XML_CHILD(ZQ_M, Communicatie, TXMLCDT_Communicatie<U>)
  ZQ_XML_TEXT(ZQ_M, JuridischeStatus)
  ZQ_XML_TEXT(ZQ_M, WettelijkeVertegenwoordiging)
  ZQ_XML_TEXT(ZQ_M, Commentaar)
  ZQ_XML_CHILD(ZQ_M, Relaties, TXMLRelaties302<U>)
  ZQ_XML_CHILD(ZQ_M, Contactgegevens, TXMLContactgegevens302<U>)
  ZQ_XML_CHILD(ZQ_M, ToegewezenProducten, TXMLToegewezenProducten302<U>)
  ZQ_XML_CHILD(ZQ_M, RetourCodes, TXMLRetourCodes<U>)
};

template <const TZqMsgUnit& U> class TXMLRoot302 : public TXMLRootT<U, TXMLHeader<U, true>> {
 public:
  using TXMLRootT<U, TXMLHeader<U, true>>::TXMLRootT;
  ZQ_XML_CHILD(ZQ_M, Client, TXMLClient302<U>)
  static const std::vector<TZqRequiredValue>* Rules() {
    static const auto r = ClientRequiredValues({"Client"}, true);
    return &r;
  }
};

}  // namespace ZqMsg

#define ZQ_MSG_UNIT_302(U)                                                                      \
  ZQ_MSG_UNIT_COMMON(U, true)                                                                   \
  using TXMLRoot = ZqMsg::TXMLRoot302<U>;                                                       \
  using TXMLClient = ZqMsg::TXMLClient302<U>;                                                   \
  using TXMLRelaties = ZqMsg::TXMLRelaties302<U>;                                               \
  using TXMLRelatie = ZqMsg::TXMLRelatie302<U>;                                                 \
  using TXMLContactgegevens = ZqMsg::TXMLContactgegevens302<U>;                                 \
  using TXMLContact = ZqMsg::TXMLContact302<U>;                                                 \
  using TXMLToegewezenProducten = ZqMsg::TXMLToegewezenProducten302<U>;                         \
  using TXMLToegewezenProduct = ZqMsg::TXMLToegewezenProduct302<U>;                             \
  using IXMLRoot = TXMLRoot;                                                                    \
  using IXMLClient = TXMLClient;                                                                \
  using IXMLRelaties = TXMLRelaties;                                                            \
  using IXMLRelatie = TXMLRelatie;                                                              \
  using IXMLContactgegevens = TXMLContactgegevens;                                              \
  using IXMLContact = TXMLContact;                                                              \
  using IXMLToegewezenProducten = TXMLToegewezenProducten;                                      \
  using IXMLToegewezenProduct = TXMLToegewezenProduct;                                          \
  inline IXMLRoot NewXMLRoot(TDataBindingOptions Options) {                                     \
    return ZqMsg::NewRoot<TXMLRoot, U>(Options, TXMLRoot::Rules());                             \
  }
