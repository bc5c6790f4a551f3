/*
 * Typed views on the XML of iWmo and iJw messages, written as templates over a TZqMsgUnit object
 * that supplies the namespaces. NewRoot makes the document, hangs the save check on it and returns
 * the root; from there a caller descends through the header and the views for names, addresses,
 * periods and amounts. The views read and write through the node they are bound to, so the data
 * itself lives in the document. ZQ_MSG_UNIT_COMMON gives one unit's instantiations short names. It
 * needs a scope of its own per unit, since the alias names are the same for different units.
 */
#pragma once
// What every binding unit shares, written once and instantiated per unit: the
// basisschema types, the header in its request and retour forms, the return codes
// and the root. A unit is a TZqMsgUnit (its prefixes and namespaces); the iWmo and
// iJw units of a message are the same templates over different units.
#include <memory>
#include <string>
#include <string_view>

#include "messages/ZqDataBinding.h"
#include "messages/ZqMsgRules.h"

// Joined with the other parts by literal concatenation, so Std, BasePfx and Pfx must be string
// literals. With Std "iwmo" and Pfx "wmo323" the message namespace ends in
// "/iwmo/3_2/wmo323/schema". The rule checks cut the unit name out of that tail to learn the
// message number, so the layout of the last two segments has to stay.
#define ZQ_NS_BASE "http://www.istandaarden.nl"
// The identity of a binding unit: standard ("iwmo"/"ijw"), basisschema prefix, unit prefix.
#define ZQ_MSG_UNIT(Std, BasePfx, Pfx, bJw)                                                      \
  TZqMsgUnit { Pfx, ZQ_NS_BASE "/" Std "/3_2/" Pfx "/schema", BasePfx,                         \
               ZQ_NS_BASE "/" Std "/3_2/basisschema/schema", bJw }

namespace ZqMsg {

// ---- basisschema types: every element is in the basisschema namespace ----
#define ZQ_B U.BaseNs
// Both shorthands name U literally, so they work only inside a template whose unit parameter is
// called U. They stay defined after this header, for message headers that follow the same
// convention.
#define ZQ_M U.MsgNs

// U is a reference parameter, so the unit must be an object with static storage duration.
// Instances over two units are unrelated types: a name view of one unit can't be passed where that
// of another is expected. The element Achternaam sits inside a parent that uses this type, which
// is why the required surname of a client has the path Naam, Geslachtsnaam, Achternaam.
template <const TZqMsgUnit& U> class TXMLCDT_Achternaam : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Achternaam, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Achternaam)
  ZQ_XML_TEXT(ZQ_B, Voorvoegsel)
};

// The house number is bound as an integer, so a letter or an addition can't be part of it: 12a is
// written as Huisnummer 12 with Huisletter "a".
template <const TZqMsgUnit& U> class TXMLCDT_Huis : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Huis, TDataBindingNode)
  ZQ_XML_INT(ZQ_B, Huisnummer)
  ZQ_XML_TEXT(ZQ_B, Huisletter)
  ZQ_XML_TEXT(ZQ_B, HuisnummerToevoeging)
  ZQ_XML_TEXT(ZQ_B, AanduidingWoonadres)
};

// The house parts are one level deeper, in the child view Huis; the other address parts are direct
// text children.
template <const TZqMsgUnit& U> class TXMLCDT_Adres : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Adres, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_B, Huis, TXMLCDT_Huis<U>)
  ZQ_XML_TEXT(ZQ_B, Postcode)
  ZQ_XML_TEXT(ZQ_B, Straatnaam)
  ZQ_XML_TEXT(ZQ_B, Plaatsnaam)
  ZQ_XML_TEXT(ZQ_B, LandCode)
};

// The direction of an amount is in DebetCredit and not in the number: the claim checks count a
// Bedrag of 1250 with "C" as -1250. An amount of 0 has to be written with "D", or rule CS325
// refuses the message. Set both elements together.
template <const TZqMsgUnit& U> class TXMLCDT_BedragMetDC : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_BedragMetDC, TDataBindingNode)
  ZQ_XML_INT(ZQ_B, Bedrag)
  ZQ_XML_TEXT(ZQ_B, DebetCredit)
};

// Holds the sender's own identification and date of a message. In a retour header the received
// message's counterparts are not in this type but are direct children, IdentificatieRetour and
// DagtekeningRetour.
template <const TZqMsgUnit& U> class TXMLCDT_BerichtIdentificatie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_BerichtIdentificatie, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Identificatie)
  ZQ_XML_DATE(ZQ_B, Dagtekening)
};

