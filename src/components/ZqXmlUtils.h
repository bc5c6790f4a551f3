#pragma once
// Path readers over the XML DOM, and TZqTree/TZqNode: a tree of named text values that
// mirrors a received message, addressed by path texts (Bericht/Clienten/Client#1/Bsn).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/ZQUtils.h"
#include "platform/xml/ZqXmlDom.h"

class TZqVecozoReader;

// ---- Path readers -------------------------------------------------------------------

using TXmlPath = std::initializer_list<std::string_view>;

// Renames the node and every element below it to its local name; attributes stay.
void XmlStripNsPrefixes(TZqXmlNode Node);
TZqXmlNode GetChildExp(TZqXmlNode Node, std::string_view sName);
TZqXmlNode GetChild(TZqXmlNode Node, std::string_view sName);

std::string GetXPathValue(TZqXmlNode StartNode, TXmlPath Path);
bool TryGetXPathValue(TZqXmlNode StartNode, TXmlPath Path, std::string& sValue);
std::string GetXPathValueDef(TZqXmlNode StartNode, TXmlPath Path, std::string_view sDefault);
int GetXPathIntVal(TZqXmlNode StartNode, TXmlPath Path);
int GetXPathIntValDef(TZqXmlNode StartNode, TXmlPath Path, int nDefault);
// Day number of a "yyyy-mm-dd" text.
int32_t GetXPathDateVal(TZqXmlNode StartNode, TXmlPath Path);
int32_t GetXPathDateValDef(TZqXmlNode StartNode, TXmlPath Path, int32_t nDefault);
// Seconds after midnight of an "hh:mm:ss" text.
int GetXPathTimeVal(TZqXmlNode StartNode, TXmlPath Path);
int GetXPathTimeValDef(TZqXmlNode StartNode, TXmlPath Path, int nDefault);

// ---- Name/value tree ----------------------------------------------------------------


enum TVecozoXmlType : int { vxtUnknown = 0, vxtFoutbericht = 1, vxtWMOBericht = 2, vxtJWBericht = 3 };

enum TNodeSelect : int { nsUnknown = 0, nsFirst, nsPrev, nsNext, nsLast };

enum TXPathOption : unsigned { xpoIndent = 1u, xpoParents = 2u, xpoName = 4u, xpoArrayIdx = 8u, xpoValue = 16u };
using TXPathOptions = unsigned;
enum TTreeListOption : unsigned { tloSkipRoot = 1u, tloSkipEmptyValues = 2u, tloSkipChildren = 4u };
using TTreeListOptions = unsigned;
enum TNewPathAction : int { npaReturnNotFound = 0, npaAutoAdd, npaException };

class TZqNode;
class TZqTree;
// True adds the (possibly changed) line.
using TBeforeListNodeEvent = std::function<bool(TZqNode* Node, std::string& sLine)>;
using TStringList = std::vector<std::string>;

// Child lists of a tree's nodes come from the tree's block store too (null tree: the heap).
template <class T>
class TZqTreeAlloc {
 public:
  using value_type = T;
  explicit TZqTreeAlloc(TZqTree* Tree) noexcept : m_Tree(Tree) {}
  template <class U>
  TZqTreeAlloc(const TZqTreeAlloc<U>& o) noexcept : m_Tree(o.m_Tree) {}
  T* allocate(std::size_t n);
  void deallocate(T* p, std::size_t n) noexcept;
  bool operator==(const TZqTreeAlloc& o) const noexcept { return m_Tree == o.m_Tree; }
  TZqTree* m_Tree;
};

class TZqNode {
 public:
  // Raises without a tree, and when the name would mix array and record children of the
  // parent. The caller adds the node to the parent (AddChild).
  TZqNode(TZqTree* MyAssignedTree, TZqNode* MyParent, std::string sName, std::string sValue);
  ~TZqNode();
  TZqNode(const TZqNode&) = delete;
  TZqNode& operator=(const TZqNode&) = delete;
  // Nodes a tree builds itself come from that tree's block store; others from the heap.
  static void* operator new(std::size_t nSize);
  static void* operator new(std::size_t nSize, TZqTree* Tree);
  static void operator delete(void* p);
  static void operator delete(void* p, TZqTree* Tree);

