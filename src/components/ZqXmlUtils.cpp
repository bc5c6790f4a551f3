/*
 * Reads values out of parsed XML by child path, and keeps a tree of named, valued nodes that can
 * be filled from XML or from a list of numbered paths and written back to such a list. The path
 * readers come in pairs: one raises when the element is missing or unreadable, the other returns a
 * default. A tree owns its root, each node owns its children, and node memory comes from chunks
 * the tree keeps, so the tree must outlive its nodes. Loading empties the old tree first and ends
 * by working out the message type. Saving and loading by number agree only while both use the same
 * known path list.
 */
#include "components/ZqXmlUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "components/VecozoLists.h"
#include "components/ZQLogUtils.h"
#include "components/ZQUtils.h"
#include "platform/base/ZqError.h"
#include "components/ZqFormat.h"
#include "components/ZqVecozoXmlParser.h"

namespace {

// Whole-text integer conversion: leading blanks and a sign, then digits only.
bool TryStrToIntStrict(std::string_view s, int& n) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool bNeg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) bNeg = s[i++] == '-';
  // Nothing left after the blanks and sign, as in "", "  " or "-", is no number. As on the other
  // failures, n keeps its old value.
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Checked per digit, so v cannot overflow however long the text is. The limit is one above
    // INT_MAX to let the digits of -2147483648 through; the same digits without a minus pass here
    // and are refused by the range check below.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (bNeg) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  n = static_cast<int>(v);
  return true;
}