template <const TZqMsgUnit& U> class TXMLCDT_Communicatie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Communicatie, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Vorm)
  ZQ_XML_TEXT(ZQ_B, Taal)
};

// The date is one level below the element, so a client's required birth date is looked up as
// Geboortedatum, Datum. DatumGebruik is a separate text beside it.
template <const TZqMsgUnit& U> class TXMLCDT_Geboortedatum : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Geboortedatum, TDataBindingNode)
  ZQ_XML_DATE(ZQ_B, Datum)
  ZQ_XML_TEXT(ZQ_B, DatumGebruik)
};

// Has the same two accessors as TXMLCDT_OpenPeriode; the difference is in the type alone. Nothing
// in this view demands that Einddatum is filled in or lies on or after Begindatum.
template <const TZqMsgUnit& U> class TXMLCDT_GeslotenPeriode : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_GeslotenPeriode, TDataBindingNode)
  ZQ_XML_DATE(ZQ_B, Begindatum)
  ZQ_XML_DATE(ZQ_B, Einddatum)
};

// Volume is a whole number and means something only together with Eenheid and Frequentie, which
// are bound as text.
template <const TZqMsgUnit& U> class TXMLCDT_Omvang : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Omvang, TDataBindingNode)
  ZQ_XML_INT(ZQ_B, Volume)
  ZQ_XML_TEXT(ZQ_B, Eenheid)
  ZQ_XML_TEXT(ZQ_B, Frequentie)
};

// Kept apart from TXMLCDT_GeslotenPeriode although the members are equal, so that a getter's
// return type tells which kind of period the element holds.
template <const TZqMsgUnit& U> class TXMLCDT_OpenPeriode : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_OpenPeriode, TDataBindingNode)
  ZQ_XML_DATE(ZQ_B, Begindatum)
  ZQ_XML_DATE(ZQ_B, Einddatum)
};

// Category and code together identify a product. The duplicate check compares both below a Product
// element and reads a missing Code as an empty one, so two lines with the same category and no
// code have the same product.
template <const TZqMsgUnit& U> class TXMLCDT_Product : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Product, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Categorie)
  ZQ_XML_TEXT(ZQ_B, Code)
};

// In a claim line ReferentieNummer has to be new, within the message and against earlier claims.
// VorigReferentieNummer on a credit names the debit line that is being credited; the claim checks
// look that debit up by this text.
template <const TZqMsgUnit& U> class TXMLCDT_Referentie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Referentie, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, ReferentieNummer)
  ZQ_XML_TEXT(ZQ_B, VorigReferentieNummer)
};

template <const TZqMsgUnit& U> class TXMLCDT_Telefoon : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Telefoon, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Telefoonnummer)
  ZQ_XML_TEXT(ZQ_B, Landnummer)
};

// Two fixed slots with their own element names, not a repeating list, so there is no place for a
// third number.
template <const TZqMsgUnit& U> class TXMLCDT_Telefoonnummers : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Telefoonnummers, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_B, Telefoon01, TXMLCDT_Telefoon<U>)
  ZQ_XML_CHILD(ZQ_B, Telefoon02, TXMLCDT_Telefoon<U>)
};

// Counterpart of TXMLCDT_BedragMetDC for a total, with the element named TotaalBedrag. The total
// is written without a sign: debits of 3000 and credits of 5000 make TotaalBedrag 2000 with
// DebetCredit "C".
template <const TZqMsgUnit& U> class TXMLCDT_TotaalBedragMetDC : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_TotaalBedragMetDC, TDataBindingNode)
  ZQ_XML_INT(ZQ_B, TotaalBedrag)
  ZQ_XML_TEXT(ZQ_B, DebetCredit)
};

// Voorletters must be written without dots or spaces: "JM" is accepted at save time, "J.M." breaks
// rule IV007. The surname is not a text here but a child view with its own prefix element.
template <const TZqMsgUnit& U> class TXMLCDT_VerkorteNaam : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_VerkorteNaam, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_B, Geslachtsnaam, TXMLCDT_Achternaam<U>)
  ZQ_XML_TEXT(ZQ_B, Voornamen)
  ZQ_XML_TEXT(ZQ_B, Voorletters)
};

template <const TZqMsgUnit& U> class TXMLCDT_Verwijzer : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_Verwijzer, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, Type)
  ZQ_XML_TEXT(ZQ_B, Naam)
  ZQ_XML_TEXT(ZQ_B, ZorgverlenerCode)
};