  // The node with the whole element subtree (nil: a node with empty name and value).
  static std::unique_ptr<TZqNode> CreateFromXml(TZqTree* MyAssignedTree, TZqNode* MyParent, TZqXmlNode XmlNode);
  // Appends a child created for this node; answers it.
  TZqNode* AddChild(std::unique_ptr<TZqNode> Child);

  void InitializeFromPathValue(std::string_view sNodeName, std::string_view sChildsPath, std::string_view sValue);

  // Navigation and getters are static and accept an absent node (nullptr) with a neutral
  // answer, so callers chain lookups without testing each step.
  static bool Exists(const TZqNode* p) { return p != nullptr; }
  static bool IsNil(const TZqNode* p) { return p == nullptr; }
  static bool ValidateNameOfNewChild(const TZqNode* p, std::string_view sName);
  static TTriState IsArray(const TZqNode* p);
  static TZqNode* Root(const TZqNode* p);
  static TZqNode* Parent(const TZqNode* p);
  static TZqNode* Sibling(const TZqNode* p, TNodeSelect SelectType);
  static TZqNode* SiblingByIdx(const TZqNode* p, int nIdx);
  static TZqNode* ChildByIdx(const TZqNode* p, int nIdx);
  static int SiblingIdx(const TZqNode* p);
  static int IndexOfChild(const TZqNode* p, const TZqNode* Child);
  static std::string XPath(const TZqNode* p, TXPathOptions XpOptions);
  static void ListNodes(TZqNode* p, TStringList& sl, TXPathOptions XpOptions, TTreeListOptions ListOptions,
                        bool bAutoClearList, const TBeforeListNodeEvent& OnBeforeListNode = {});
  static bool IsRoot(const TZqNode* p);
  static int ChildCount(const TZqNode* p);
  static int Level(const TZqNode* p);
  static std::string ParentAndName(const TZqNode* p, std::string_view sParentNameSep);
  static std::string Name(const TZqNode* p) { return p ? p->m_sName : std::string(); }
  static std::string Value(const TZqNode* p) { return p ? p->m_sValue : std::string(); }
  static TZqTree* Tree(const TZqNode* p) { return p ? p->m_Tree : nullptr; }

  // Requires a node.
  TZqNode* ChildByName(std::string_view sName, int nIdx) const;
  const std::string& Name() const { return m_sName; }
  const std::string& Value() const { return m_sValue; }
  void SetName(std::string s) { m_sName = std::move(s); }
  void SetValue(std::string s) { m_sValue = std::move(s); }
  int ChildCount() const { return static_cast<int>(m_Children.size()); }
  void ReserveChildren(std::size_t nCount) { m_Children.reserve(nCount); }

 private:
  friend class TZqTree;
  class TXmlFiller;
  // A child the filler has already checked, named in place from the document.
  TZqNode(TZqTree* Tree, TZqNode* Parent, int nSiblingIdx, std::string_view sName);
  TZqTree* m_Tree;
  TZqNode* m_Parent;
  std::string m_sName;
  std::string m_sValue;
  int m_nSiblingIdx = -1;  // position among the parent's children
  std::vector<std::unique_ptr<TZqNode>, TZqTreeAlloc<std::unique_ptr<TZqNode>>> m_Children;
};

class TZqTree {
 public:
  TZqTree();
  ~TZqTree();
  TZqTree(const TZqTree&) = delete;
  TZqTree& operator=(const TZqTree&) = delete;

  TZqNode* Root() const { return m_Root.get(); }
  TVecozoXmlType VecozoXmlType() const { return m_VecozoXmlType; }
  int KnownPathsOriginalCnt() const { return m_nKnownPathsOriginalCnt; }
  const std::string& XpNamesSep() const { return m_sXpNamesSep; }
  const std::string& XpArrayIdxMark() const { return m_sXpArrayIdxMark; }
  const std::string& XpValueMark() const { return m_sXpValueMark; }
  const std::string& XpIndentStep() const { return m_sXpIndentStep; }
  void SetXpNamesSep(std::string s) { m_sXpNamesSep = std::move(s); }
  void SetXpArrayIdxMark(std::string s) { m_sXpArrayIdxMark = std::move(s); }
  void SetXpValueMark(std::string s) { m_sXpValueMark = std::move(s); }
  void SetXpIndentStep(std::string s) { m_sXpIndentStep = std::move(s); }