int StrToIntStrict(std::string_view s) {
  int n = 0;
  if (!TryStrToIntStrict(s, n)) throw EZqError("'" + std::string(s) + "' is not a valid integer value");
  return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for a name that can be compared directly with a node name. Bytes from 0x80 up count as
// letters, so UTF-8 names pass undecoded. A colon, bracket, slash or star makes the name not
// plain, and the path then goes to SelectNode as an expression.
bool IsPlainName(std::string_view s) {
  if (s.empty()) return false;
  auto First = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
  if (!First(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!First(c) && !IsDigit(static_cast<char>(c)) && c != '-' && c != '.') return false;
  return true;
}

// The first element in document order at the child path below Node.
TZqXmlNode FindChildPath(TZqXmlNode Node, const std::string_view* pNames, size_t nCount) {
  for (TZqXmlNode c = Node.FirstChild(); c; c = c.NextSibling()) {
    // Reads pNames[0] unconditionally, so nCount must be at least 1; the callers rule out an empty
    // path beforehand.
    if (!c.IsElement() || c.NodeName() != pNames[0]) continue;
    if (nCount == 1) return c;
    // A match without the rest of the path does not end the search. For a/b where the first a has
    // no b, the loop goes on and finds the b in the second a.
    if (TZqXmlNode r = FindChildPath(c, pNames + 1, nCount - 1)) return r;
  }
  return {};
}

std::string JoinPath(TXmlPath Path) {
  std::string s;
  bool bFirst = true;
  for (std::string_view n : Path) {
    if (!bFirst) s += '/';
    s += n;
    bFirst = false;
  }
  return s;
}

}  // namespace

// ---- Path readers -------------------------------------------------------------------

void XmlStripNsPrefixes(TZqXmlNode Node) {
  if (Node.IsNil()) return;
  auto Strip = [](TZqXmlNode n) {
    std::string_view sName = n.NodeName();
    size_t nColon = sName.find(':');
    // Cuts after the first colon: "ns:Header" becomes "Header".
    if (nColon != std::string_view::npos) n.SetNodeName(sName.substr(nColon + 1));
  };
  TZqXmlNodeKind k = Node.Kind();
  if (k == TZqXmlNodeKind::Element || k == TZqXmlNodeKind::ProcessingInstruction) Strip(Node);
  if (k != TZqXmlNodeKind::Element && k != TZqXmlNodeKind::Document) return;
  // Iterative walk over the element subtree; only elements have children to visit.
  TZqXmlNode c = Node.FirstChild();
  while (c) {
    if (c.IsElement()) {
      Strip(c);
      if (TZqXmlNode f = c.FirstChild()) {
        c = f;
        continue;
      }
    }
    // No children to go down to: take the next sibling, or climb until an ancestor has one.
    TZqXmlNode n = c.NextSibling();
    while (n.IsNil()) {
      c = c.Parent();
      // Stops on coming back to the start node, so its own siblings and what follows it keep their
      // prefixes.
      if (c.IsNil() || c == Node) return;
      n = c.NextSibling();
    }
    c = n;
  }
}

// The raising counterpart of GetChild: a nil Node and a missing child each get their own message,
// where GetChild returns a nil node for both.
TZqXmlNode GetChildExp(TZqXmlNode Node, std::string_view sName) {
  if (Node.IsNil()) throw EZqError("GetChildExp Node=nil for Child " + std::string(sName));
  TZqXmlNode c = Node.ChildElement(sName);
  if (c.IsNil())
    throw EZqError("Can't find node '" + std::string(sName) + "' in '" + std::string(Node.NodeName()) + "'");
  return c;
}

TZqXmlNode GetChild(TZqXmlNode Node, std::string_view sName) { return Node.IsNil() ? TZqXmlNode() : Node.ChildElement(sName); }

std::string GetXPathValue(TZqXmlNode StartNode, TXmlPath Path) {
  if (StartNode.IsNil()) throw EZqError("GetXPathValue StartNode nil");
  std::string sPath = JoinPath(Path);
  // Also keeps an empty path away from FindChildPath, which needs at least one name.
  if (sPath.empty()) throw EZqError("XPath cannot be empty.");
  bool bPlain = true;
  for (std::string_view n : Path) bPlain = bPlain && IsPlainName(n);
  // A path of plain names is walked directly; one part that is not plain sends the whole joined
  // path to SelectNode.
  TZqXmlNode Found = bPlain ? FindChildPath(StartNode, Path.begin(), Path.size()) : StartNode.SelectNode(sPath);
  if (Found.IsNil()) throw EZqError("GetXPathValue '" + sPath + "' not found");
  return Found.TextContent();
}

// False means not found or not readable, and sValue is then empty. An element that is found but
// has no text gives true with an empty value, so GetXPathValueDef returns "" for it and not the
// default.
bool TryGetXPathValue(TZqXmlNode StartNode, TXmlPath Path, std::string& sValue) {
  try {
    // A plain path is looked up without raising: the readers ask for many optional elements.
    bool bPlain = !StartNode.IsNil() && Path.size() > 0;
    for (std::string_view n : Path) bPlain = bPlain && IsPlainName(n);
    if (bPlain) {
      TZqXmlNode Found = FindChildPath(StartNode, Path.begin(), Path.size());
      if (Found.IsNil()) {
        sValue.clear();
        return false;
      }
      sValue = Found.TextContent();
      return true;
    }
    // Reached by a nil start node, an empty path or a path with an expression in it. The first two
    // raise in GetXPathValue, and the catch below turns that into false.
    sValue = GetXPathValue(StartNode, Path);
    return true;
  } catch (const std::exception&) {
    sValue.clear();
    return false;
  }
}

std::string GetXPathValueDef(TZqXmlNode StartNode, TXmlPath Path, std::string_view sDefault) {
  std::string s;
  return TryGetXPathValue(StartNode, Path, s) ? s : std::string(sDefault);
}

int GetXPathIntVal(TZqXmlNode StartNode, TXmlPath Path) {
  std::string s = GetXPathValue(StartNode, Path);
  int n = 0;
  if (!TryStrToIntStrict(s, n)) throw EZqError("GetXPathIntVal StrToInt(" + s + ") failed");
  return n;
}

// The default covers both a missing element and a text that is no integer. " 12" is read as 12,
// but "12 " gives the default because trailing blanks are refused.
int GetXPathIntValDef(TZqXmlNode StartNode, TXmlPath Path, int nDefault) {
  std::string s;
  int n = 0;
  return TryGetXPathValue(StartNode, Path, s) && TryStrToIntStrict(s, n) ? n : nDefault;
}

// A missing element keeps the message of GetXPathValue, which is called outside the try; only a
// failed conversion is reworded, so that the message shows the text that was read.
int32_t GetXPathDateVal(TZqXmlNode StartNode, TXmlPath Path) {
  std::string s = GetXPathValue(StartNode, Path);
  try {
    return ZqStrToDateFast(s);
  } catch (const std::exception&) {
    throw EZqError("GetXPathDateVal StrToDate(" + s + ") failed");
  }
}

// Falls back to nDefault in two places: the element is missing, or its text does not convert.
int32_t GetXPathDateValDef(TZqXmlNode StartNode, TXmlPath Path, int32_t nDefault) {
  std::string s;
  if (!TryGetXPathValue(StartNode, Path, s)) return nDefault;
  try {
    return ZqStrToDateFast(s);
  } catch (const std::exception&) {
    return nDefault;
  }
}

int GetXPathTimeVal(TZqXmlNode StartNode, TXmlPath Path) {
  std::string s = GetXPathValue(StartNode, Path);
  try {
    return ZqStrToTimeExp(s, true);
  } catch (const std::exception&) {
    throw EZqError("GetXPathTimeVal ZqStrToTimeExp(" + s + ") failed");
  }
}

// Same fallbacks as GetXPathDateValDef; a bad time text cannot be told from a missing element by
// the result.
int GetXPathTimeValDef(TZqXmlNode StartNode, TXmlPath Path, int nDefault) {
  std::string s;
  if (!TryGetXPathValue(StartNode, Path, s)) return nDefault;
  try {
    return ZqStrToTimeExp(s, true);
  } catch (const std::exception&) {
    return nDefault;
  }
}

// ---- TZqNode ------------------------------------------------------------------------

TZqNode::TZqNode(TZqTree* MyAssignedTree, TZqNode* MyParent, std::string sName, std::string sValue)
    : m_Tree(MyAssignedTree),
      m_Parent(MyParent),
      m_sName(std::move(sName)),
      m_sValue(std::move(sValue)),
      m_Children(TZqTreeAlloc<std::unique_ptr<TZqNode>>(MyAssignedTree)) {
  if (!m_Tree) throw EZqError("TZqNode.Create MUST be called with ZqTree assigned!");
  // Checks the name against the children the parent has now, but does not put the node in the
  // parent's list. The caller does that, normally through AddChild, which also sets the sibling
  // index.
  if (m_Parent && !ValidateNameOfNewChild(m_Parent, m_sName))
    throw EZqError("Creating ChildNode with name '" + m_sName +
                   "' Failed. Not allowed to mix children with same/different names");
  // Counted last: when a check above raises, the destructor does not run, and a count made earlier
  // would not be taken back.
  ++m_Tree->m_nNodeCount;
}

// Used by TXmlFiller, which has checked the tree and the name already. nSiblingIdx must be the
// position at which the caller then adds the node to the parent's list.
TZqNode::TZqNode(TZqTree* Tree, TZqNode* Parent, int nSiblingIdx, std::string_view sName)
    : m_Tree(Tree),
      m_Parent(Parent),
      m_sName(sName),
      m_nSiblingIdx(nSiblingIdx),
      m_Children(TZqTreeAlloc<std::unique_ptr<TZqNode>>(Tree)) {
  ++m_Tree->m_nNodeCount;
}

namespace {

// Ahead of every node block: the tree whose store it comes from (null: the heap).
struct TNodeBlockHead {
  TZqTree* Tree;
};
constexpr std::size_t NODE_HEAD = sizeof(TNodeBlockHead);
constexpr std::size_t NODE_CHUNK = 64 * 1024;
constexpr std::size_t CACHE_LINE = 64;

}  // namespace

// A heap block gets a head too, with a null tree, because operator delete reads the head of
// whatever block it is given.
void* TZqNode::operator new(std::size_t nSize) {
  auto* pHead = static_cast<TNodeBlockHead*>(::operator new(NODE_HEAD + nSize));
  pHead->Tree = nullptr;
  return reinterpret_cast<unsigned char*>(pHead) + NODE_HEAD;
}

// The form used by new (Tree): takes the block from the tree's store, or from the heap when there
// is no tree.
void* TZqNode::operator new(std::size_t nSize, TZqTree* Tree) {
  if (!Tree) return operator new(nSize);
  return Tree->AllocNodeBlock(nSize);
}

// Steps back over the head to learn where the block came from. A store block is not freed but
// counted off at its tree, which therefore must still exist.
void TZqNode::operator delete(void* p) {
  if (!p) return;
  auto* pHead = reinterpret_cast<TNodeBlockHead*>(static_cast<unsigned char*>(p) - NODE_HEAD);
  if (pHead->Tree)
    pHead->Tree->ReleaseNodeBlock();
  else
    ::operator delete(pHead);
}

// C++ calls this form when a constructor raises after new (Tree), for example on a refused child
// name; without it the block would not be given back.
void TZqNode::operator delete(void* p, TZqTree*) { operator delete(p); }

// Hands out memory by moving nUsed forward within the current chunk. nNeed must fit in NODE_CHUNK,
// as even a fresh chunk holds no more; both callers first turn away sizes above STORE_MAX_BLOCK,
// so that limit may not exceed NODE_CHUNK.
void* TZqTree::AllocFromLane(TStoreLane& Lane, std::size_t nNeed) {
  if (Lane.Chunks.empty() || Lane.nUsed + nNeed > NODE_CHUNK) {
    if (!Lane.Chunks.empty()) ++Lane.nChunk;
    // After a rewind the later chunks are still there and are used again; a new one is allocated
    // only past the last. The extra CACHE_LINE bytes make room for the shift to an aligned start.
    if (Lane.nChunk >= Lane.Chunks.size()) Lane.Chunks.emplace_back(new unsigned char[NODE_CHUNK + CACHE_LINE]);
    Lane.nUsed = 0;
  }
  // Chunks start on a cache line.
  auto nBase = reinterpret_cast<std::uintptr_t>(Lane.Chunks[Lane.nChunk].get());
  // The shift to the next line start: a base 16 bytes past a line gives 64 - 16 = 48, and an
  // aligned base gives 64 % 64 = 0.
  unsigned char* p = Lane.Chunks[Lane.nChunk].get() + ((CACHE_LINE - nBase % CACHE_LINE) % CACHE_LINE) + Lane.nUsed;
  Lane.nUsed += nNeed;
  // Both lanes share this count, so the store is rewound only when neither has a block in use.
  ++m_nNodeBlocksLive;
  return p;
}

void* TZqTree::AllocStoreBytes(std::size_t nBytes) {
  // Rounds up to a multiple of 8, so that the next block in the lane starts aligned: 13 becomes
  // 16, and 16 stays 16.
  std::size_t nNeed = (nBytes + 7) & ~static_cast<std::size_t>(7);
  // Null tells the caller that the store does not serve this size.
  if (nNeed > STORE_MAX_BLOCK) return nullptr;
  return AllocFromLane(m_ListLane, nNeed);
}

void* TZqTree::AllocNodeBlock(std::size_t nSize) {
  static_assert(alignof(TZqNode) <= alignof(TNodeBlockHead) && sizeof(TNodeBlockHead) % alignof(TZqNode) == 0);
  // Head and node together take whole cache lines, so each node block starts on one. With an 8
  // byte head, a node of 100 bytes needs 108 and gets 128.
  std::size_t nNeed = (NODE_HEAD + nSize + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE;
  // Too large for the store: the plain operator new writes a null head, so operator delete will
  // return the block to the heap.
  if (nNeed > STORE_MAX_BLOCK) return TZqNode::operator new(nSize);
  auto* p = static_cast<unsigned char*>(AllocFromLane(m_NodeLane, nNeed));
  reinterpret_cast<TNodeBlockHead*>(p)->Tree = this;
  return p + NODE_HEAD;
}

// Blocks are not reused one by one. When the last live one is given back, both lanes start again
// at their first chunk and keep the chunks for the next load; a single node still alive holds up
// the reuse of everything.
void TZqTree::ReleaseNodeBlock() {
  if (--m_nNodeBlocksLive == 0) {
    m_NodeLane.nChunk = m_NodeLane.nUsed = 0;
    m_ListLane.nChunk = m_ListLane.nUsed = 0;
  }
}

TZqNode::~TZqNode() {
  // Iterative, so a deep tree cannot exhaust the stack: every node below is taken out of
  // its parent's list before it is deleted, so its own destructor has nothing to walk.
  if (!m_Children.empty()) {
    std::vector<TZqNode*> Pending;
    Pending.reserve(m_Children.size());
    // Taken in document order, the order the store handed the blocks out.
    for (auto it = m_Children.rbegin(); it != m_Children.rend(); ++it) Pending.push_back(it->release());
    m_Children.clear();
    while (!Pending.empty()) {
      TZqNode* n = Pending.back();
      Pending.pop_back();
      // The node's children are put on the list before it is deleted, last one first, so that they
      // are popped in document order.
      for (auto it = n->m_Children.rbegin(); it != n->m_Children.rend(); ++it) Pending.push_back(it->release());
      n->m_Children.clear();
      delete n;
    }
  }
  --m_Tree->m_nNodeCount;
  // Only tests m_Parent for null and does not follow it: in the loop above a parent is deleted
  // before its children, so the pointer may lead to a node that is gone.
  if (!m_Parent) m_Tree->OnRootDestroyed(this);
}

// Takes ownership and sets the parent and position. The name is not checked here, which
// InitializeFromPathValue relies on to add a child that has no name yet.
TZqNode* TZqNode::AddChild(std::unique_ptr<TZqNode> Child) {
  Child->m_Parent = this;
  Child->m_nSiblingIdx = static_cast<int>(m_Children.size());
  m_Children.push_back(std::move(Child));
  return m_Children.back().get();
}

namespace {

// The first text ahead of any element child: <a>12<b/></a> gives "12", <a><b/>12</a> gives an
// empty value. TXmlFiller::Add applies the same rule while walking.
std::string ElementValue(TZqXmlNode e) {
  for (TZqXmlNode c = e.FirstChild(); c; c = c.NextSibling()) {
    TZqXmlNodeKind k = c.Kind();
    if (k == TZqXmlNodeKind::Element) break;
    if (k == TZqXmlNodeKind::Text) return std::string(c.NodeValue());
  }
  return {};
}

}  // namespace

// Adds the element subtree of Xml below Target in one walk in document order, without
// recursion, so every XML node is visited once. The array/record rule is checked as
// TZqNode.Create does, but in constant time per child.
class TZqNode::TXmlFiller {
 public:
  // Target must not have children yet, because its level starts with bAllSame true, and later
  // names are judged by that flag.
  TXmlFiller(TZqTree* Tree, TZqNode* Target) : m_Tree(Tree) {
    m_Stack.reserve(32);
    // The target's value is its caller's.
    m_Stack.push_back({Target, true, true, false});
  }

  // Builds the tree's root from the document element of each document the walk starts
  // (depth 0), replacing the root of the one before.
  explicit TXmlFiller(TZqTree* Tree) : m_Tree(Tree), m_bDocument(true) { m_Stack.reserve(32); }

  // Expects the walk to report the children of Xml at depth 0, which makes Target, the first level
  // on the stack, their parent.
  static void Fill(TZqTree* Tree, TZqNode* Target, TZqXmlNode Xml) {
    TXmlFiller Filler(Tree, Target);
    ZqXmlWalk(Xml, &TXmlFiller::OnNode, &Filler);
  }

  // The callback for the walk; pSelf is the filler itself. Returns true for each node, so a
  // refused name ends the walk by an exception and not by the result.
  static bool OnNode(void* pSelf, const TZqXmlWalkItem& It) {
    auto* Self = static_cast<TXmlFiller*>(pSelf);
    if (!Self->m_bDocument) {
      Self->Add(It, It.nDepth);
    } else if (It.nDepth > 0) {
      // The document element is at depth 0 here and is the first level itself, so its children at
      // depth 1 are passed on as depth 0. Without a root on the stack there is nothing to add to.
      if (!Self->m_Stack.empty()) Self->Add(It, It.nDepth - 1);
    } else if (It.Kind == TZqXmlNodeKind::Element) {
      Self->NewRoot(It.sName);
    }
    return true;
  }

 private:
  struct TLevel {
    TZqNode* Node;
    bool bAllSame;      // all children so far carry the first child's name
    bool bSeenElement;  // a text after an element child is not the value
    bool bNamesUsed;    // m_Names[level] holds the children's names
  };

  void NewRoot(std::string_view sName) {
    m_Stack.clear();
    // Emptied before the new root is made. Resetting straight to the new one would destroy the old
    // root while m_Root already holds its successor, which OnRootDestroyed logs as an error, and
    // the new node could not reuse the old blocks.
    m_Tree->m_Root.reset();
    m_Tree->m_Root.reset(new (m_Tree) TZqNode(m_Tree, nullptr, {}, {}));
    m_Tree->m_Root->m_sName.assign(sName);
    // bSeenElement starts false here, unlike in Fill: nobody has read the root's value yet, so its
    // first text must still be taken.
    m_Stack.push_back({m_Tree->m_Root.get(), true, false, false});
  }

  void Add(const TZqXmlWalkItem& It, int nDepth) {
    // Level n + 1 is the element at depth n; the node's parent is the last level left.
    m_Stack.resize(static_cast<size_t>(nDepth) + 1);
    // For example, with four levels on the stack an element at depth 1 cuts it to two, and the
    // second is its parent. L refers into m_Stack and is invalid after the push_back at the end.
    TLevel& L = m_Stack.back();
    if (It.Kind == TZqXmlNodeKind::Text) {
      // The first text before any element child is the value.
      if (!L.bSeenElement) {
        L.Node->m_sValue.assign(It.sValue);
        // Set for a text as well, so that a second text does not replace the first.
        L.bSeenElement = true;
      }
      return;
    }
    if (It.Kind != TZqXmlNodeKind::Element) return;
    L.bSeenElement = true;
    TZqNode* Node = L.Node;
    std::string_view sName = It.sName;
    int nCount = Node->ChildCount();
    size_t nLevel = m_Stack.size() - 1;
    if (nCount > 0) {
      const std::string& sFirst = TZqNode::ChildByIdx(Node, 0)->Name();
      bool bOk = true;
      if (sFirst == sName) {
        // The new name equals the first child's, so it is allowed only if the other children carry
        // it too. With bAllSame true and a different name no check is needed, as no child can have
        // it.
        bOk = L.bAllSame;
      } else if (!L.bAllSame) {
        // Up to 16 children are compared one by one; above that a set of names is kept, so that a
        // large record does not cost a full scan per child.
        if (nCount <= 16) {
          bOk = TZqNode::ValidateNameOfNewChild(Node, sName);
        } else {
          if (m_Names.size() <= nLevel) m_Names.resize(nLevel + 1);
          if (!L.bNamesUsed) {
            // The set may still hold the names of an earlier node at this level, so it is emptied
            // on first use by this one.
            m_Names[nLevel].clear();
            for (int i = 0; i < nCount; ++i) m_Names[nLevel].insert(TZqNode::ChildByIdx(Node, i)->Name());
            L.bNamesUsed = true;
          }
          bOk = !m_Names[nLevel].count(sName);
        }
      }
      if (!bOk)
        throw EZqError("Creating ChildNode with name '" + std::string(sName) +
                       "' Failed. Not allowed to mix children with same/different names");
      if (sFirst != sName) L.bAllSame = false;
    }
    std::unique_ptr<TZqNode> Child(new (m_Tree) TZqNode(m_Tree, Node, nCount, sName));
    TZqNode* p = Child.get();
    Node->m_Children.push_back(std::move(Child));
    // Inserts the view of the node's own name, not of sName: the set keeps views, and this text
    // stays in place as long as the node does.
    if (L.bNamesUsed) m_Names[nLevel].insert(p->Name());
    m_Stack.push_back({p, true, false, false});
  }

  TZqTree* m_Tree;
  bool m_bDocument = false;
  std::vector<TLevel> m_Stack;
  // Per level the names of the children, for records too large for a linear check.
  std::vector<std::unordered_set<std::string_view>> m_Names;
};


// The node knows MyParent and its name is checked against the children there, but it is not in the
// parent's list; the caller owns it and has to add it. A nil XmlNode gives a node without name or
// value.
std::unique_ptr<TZqNode> TZqNode::CreateFromXml(TZqTree* MyAssignedTree, TZqNode* MyParent, TZqXmlNode XmlNode) {
  if (XmlNode.IsNil()) return std::unique_ptr<TZqNode>(new (MyAssignedTree) TZqNode(MyAssignedTree, MyParent, "", ""));
  std::unique_ptr<TZqNode> Node(
      new (MyAssignedTree) TZqNode(MyAssignedTree, MyParent, std::string(XmlNode.NodeName()), ElementValue(XmlNode)));
  TXmlFiller::Fill(MyAssignedTree, Node.get(), XmlNode);
  return Node;
}

// Follows one path down from this node, making what is missing, and sets the value at its end.
// With '/' as separator, name "a", path "b/c" and value "1" name this node a, find or make b below
// it and c below that, and give c the value 1.
void TZqNode::InitializeFromPathValue(std::string_view sNodeName, std::string_view sChildsPath, std::string_view sValue) {
  TZqNode* Node = this;
  std::string sName(sNodeName), sRest(sChildsPath);
  for (;;) {
    if (Node->m_sName != sName) {
      // A node that has a name must match the path, so paths with different first parts cannot go
      // into one tree.
      if (!Node->m_sName.empty()) throw EZqError("InitializeFromPathValue called when Name already defined");
      Node->m_sName = sName;
    }
    if (sRest.empty()) {
      Node->m_sValue = std::string(sValue);
      return;
    }
    std::string sChildName, sChildRest;
    int nIdx = 0;
    m_Tree->ExtractPathParts(sRest, sChildName, sChildRest, nIdx);
    // Array elements must arrive in order: index 2 is found when there are three or more children,
    // is added when there are two, and raises when there are fewer.
    TZqNode* Child = Node->ChildByName(sChildName, nIdx);
    // Created nameless and named on the next round, so the array/record check does not apply.
    if (!Child) Child = Node->AddChild(std::unique_ptr<TZqNode>(new (m_Tree) TZqNode(m_Tree, nullptr, "", "")));
    Node = Child;
    sName = std::move(sChildName);
    sRest = std::move(sChildRest);
  }
}

// A new name is allowed if every present child carries it or none does. After a, a another a
// passes; after a, b a c passes, but a second a or b is refused.
bool TZqNode::ValidateNameOfNewChild(const TZqNode* p, std::string_view sName) {
  if (!p || p->m_Children.empty()) return true;
  bool bFirstCarries = p->m_Children.front()->m_sName == sName;
  for (const auto& c : p->m_Children)
    if ((c->m_sName == sName) != bFirstCarries) return false;
  return true;
}

// Compares the first two names only, so it costs the same for a long list. With fewer than two
// children the answer is not known, and tsUnknown is returned.
TTriState TZqNode::IsArray(const TZqNode* p) {
  if (!p || p->m_Children.size() < 2) return tsUnknown;
  return p->m_Children[0]->m_sName == p->m_Children[1]->m_sName ? tsYes : tsNo;
}

TZqNode* TZqNode::Root(const TZqNode* p) {
  if (!p) return nullptr;
  while (p->m_Parent) p = p->m_Parent;
  return const_cast<TZqNode*>(p);
}

TZqNode* TZqNode::Parent(const TZqNode* p) { return p ? p->m_Parent : nullptr; }

TZqNode* TZqNode::Sibling(const TZqNode* p, TNodeSelect SelectType) {
  if (!p) return nullptr;
  switch (SelectType) {
    case nsFirst: return SiblingByIdx(p, 0);
    // For a first child this asks for index -1, and nsNext on a last child for one past the end;
    // ChildByIdx answers both with null.
    case nsPrev: return SiblingByIdx(p, SiblingIdx(p) - 1);
    case nsNext: return SiblingByIdx(p, SiblingIdx(p) + 1);
    case nsLast: return SiblingByIdx(p, INT_MAX);
    default: throw EZqError(FormatUS(" TZqNode.Sibling bad type %d", static_cast<int>(SelectType)));
  }
}

// A root has no parent and so gives null for any index, even 0.
TZqNode* TZqNode::SiblingByIdx(const TZqNode* p, int nIdx) { return p ? ChildByIdx(p->m_Parent, nIdx) : nullptr; }

TZqNode* TZqNode::ChildByIdx(const TZqNode* p, int nIdx) {
  if (!p || nIdx < 0 || nIdx >= static_cast<int>(p->m_Children.size())) return nullptr;
  return p->m_Children[static_cast<size_t>(nIdx)].get();
}

int TZqNode::SiblingIdx(const TZqNode* p) { return (p && p->m_Parent) ? p->m_nSiblingIdx : -1; }

// Relies on the stored position, which is right because children are added at the end. Code that
// inserts or removes a single child would have to renumber those after it.
int TZqNode::IndexOfChild(const TZqNode* p, const TZqNode* Child) {
  if (!p || !Child || Child->m_Parent != p) return -1;
  return Child->m_nSiblingIdx;
}

// Index 0 searches by name; a higher index is a position among all children, and the name there
// must match. With three children named Regel, index 2 gives the third, 3 gives null as the place
// for the next one, and 4 raises.
TZqNode* TZqNode::ChildByName(std::string_view sName, int nIdx) const {
  int nCount = ChildCount();
  if (nIdx < 0) throw EZqError("TZqNode.ChildByName Idx -1 not allowed");
  if (nIdx == 0) {
    for (const auto& c : m_Children)
      if (c->m_sName == sName) return c.get();
    return nullptr;
  }
  if (nIdx < nCount) {
    TZqNode* c = m_Children[static_cast<size_t>(nIdx)].get();
    if (c->m_sName != sName) throw EZqError("TZqNode.ChildByName array child has incorrect name");
    return c;
  }
  if (nIdx == nCount) return nullptr;
  throw EZqError("TZqNode.ChildByName Idx much higher than number of children not allowed");
}

namespace {

void AppendOwnPart(std::string& s, const TZqNode* p, TXPathOptions O, const TZqTree& T) {
  if (O & xpoIndent)
    for (int i = TZqNode::Level(p); i > 0; --i) s += T.XpIndentStep();
  if (O & xpoName) {
    s += p->Name();
    // The first element of an array gets no index mark; ExtractPathParts reads a missing mark as
    // index 0, so the two agree.
    if ((O & xpoArrayIdx) && TZqNode::IsArray(TZqNode::Parent(p)) == tsYes && TZqNode::SiblingIdx(p) > 0) {
      s += T.XpArrayIdxMark();
      s += std::to_string(TZqNode::SiblingIdx(p));
    }
  }
}

}  // namespace

std::string TZqNode::XPath(const TZqNode* p, TXPathOptions O) {
  if (!p) return {};
  const TZqTree& T = *p->m_Tree;
  std::string s;
  if ((O & xpoParents) && p->m_Parent) {
    std::vector<const TZqNode*> Chain;
    // Collected from the parent upwards and written in reverse, so the path starts at the root.
    for (const TZqNode* a = p->m_Parent; a; a = a->m_Parent) Chain.push_back(a);
    for (auto it = Chain.rbegin(); it != Chain.rend(); ++it) {
      AppendOwnPart(s, *it, O, T);
      if (O & xpoName) s += T.XpNamesSep();
    }
  }
  AppendOwnPart(s, p, O, T);
  if ((O & xpoName) && (O & xpoValue)) s += T.XpValueMark();
  if (O & xpoValue) s += p->m_sValue;
  return s;
}

void TZqNode::ListNodes(TZqNode* p, TStringList& sl, TXPathOptions XpOptions, TTreeListOptions ListOptions,
                        bool bAutoClearList, const TBeforeListNodeEvent& OnBeforeListNode) {
  // A null node leaves sl as it was, even with bAutoClearList.
  if (!p) return;
  if (bAutoClearList) sl.clear();
  std::vector<TZqNode*> Stack{p};
  while (!Stack.empty()) {
    TZqNode* n = Stack.back();
    Stack.pop_back();
    // Leaves out this line only: the children of a skipped node are still listed unless
    // tloSkipChildren is set. The same goes for a node refused by OnBeforeListNode.
    bool bSkip = ((ListOptions & tloSkipRoot) && IsRoot(n)) || ((ListOptions & tloSkipEmptyValues) && n->m_sValue.empty());
    if (!bSkip) {
      std::string sLine = XPath(n, XpOptions);
      if (!OnBeforeListNode || OnBeforeListNode(n, sLine)) sl.push_back(std::move(sLine));
    }
    if (!(ListOptions & tloSkipChildren))
      for (auto it = n->m_Children.rbegin(); it != n->m_Children.rend(); ++it) Stack.push_back(it->get());
  }
}

bool TZqNode::IsRoot(const TZqNode* p) { return p && !p->m_Parent; }

int TZqNode::ChildCount(const TZqNode* p) { return p ? static_cast<int>(p->m_Children.size()) : -1; }

int TZqNode::Level(const TZqNode* p) {
  if (!p) return -1;
  int n = 0;
  for (const TZqNode* a = p->m_Parent; a; a = a->m_Parent) ++n;
  return n;
}

std::string TZqNode::ParentAndName(const TZqNode* p, std::string_view sParentNameSep) {
  if (!p) return std::string(sParentNameSep);
  return Name(p->m_Parent) + std::string(sParentNameSep) + p->m_sName;
}

// ---- TZqTree ------------------------------------------------------------------------

TZqTree::TZqTree() = default;

TZqTree::~TZqTree() {
  m_slKnownPaths.clear();
  m_KnownPathIdx.clear();
  m_KnownPathFirst.clear();
  // Done here and not left to the member destructors: the nodes being destroyed still change the
  // node count and give blocks back to the store, so those members must be alive.
  m_Root.reset();
}

void TZqTree::OnRootDestroyed(TZqNode* Sender) {
  // True when the root was deleted directly; the pointer is let go so that it is not deleted
  // again. On m_Root.reset() the pointer is already null at this point, and neither branch runs.
  if (m_Root.get() == Sender) {
    (void)m_Root.release();
  } else if (m_Root) {
    // Runs in a destructor, where raising is not possible.
    Log(llError, " TZqTree.OnRootDestroyed called with Sender <> Root (BUG)");
  }
}

// Only the nodes go; the known paths and their numbers stay for the next load.
void TZqTree::Clear() { m_Root.reset(); }

bool TZqTree::LoadFromVecozoReader(const TZqVecozoReader& rd) {
  m_Root.reset();
  m_VecozoXmlType = vxtUnknown;
  if (rd.HasRoot()) {
    TZqXmlNode X = rd.Root();
    // The root is the tree's before its children are built: a failed load keeps what was built.
    m_Root.reset(new (this) TZqNode(this, nullptr, std::string(X.NodeName()), ElementValue(X)));
    TZqNode::TXmlFiller::Fill(this, m_Root.get(), X);
    // Set after the fill, as it looks at the finished children. If the fill raises, the type stays
    // vxtUnknown beside the nodes built so far.
    m_VecozoXmlType = TreeVecozoXmlType(*this);
  }
  return HasRoot();
}

bool TZqTree::LoadFromVecozoXmlFile(const std::string& sFile) {
  // The old nodes go before the file is read, while they are still in the cache, and the
  // new ones reuse their blocks.
  m_Root.reset();
  m_VecozoXmlType = vxtUnknown;
  // Built while the reader checks each document, so the document is walked once.
  TZqVecozoReader rd("");
  TZqNode::TXmlFiller Filler(this);
  rd.LoadFromFile(sFile, &TZqNode::TXmlFiller::OnNode, &Filler);
  // The filler may have built nodes from a document the reader did not keep, so they are dropped
  // here.
  if (!rd.HasRoot()) {
    m_Root.reset();
    return false;
  }
  m_VecozoXmlType = TreeVecozoXmlType(*this);
  return HasRoot();
}

// Each line is a path number, the value mark and a value. The numbers have a meaning only with the
// known path list they were saved with, and the lines must keep their order so that array elements
// find their place.
bool TZqTree::LoadFromKnownPathIdxValueList(const TStringList& slPathIdxValues) {
  m_Root.reset();
  m_VecozoXmlType = vxtUnknown;
  if (!slPathIdxValues.empty()) {
    // Starts without a name; the first line gives it one, and the following lines must begin with
    // that same name.
    m_Root.reset(new (this) TZqNode(this, nullptr, "", ""));
    std::string sValue, sFirst, sRest;
    for (const std::string& sLine : slPathIdxValues) {
      int nPathIdx = 0, nIdx = 0;
      DecodePathIdxValueStr(sLine, nPathIdx, sValue);
      const std::string& sPath = KnownPathByIdx_Exp(nPathIdx);
      ExtractPathParts(sPath, sFirst, sRest, nIdx);
      m_Root->InitializeFromPathValue(sFirst, sRest, sValue);
    }
  }
  m_VecozoXmlType = TreeVecozoXmlType(*this);
  return HasRoot();
}

bool TZqTree::SaveToKnownPathIdxValueList(TStringList& sl, bool bAllowAndSkipUnknownPaths, bool bAutoClear) {
  // Returns before sl is cleared, so without a root the caller keeps the old lines even with
  // bAutoClear.
  if (!m_Root) return false;
  if (bAutoClear) sl.clear();
  size_t nCountBefore = sl.size();
  sl.reserve(nCountBefore + m_nNodeCount);
  // The same lines as listing [xpoParents, xpoName, xpoArrayIdx, xpoValue] with
  // [tloSkipEmptyValues] (empty leaves kept) and decoding each, but each path is built
  // once from its parent's.
  struct TItem {
    const TZqNode* Node;
    size_t nParentLen;
    bool bInArray;  // the parent's children form an array
  };
  std::vector<TItem> Stack{{m_Root.get(), 0, false}};
  // The path in a plain buffer, cut back to the parent's length for each node.
  std::vector<char> aPath(256);
  const auto Put = [&aPath](size_t nAt, const char* p, size_t n) {
    // Growing may move the buffer, so a view of it is valid only until the next Put; sPath is made
    // after the last one for this node.
    if (nAt + n > aPath.size()) aPath.resize(2 * (nAt + n));
    std::memcpy(aPath.data() + nAt, p, n);
    return nAt + n;
  };
  const TNewPathAction Action = bAllowAndSkipUnknownPaths ? npaReturnNotFound : npaException;
  // Known paths were mostly added in listing order, so the path after the last one found
  // is tried before the index.
  int nPos = -1;
  char aIdx[16];
  while (!Stack.empty()) {
    TItem It = Stack.back();
    Stack.pop_back();
    const TZqNode* n = It.Node;
    // The parent's path is still at the front of the buffer, since the subtrees done in between
    // wrote only behind it. After a/b/c, a sibling d of b starts again at the length of "a" and
    // makes a/d.
    size_t nLen = It.nParentLen;
    if (n->m_Parent) nLen = Put(nLen, m_sXpNamesSep.data(), m_sXpNamesSep.size());
    nLen = Put(nLen, n->m_sName.data(), n->m_sName.size());
    if (n->m_Parent && n->m_nSiblingIdx > 0 && It.bInArray) {
      nLen = Put(nLen, m_sXpArrayIdxMark.data(), m_sXpArrayIdxMark.size());
      char* pEnd = std::to_chars(aIdx, aIdx + sizeof(aIdx), n->m_nSiblingIdx).ptr;
      nLen = Put(nLen, aIdx, static_cast<size_t>(pEnd - aIdx));
    }
    const std::string_view sPath(aPath.data(), nLen);
    // An empty element without children is stored too, with an empty value: left
    // out, the elements after it in an array would not find their place again.
    if (!n->m_sValue.empty() || n->m_Children.empty()) {
      int nIdx;
      size_t nNext = static_cast<size_t>(nPos + 1);
      if (nNext < m_slKnownPaths.size() && std::string_view(m_slKnownPaths[nNext]) == sPath) {
        nPos = static_cast<int>(nNext);
        // A path listed twice must give the number of its first place, as the index lookup does,
        // while nPos moves on by the real position.
        nIdx = m_KnownPathFirst[nNext];
      } else {
        nIdx = KnownPathFindOrAddIdx(sPath, Action);
        // On a path that is unknown and skipped, nPos stays put, so the next guess still follows
        // the last path found.
        if (nIdx >= 0) nPos = nIdx;
      }
      if (nIdx >= 0) {
        const size_t nDigits = static_cast<size_t>(std::to_chars(aIdx, aIdx + sizeof(aIdx), nIdx).ptr - aIdx);
        const size_t nMark = m_sXpValueMark.size();
        // Written into the list's own string: one allocation at most per line.
        std::string& sLine = sl.emplace_back(nDigits + nMark + n->m_sValue.size(), '\0');
        char* pOut = sLine.data();
        std::memcpy(pOut, aIdx, nDigits);
        std::memcpy(pOut + nDigits, m_sXpValueMark.data(), nMark);
        std::memcpy(pOut + nDigits + nMark, n->m_sValue.data(), n->m_sValue.size());
      }
    }
    bool bArray = TZqNode::IsArray(n) == tsYes;
    for (auto it = n->m_Children.rbegin(); it != n->m_Children.rend(); ++it) Stack.push_back({it->get(), nLen, bArray});
  }
  // Tells whether lines were added, not whether sl has any: with bAutoClear off, earlier lines do
  // not count.
  return sl.size() > nCountBefore;
}

void TZqTree::InitKnownPaths(const TStringList& slValidPaths) {
  m_slKnownPaths = slValidPaths;
  m_KnownPathIdx.clear();
  m_KnownPathIdx.reserve(m_slKnownPaths.size());
  m_KnownPathFirst.clear();
  m_KnownPathFirst.reserve(m_slKnownPaths.size());
  for (size_t i = 0; i < m_slKnownPaths.size(); ++i)
    m_KnownPathFirst.push_back(m_KnownPathIdx.emplace(m_slKnownPaths[i], static_cast<int>(i)).first->second);
  // Paths numbered from here on were added later by npaAutoAdd.
  m_nKnownPathsOriginalCnt = KnownPathsCount();
}

const std::string& TZqTree::KnownPathByIdx_Exp(int nIdx) const {
  if (nIdx < 0) throw EZqError("Tree.KnownPathByIdx Idx < 0");
  if (nIdx >= KnownPathsCount())
    throw EZqError(FormatUS("Tree.KnownPathByIdx Idx(%d) >= Count(%d)", nIdx, KnownPathsCount()));
  return m_slKnownPaths[static_cast<size_t>(nIdx)];
}

int TZqTree::KnownPathFindOrAddIdx(std::string_view sPath, TNewPathAction ActionWhenPathNameNew) {
  auto it = m_KnownPathIdx.find(sPath);
  if (it != m_KnownPathIdx.end()) return it->second;
  switch (ActionWhenPathNameNew) {
    case npaAutoAdd: {
      int nIdx = KnownPathsCount();
      // Added at the end, so numbers already given out stay valid. The list, the index and
      // m_KnownPathFirst must grow together, as saving reads the list and m_KnownPathFirst by the
      // same position.
      m_slKnownPaths.emplace_back(sPath);
      m_KnownPathIdx.emplace(m_slKnownPaths.back(), nIdx);
      m_KnownPathFirst.push_back(nIdx);
      return nIdx;
    }
    case npaException: throw EZqError("Tree path not found: " + std::string(sPath));
    default: return -1;
  }
}

// Splits off the first part of a path. With '/' between names and '#' before an index, "a#2/b/c"
// gives name a, index 2 and rest "b/c"; without a mark the index is 0. An empty path gives index
// -1 and false, and an index that is no integer raises.
bool TZqTree::ExtractPathParts(std::string_view sSourcePath, std::string& sOutNodeName, std::string& sOutChildsPath,
                               int& nOutNodeIdx) const {
  if (sSourcePath.empty()) {
    sOutNodeName.clear();
    sOutChildsPath.clear();
    nOutNodeIdx = -1;
    return false;
  }
  // An empty separator means no splitting. It needs its own test because a search for an empty
  // text succeeds at position 0 and would cut off an empty name; the other marks are handled
  // likewise.
  size_t nSep = m_sXpNamesSep.empty() ? std::string_view::npos : sSourcePath.find(m_sXpNamesSep);
  std::string_view sFirst = sSourcePath.substr(0, nSep);
  sOutChildsPath = nSep == std::string_view::npos ? std::string() : std::string(sSourcePath.substr(nSep + m_sXpNamesSep.size()));
  size_t nMark = m_sXpArrayIdxMark.empty() ? std::string_view::npos : sFirst.find(m_sXpArrayIdxMark);
  if (nMark != std::string_view::npos) {
    nOutNodeIdx = StrToIntStrict(sFirst.substr(nMark + m_sXpArrayIdxMark.size()));
    sOutNodeName = std::string(sFirst.substr(0, nMark));
  } else {
    nOutNodeIdx = 0;
    sOutNodeName = std::string(sFirst);
  }
  return true;
}

// Splits at the first value mark, so a value may contain the mark itself; without one the whole
// text is the path. With npaAutoAdd this call can extend the known paths.
bool TZqTree::DecodeAnyPath(std::string_view sPathAndVal, TNewPathAction ActionWhenPathNameNew, std::string& sOutPath,
                            std::string& sOutValue, int& nOutPathIdx) {
  size_t nMark = m_sXpValueMark.empty() ? std::string_view::npos : sPathAndVal.find(m_sXpValueMark);
  if (nMark == std::string_view::npos) {
    sOutPath = std::string(sPathAndVal);
    sOutValue.clear();
  } else {
    sOutPath = std::string(sPathAndVal.substr(0, nMark));
    sOutValue = std::string(sPathAndVal.substr(nMark + m_sXpValueMark.size()));
  }
  nOutPathIdx = KnownPathFindOrAddIdx(sOutPath, ActionWhenPathNameNew);
  return nOutPathIdx >= 0;
}

void TZqTree::DecodePathIdxValueStr(std::string_view sPIV, int& nOutPathIdx, std::string& sOutValue) const {
  size_t nMark = m_sXpValueMark.empty() ? std::string_view::npos : sPIV.find(m_sXpValueMark);
  // A mark at position 0 would leave no digits for the number, so it is refused together with a
  // missing mark. With '=' as mark, "7=x=y" gives 7 and "x=y".
  if (nMark == std::string_view::npos || nMark < 1)
    throw EZqError("DecodePathIdxValueStr called without XpValueMark at pos 2+");
  nOutPathIdx = StrToIntStrict(sPIV.substr(0, nMark));
  sOutValue = std::string(sPIV.substr(nMark + m_sXpValueMark.size()));
}

// Decides by structure, not by values alone: a MeldingCollection needs a Melding with a Code, and
// a Bericht needs a Header with its code, version and subversion. Anything else, an empty tree
// included, gives vxtUnknown.
TVecozoXmlType TreeVecozoXmlType(const TZqTree& Tree) {
  const TZqNode* Root = Tree.Root();
  if (!Root) return vxtUnknown;
  if (IsSameText(Root->Name(), "MeldingCollection")) {
    const TZqNode* Melding = Root->ChildByName("Melding", 0);
    return (Melding && Melding->ChildByName("Code", 0)) ? vxtFoutbericht : vxtUnknown;
  }
  if (IsSameText(Root->Name(), "Bericht")) {
    const TZqNode* Header = Root->ChildByName("Header", 0);
    if (!Header) return vxtUnknown;
    const TZqNode* Code = Header->ChildByName("BerichtCode", 0);
    if (!Code || !Header->ChildByName("BerichtVersie", 0) || !Header->ChildByName("BerichtSubversie", 0))
      return vxtUnknown;
    int nCode = 0;
    // A code that is no integer does not raise here but goes on as 0 to BerichtCodeToFin, whose
    // result then decides the type.
    if (!TryStrToIntStrict(Code->Value(), nCode)) nCode = 0;
    switch (BerichtCodeToFin(nCode)) {
      case 0: return vxtWMOBericht;
      case 1: return vxtJWBericht;
      default: return vxtUnknown;
    }
  }
  return vxtUnknown;
}