// The surname and the partner's name have the same type and are told apart by the element name
// alone. The save-time rule for Voorletters goes by element name too, so it holds here as in the
// short name.
template <const TZqMsgUnit& U> class TXMLCDT_VolledigeNaam : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_VolledigeNaam, TDataBindingNode)
  ZQ_XML_CHILD(ZQ_B, Geslachtsnaam, TXMLCDT_Achternaam<U>)
  ZQ_XML_CHILD(ZQ_B, Partnernaam, TXMLCDT_Achternaam<U>)
  ZQ_XML_TEXT(ZQ_B, Voornamen)
  ZQ_XML_TEXT(ZQ_B, Voorletters)
  ZQ_XML_TEXT(ZQ_B, NaamGebruik)
};

// Used twice in a retour header: under XsdVersie and, for the message being answered, under
// XsdVersieRetour.
template <const TZqMsgUnit& U> class TXMLCDT_XsdVersie : public TDataBindingNode {
  ZQ_XML_VIEW(TXMLCDT_XsdVersie, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_B, BasisschemaXsdVersie)
  ZQ_XML_TEXT(ZQ_B, BerichtXsdVersie)
};

// ---- return codes ----

template <const TZqMsgUnit& U> class TXMLSimpleOWideStringListItem : public TDataBindingNode {
  // The value is the text of the bound element itself, not of a child, so this view needs no
  // element name; the list that holds the items supplies it.
  ZQ_XML_VIEW(TXMLSimpleOWideStringListItem, TDataBindingNode)
  std::string GetValue() const { return Bound()->Text(); }
  // Const because the view object doesn't change: the text goes into the bound node, and other
  // views on that node see it.
  void SetValue(std::string_view aValue) const { Bound()->SetText(aValue); }
};

// The macro that follows declares the class, so this template head must stay directly in front of
// it. Items are RetourCode elements in the message namespace, not in the basisschema one.
template <const TZqMsgUnit& U>
ZQ_XML_LIST(TXMLRetourCodes, TXMLSimpleOWideStringListItem<U>, "RetourCode", ZQ_M)

// ---- header: the request form, and with bRetour the five retour elements behind it ----

template <const TZqMsgUnit& U, bool bRetour> class TXMLHeader : public TDataBindingNode {
  // One template serves both header forms. The retour accessors carry a requires clause, so
  // TXMLHeader with bRetour false still instantiates, but calling one of them on it is a compile
  // error instead of an element the request schema doesn't have.
  ZQ_XML_VIEW(TXMLHeader, TDataBindingNode)
  ZQ_XML_TEXT(ZQ_M, BerichtCode)
  ZQ_XML_INT(ZQ_M, BerichtVersie)
  ZQ_XML_INT(ZQ_M, BerichtSubversie)
  ZQ_XML_TEXT(ZQ_M, Afzender)
  ZQ_XML_TEXT(ZQ_M, Ontvanger)
  ZQ_XML_CHILD(ZQ_M, BerichtIdentificatie, TXMLCDT_BerichtIdentificatie<U>)
  ZQ_XML_CHILD(ZQ_M, XsdVersie, TXMLCDT_XsdVersie<U>)

  std::string GetIdentificatieRetour() const requires bRetour { return TextOf(ZQ_M, "IdentificatieRetour"); }
  // Asks for the element's presence apart from its text, so a caller needn't take an empty string
  // for an absent element.
  bool GetIdentificatieRetourExists() const requires bRetour { return ExistsOf(ZQ_M, "IdentificatieRetour"); }
  void SetIdentificatieRetour(std::string_view a) const requires bRetour { SetTextOf(ZQ_M, "IdentificatieRetour", a); }
  // Dates go through DateOf and SetDateOf, so callers handle day numbers and not the XML text.
  int32_t GetDagtekeningRetour() const requires bRetour { return DateOf(ZQ_M, "DagtekeningRetour"); }
  bool GetDagtekeningRetourExists() const requires bRetour { return ExistsOf(ZQ_M, "DagtekeningRetour"); }
  void SetDagtekeningRetour(TDate a) const requires bRetour { SetDateOf(ZQ_M, "DagtekeningRetour", a); }
  std::string GetXsltVersie() const requires bRetour { return TextOf(ZQ_M, "XsltVersie"); }
  bool GetXsltVersieExists() const requires bRetour { return ExistsOf(ZQ_M, "XsltVersie"); }
  void SetXsltVersie(std::string_view a) const requires bRetour { SetTextOf(ZQ_M, "XsltVersie", a); }
  // Composite children have a getter and no setter: they are filled through the view that is
  // returned.
  TXMLCDT_XsdVersie<U> GetXsdVersieRetour() const requires bRetour {
    return ChildOf<TXMLCDT_XsdVersie<U>>(ZQ_M, "XsdVersieRetour");
  }
  bool GetXsdVersieRetourExists() const requires bRetour { return ExistsOf(ZQ_M, "XsdVersieRetour"); }
  TXMLRetourCodes<U> GetRetourCodes() const requires bRetour {
    return ChildOf<TXMLRetourCodes<U>>(ZQ_M, "RetourCodes");
  }
  bool GetRetourCodesExists() const requires bRetour { return ExistsOf(ZQ_M, "RetourCodes"); }
};