  void Clear();
  bool LoadFromVecozoReader(const TZqVecozoReader& rd);
  bool LoadFromVecozoXmlFile(const std::string& sFile);
  bool LoadFromKnownPathIdxValueList(const TStringList& slPathIdxValues);
  bool SaveToKnownPathIdxValueList(TStringList& slPathIdxValues, bool bAllowAndSkipUnknownPaths, bool bAutoClear);

  void InitKnownPaths(const TStringList& slValidPaths);
  int KnownPathsCount() const { return static_cast<int>(m_slKnownPaths.size()); }
  const std::string& KnownPathByIdx_Exp(int nIdx) const;
  int KnownPathFindOrAddIdx(std::string_view sPath, TNewPathAction ActionWhenPathNameNew);
  bool KnownPathsCountHasIncreased() const { return m_nKnownPathsOriginalCnt < KnownPathsCount(); }

  bool ExtractPathParts(std::string_view sSourcePath, std::string& sOutNodeName, std::string& sOutChildsPath,
                        int& nOutNodeIdx) const;
  bool DecodeAnyPath(std::string_view sPathAndVal, TNewPathAction ActionWhenPathNameNew, std::string& sOutPath,
                     std::string& sOutValue, int& nOutPathIdx);
  void DecodePathIdxValueStr(std::string_view sPIV, int& nOutPathIdx, std::string& sOutValue) const;
  bool HasRoot() const { return m_Root != nullptr; }
  bool IsEmpty() const { return !HasRoot(); }

  // Called by a root node's destructor.
  void OnRootDestroyed(TZqNode* Sender);

  // Largest block the node store hands out.
  static constexpr std::size_t STORE_MAX_BLOCK = 4096;

 private:
  template <class T>
  friend class TZqTreeAlloc;
  void* AllocNodeBlock(std::size_t nSize);
  void ReleaseNodeBlock();
  // Null when the store does not take blocks that large.
  void* AllocStoreBytes(std::size_t nBytes);
  struct TStoreLane;
  void* AllocFromLane(TStoreLane& Lane, std::size_t nNeed);

  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct TEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };

  // The block store: chunks handed out in order and all reused once no block of them lives
  // (a tree holds one message at a time); nodes and child lists in lanes of their own, so
  // nodes keep to whole cache lines. Declared before m_Root, so they outlive it.
  struct TStoreLane {
    std::vector<std::unique_ptr<unsigned char[]>> Chunks;
    std::size_t nChunk = 0;
    std::size_t nUsed = 0;
  };
  TStoreLane m_NodeLane;
  TStoreLane m_ListLane;
  std::size_t m_nNodeBlocksLive = 0;
  std::unique_ptr<TZqNode> m_Root;
  std::string m_sXpIndentStep = "    ";
  std::string m_sXpNamesSep = "/";
  std::string m_sXpArrayIdxMark = "#";
  std::string m_sXpValueMark = "=";
  TStringList m_slKnownPaths;
  // Path text -> first index in m_slKnownPaths, so a save stays linear.
  std::unordered_map<std::string, int, THash, TEq> m_KnownPathIdx;
  // Per position the first index of an equal path (the index a lookup answers).
  std::vector<int> m_KnownPathFirst;
  int m_nKnownPathsOriginalCnt = 0;
  std::size_t m_nNodeCount = 0;  // nodes alive that belong to this tree
  friend class TZqNode;
  TVecozoXmlType m_VecozoXmlType = vxtUnknown;
};

template <class T>
T* TZqTreeAlloc<T>::allocate(std::size_t n) {
  if (m_Tree)
    if (void* p = m_Tree->AllocStoreBytes(n * sizeof(T))) return static_cast<T*>(p);
  return static_cast<T*>(::operator new(n * sizeof(T)));
}

template <class T>
void TZqTreeAlloc<T>::deallocate(T* p, std::size_t n) noexcept {
  if (m_Tree && n * sizeof(T) <= TZqTree::STORE_MAX_BLOCK)
    m_Tree->ReleaseNodeBlock();
  else
    ::operator delete(p);
}

TVecozoXmlType TreeVecozoXmlType(const TZqTree& Tree);
