#pragma once
// The data-binding base of the message documents: light views over elements of a
// TZqXmlOutDocument. A view holds no state but its element, the options and the
// defaults; the document is the only state, kept alive by the root view.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "platform/xml/ZqXmlWriter.h"

using TDate = TDateTime;  // day number; any fraction is ignored
using TTime = TDateTime;  // fraction of a day

// Text that does not convert to the value an accessor expects.
class EConvertError : public EZqError {
 public:
  explicit EConvertError(const std::string& sMsg) : EZqError(sMsg) {}
};

// A list index out of range.
class EListError : public EZqError {
 public:
  explicit EListError(const std::string& sMsg) : EZqError(sMsg) {}
};

enum TDataBindingOption { dboAutoCreateNodes };

class TDataBindingOptions {
 public:
  TDataBindingOptions() = default;
  TDataBindingOptions(std::initializer_list<TDataBindingOption> Opts) {
    for (auto o : Opts) m_nBits |= 1u << o;
  }
  bool Contains(TDataBindingOption o) const { return (m_nBits >> o) & 1u; }
  bool operator==(const TDataBindingOptions&) const = default;

 private:
  uint32_t m_nBits = 0;
};

// Text forms of the value kinds in the file, and their tolerant readers.
std::string ZqXmlIntToStr(int32_t n);
int32_t ZqXmlStrToInt(const std::string& s);
std::string ZqXmlDateToStr(TDate d);
int32_t ZqXmlStrToDate(const std::string& s);
std::string ZqXmlTimeToStr(TTime t);
TTime ZqXmlStrToTime(const std::string& s);

// The namespaces and prefixes of one binding unit.
struct TZqMsgUnit {
  std::string_view Prefix;      // "wmo302"
  std::string_view MsgNs;       // message namespace
  std::string_view BasePrefix;  // "iwmo" or "ijw"
  std::string_view BaseNs;      // basisschema namespace
  bool bJw;
};

class TDataBindingNode {
 public:
  TDataBindingNode() = default;
  // A view over pNode that copies options and defaults from the view it was reached by.
  TDataBindingNode(TZqXmlOutNode* pNode, const TDataBindingNode& From);
  TDataBindingNode(TZqXmlOutNode* pNode, TZqXmlOutDocument* pDoc, TDataBindingOptions Options);

  // False for "no object" (a structured getter on a missing element without auto-create).
  explicit operator bool() const { return m_pNode != nullptr; }

  TZqXmlOutNode* GetNode() const { return m_pNode; }
  TDataBindingOptions GetOptions() const { return m_Options; }
  void SetOptions(TDataBindingOptions o) { m_Options = o; }
  int64_t GetDefaultInteger() const { return m_nDefInt; }
  void SetDefaultInteger(int64_t n) { m_nDefInt = n; }
  TDateTime GetDefaultDateTime() const { return m_DefDateTime; }
  void SetDefaultDateTime(TDateTime d) { m_DefDateTime = d; }
  bool GetDefaultBoolean() const { return m_bDefBool; }
  void SetDefaultBoolean(bool b) { m_bDefBool = b; }
  const std::string& GetDefaultText() const { return m_sDefText; }
  void SetDefaultText(const std::string& s) { m_sDefText = s; }

 protected:
  TZqXmlOutNode* Bound() const;
  TZqXmlOutNode* FindEl(std::string_view sNs, std::string_view sLocal) const;
  // The element, made when missing (raises without auto-create).
  TZqXmlOutNode* NeedEl(std::string_view sNs, std::string_view sLocal) const;

  bool ExistsOf(std::string_view sNs, std::string_view sLocal) const { return FindEl(sNs, sLocal); }
  std::string TextOf(std::string_view sNs, std::string_view sLocal) const;
  void SetTextOf(std::string_view sNs, std::string_view sLocal, std::string_view s) const;
  int32_t IntOf(std::string_view sNs, std::string_view sLocal) const;
  void SetIntOf(std::string_view sNs, std::string_view sLocal, int32_t n) const;
  int32_t DateOf(std::string_view sNs, std::string_view sLocal) const;
  void SetDateOf(std::string_view sNs, std::string_view sLocal, TDate d) const;
  TTime TimeOf(std::string_view sNs, std::string_view sLocal) const;
  void SetTimeOf(std::string_view sNs, std::string_view sLocal, TTime t) const;
  // The structured child, made empty under auto-create; nullptr when absent.
  TZqXmlOutNode* StructOf(std::string_view sNs, std::string_view sLocal) const;
  template <class T>
  T ChildOf(std::string_view sNs, std::string_view sLocal) const {
    TZqXmlOutNode* p = StructOf(sNs, sLocal);
    return p ? T(p, *this) : T();
  }

  TZqXmlOutNode* m_pNode = nullptr;
  TZqXmlOutDocument* m_pDoc = nullptr;
  TDataBindingOptions m_Options;
  int64_t m_nDefInt = 0;
  TDateTime m_DefDateTime = 0;
  bool m_bDefBool = false;
  std::string m_sDefText;
};
using IDataBindingNode = TDataBindingNode;

// A list element whose children are the repeated item elements.
class TDataBindingNodeList : public TDataBindingNode {
 public:
  TDataBindingNodeList() = default;
  TDataBindingNodeList(TZqXmlOutNode* pNode, const TDataBindingNode& From) : TDataBindingNode(pNode, From) {}

  void Delete(const TDataBindingNode& Item) const;
  void Delete(int32_t nIndex) const;
  int32_t GetCount() const;

  std::string_view ItemName() const { return m_sItemName; }
  std::string_view ItemNamespace() const { return m_sItemNs; }