// ---- root ----

// What the standard requires of a client below AnchorPath; refused at save time.
inline std::vector<TZqRequiredValue> ClientRequiredValues(std::vector<std::string_view> AnchorPath,
                                                          bool bFull) {
  // The BSN is demanded in both forms: with bFull false the result is one rule, with bFull true
  // three. AnchorPath holds views that own no text, so pass names that outlive the rules, such as
  // literals.
  std::vector<TZqRequiredValue> Rules = {
      {AnchorPath, {"Bsn"}, "Het bericht kan niet worden aangemaakt: het BSN van de cliënt ontbreekt."}};
  // Messages that carry the client's personal details also need a birth date and a surname; their
  // paths follow the nesting of the basisschema views.
  if (bFull) {
    Rules.push_back({AnchorPath, {"Geboortedatum", "Datum"},
                     "Het bericht kan niet worden aangemaakt: de geboortedatum van de cliënt ontbreekt.", true});
    Rules.push_back({AnchorPath, {"Naam", "Geslachtsnaam", "Achternaam"},
                     "Het bericht kan niet worden aangemaakt: de achternaam van de cliënt ontbreekt."});
  }
  return Rules;
}

// Root "Bericht" with its header; each message adds the getter of its body element.
template <const TZqMsgUnit& U, class THeader>
class TXMLRootT : public TZqXmlRootBase {
 public:
  // Gives a root without a document, as a placeholder to assign to. A root for a new message comes
  // from NewRoot, which also installs the save check.
  TXMLRootT() = default;
  // The namespace argument is not consulted: the declarations are the unit's own.
  TXMLRootT(std::shared_ptr<TZqXmlOutDocument> aXMLDoc, std::string_view aRootElementNameSpacePrefix,
            std::string_view aRootElementNameSpace, std::string_view aRootElementName,
            TDataBindingOptions aOptions)
      : TZqXmlRootBase(std::move(aXMLDoc), U, aRootElementName, aOptions) {
    (void)aRootElementNameSpacePrefix;
    (void)aRootElementNameSpace;
  }
  // THeader is a parameter, so the same root takes the request header or the retour header of the
  // unit.
  ZQ_XML_CHILD(ZQ_M, Header, THeader)
};

// The factory of a unit: a new, empty document bound to a new root. Its text is only ever
// made after the values it requires and the standard's rules (with pHistory, the claim's
// rules against earlier claims) are checked: every outgoing message passes here.
template <class TRoot, const TZqMsgUnit& U>
TRoot NewRoot(TDataBindingOptions Options, const std::vector<TZqRequiredValue>* pRules,
              IZqClaimHistory* pHistory = nullptr) {
  // Shared ownership: the local pointer ends with this function, and the copy handed to the root
  // keeps the document alive after it.
  auto Doc = std::make_shared<TZqXmlOutDocument>();
  // Both pointers are captured as they are and used at save time, so the rules and the history
  // must outlive the document; a vector local to the caller won't do. The document comes in as the
  // argument d: capturing Doc would make the document own itself and keep it from being freed.
  // Required values go first, with null pRules skipping them; null pHistory skips the comparison
  // with earlier claims.
  Doc->SetSaveCheck([pRules, pHistory](const TZqXmlOutDocument& d) {
    if (pRules) CheckRequiredValues(d, *pRules);
    ZqCheckMsgRules(d, pHistory);
  });
  // The root element is named "Bericht" whatever the unit; prefix and namespace make the
  // difference.
  return TRoot(Doc, U.Prefix, U.MsgNs, "Bericht", Options);
}

}  // namespace ZqMsg

// The basisschema types, header and return codes of one unit under their own names.
#define ZQ_MSG_UNIT_COMMON(U, bRetour)                                                          \
  using TXMLCDT_Achternaam = ZqMsg::TXMLCDT_Achternaam<U>;                                     \
  using TXMLCDT_Adres = ZqMsg::TXMLCDT_Adres<U>;                                               \
  using TXMLCDT_BedragMetDC = ZqMsg::TXMLCDT_BedragMetDC<U>;                                   \
  using TXMLCDT_BerichtIdentificatie = ZqMsg::TXMLCDT_BerichtIdentificatie<U>;                 \
  using TXMLCDT_Communicatie = ZqMsg::TXMLCDT_Communicatie<U>;                                 \
  using TXMLCDT_Geboortedatum = ZqMsg::TXMLCDT_Geboortedatum<U>;                               \
  using TXMLCDT_GeslotenPeriode = ZqMsg::TXMLCDT_GeslotenPeriode<U>;                           \
  using TXMLCDT_Huis = ZqMsg::TXMLCDT_Huis<U>;                                                 \
  using TXMLCDT_Omvang = ZqMsg::TXMLCDT_Omvang<U>;                                             \
  using TXMLCDT_OpenPeriode = ZqMsg::TXMLCDT_OpenPeriode<U>;                                   \
  using TXMLCDT_Product = ZqMsg::TXMLCDT_Product<U>;                                           \
  using TXMLCDT_Referentie = ZqMsg::TXMLCDT_Referentie<U>;                                     \
  using TXMLCDT_Telefoon = ZqMsg::TXMLCDT_Telefoon<U>;                                         \
  using TXMLCDT_Telefoonnummers = ZqMsg::TXMLCDT_Telefoonnummers<U>;                           \
  using TXMLCDT_TotaalBedragMetDC = ZqMsg::TXMLCDT_TotaalBedragMetDC<U>;                       \
  using TXMLCDT_VerkorteNaam = ZqMsg::TXMLCDT_VerkorteNaam<U>;                                 \
  using TXMLCDT_Verwijzer = ZqMsg::TXMLCDT_Verwijzer<U>;                                       \
  using TXMLCDT_VolledigeNaam = ZqMsg::TXMLCDT_VolledigeNaam<U>;                               \
  using TXMLCDT_XsdVersie = ZqMsg::TXMLCDT_XsdVersie<U>;                                       \
  using TXMLHeader = ZqMsg::TXMLHeader<U, bRetour>;                                            \
  using TXMLRetourCodes = ZqMsg::TXMLRetourCodes<U>;                                           \
  using TXMLSimpleOWideStringListItem = ZqMsg::TXMLSimpleOWideStringListItem<U>;               \
  using IXMLCDT_Achternaam = TXMLCDT_Achternaam;                                               \
  using IXMLCDT_Adres = TXMLCDT_Adres;                                                         \
  using IXMLCDT_BedragMetDC = TXMLCDT_BedragMetDC;                                             \
  using IXMLCDT_BerichtIdentificatie = TXMLCDT_BerichtIdentificatie;                           \
  using IXMLCDT_Communicatie = TXMLCDT_Communicatie;                                           \
  using IXMLCDT_Geboortedatum = TXMLCDT_Geboortedatum;                                         \
  using IXMLCDT_GeslotenPeriode = TXMLCDT_GeslotenPeriode;                                     \
  using IXMLCDT_Huis = TXMLCDT_Huis;                                                           \
  using IXMLCDT_Omvang = TXMLCDT_Omvang;                                                       \
  using IXMLCDT_OpenPeriode = TXMLCDT_OpenPeriode;                                             \
  using IXMLCDT_Product = TXMLCDT_Product;                                                     \
  using IXMLCDT_Referentie = TXMLCDT_Referentie;                                               \
  using IXMLCDT_Telefoon = TXMLCDT_Telefoon;                                                   \
  using IXMLCDT_Telefoonnummers = TXMLCDT_Telefoonnummers;                                     \
  using IXMLCDT_TotaalBedragMetDC = TXMLCDT_TotaalBedragMetDC;                                 \
  using IXMLCDT_VerkorteNaam = TXMLCDT_VerkorteNaam;                                           \
  using IXMLCDT_Verwijzer = TXMLCDT_Verwijzer;                                                 \
  using IXMLCDT_VolledigeNaam = TXMLCDT_VolledigeNaam;                                         \
  using IXMLCDT_XsdVersie = TXMLCDT_XsdVersie;                                                 \
  using IXMLHeader = TXMLHeader;                                                               \
  using IXMLRetourCodes = TXMLRetourCodes;                                                     \
  using IXMLSimpleOWideStringListItem = TXMLSimpleOWideStringListItem;