 protected:
  // Sets the item name and namespace and records the prefixes the root declares for it.
  void SetItemTag(std::string_view sItemName, std::string_view sItemNs);
  bool IsItem(const TZqXmlOutNode* p) const;
  TZqXmlOutNode* NewItem(TZqXmlOutNode* pBefore) const;
  TZqXmlOutNode* ItemAt(int32_t nIndex) const;
  TZqXmlOutNode* NextItem(const TZqXmlOutNode* pFrom) const;
  TZqXmlOutNode* PrevItem(const TZqXmlOutNode* pFrom) const;

  // Names and namespaces come from the unit's constants; the prefixes point into
  // the root's declarations, which live as long as the document.
  std::string_view m_sItemName;
  std::string_view m_sItemNs;
  static constexpr int MAX_PREFIXES = 4;
  std::string_view m_Prefixes[MAX_PREFIXES];
  int m_nPrefixes = 0;
};
using IDataBindingNodeList = TDataBindingNodeList;

// The typed list operations over items of class TItem.
template <class TItem>
class TDataBindingNodeListOf : public TDataBindingNodeList {
 public:
  using ItemClass = TItem;
  using TDataBindingNodeList::TDataBindingNodeList;

  TItem Add() const { return TItem(NewItem(nullptr), *this); }
  TItem Insert(const TDataBindingNode& aBefore) const { return TItem(NewItem(aBefore.GetNode()), *this); }
  bool GetNextChild(TItem& ioChildEnum) const { return Step(ioChildEnum, true); }
  bool GetPreviousChild(TItem& ioChildEnum) const { return Step(ioChildEnum, false); }
  TItem GetChild(int32_t aIndex) const { return TItem(ItemAt(aIndex), *this); }

 private:
  bool Step(TItem& io, bool bForward) const {
    TZqXmlOutNode* p = bForward ? NextItem(io.GetNode()) : PrevItem(io.GetNode());
    io = p ? TItem(p, *this) : TItem();
    return p != nullptr;
  }
};

// Values that must be present for the municipality to accept a message: below
// every element at AnchorPath, the element at ValuePath must hold a value.
struct TZqRequiredValue {
  std::vector<std::string_view> AnchorPath;  // local names from the root element down
  std::vector<std::string_view> ValuePath;
  const char* Message;                        // the Dutch refusal
  bool bDate = false;                         // day 0 counts as missing
};
void CheckRequiredValues(const TZqXmlOutDocument& Doc, const std::vector<TZqRequiredValue>& Rules);

// The part every root shares: binding to the document, namespaces, writer settings.
class TZqXmlRootBase : public TDataBindingNode {
 public:
  TZqXmlRootBase() = default;
  TZqXmlRootBase(std::shared_ptr<TZqXmlOutDocument> aXMLDoc, const TZqMsgUnit& Unit,
                 std::string_view aRootElementName, TDataBindingOptions aOptions);
  const std::shared_ptr<TZqXmlOutDocument>& GetXMLDoc() const { return fXMLDoc; }

 protected:
  std::shared_ptr<TZqXmlOutDocument> fXMLDoc;
};

// Accessor generators: the getter, the exists-test and the setter of one element.
#define ZQ_XML_TEXT(NS, Name)                                                                  \
  std::string Get##Name() const { return this->TextOf(NS, #Name); }                            \
  bool Get##Name##Exists() const { return this->ExistsOf(NS, #Name); }                         \
  void Set##Name(std::string_view a##Name) const { this->SetTextOf(NS, #Name, a##Name); }
#define ZQ_XML_INT(NS, Name)                                                                   \
  int32_t Get##Name() const { return this->IntOf(NS, #Name); }                                 \
  bool Get##Name##Exists() const { return this->ExistsOf(NS, #Name); }                         \
  void Set##Name(int32_t a##Name) const { this->SetIntOf(NS, #Name, a##Name); }
#define ZQ_XML_DATE(NS, Name)                                                                  \
  int32_t Get##Name() const { return this->DateOf(NS, #Name); }                                \
  bool Get##Name##Exists() const { return this->ExistsOf(NS, #Name); }                         \
  void Set##Name(TDate a##Name) const { this->SetDateOf(NS, #Name, a##Name); }
#define ZQ_XML_TIME(NS, Name)                                                                  \
  TTime Get##Name() const { return this->TimeOf(NS, #Name); }                                  \
  bool Get##Name##Exists() const { return this->ExistsOf(NS, #Name); }                         \
  void Set##Name(TTime a##Name) const { this->SetTimeOf(NS, #Name, a##Name); }
// Structured and list elements: a getter and an exists-test, no setter.
#define ZQ_XML_CHILD(NS, Name, Class)                                                          \
  Class Get##Name() const { return this->template ChildOf<Class>(NS, #Name); }                 \
  bool Get##Name##Exists() const { return this->ExistsOf(NS, #Name); }

// A binding class with the two constructors every view has.
#define ZQ_XML_VIEW(Class, Base)                                                               \
 public:                                                                                       \
  Class() = default;                                                                           \
  Class(TZqXmlOutNode* pNode, const TDataBindingNode& From) : Base(pNode, From) {}

// A list class: its constructor sets the item element (AfterConstruction).
#define ZQ_XML_LIST(Class, Item, ItemName, NS)                                                 \
  class Class : public TDataBindingNodeListOf<Item> {                                          \
   public:                                                                                     \
    Class() = default;                                                                         \
    Class(TZqXmlOutNode* pNode, const TDataBindingNode& From)                                     \
        : TDataBindingNodeListOf<Item>(pNode, From) {                                          \
      AfterConstruction();                                                                     \
    }                                                                                          \
    void AfterConstruction() { this->SetItemTag(ItemName, NS); }                               \
  };
