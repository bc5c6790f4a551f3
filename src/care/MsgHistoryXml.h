#pragma once
// The received message of a history line, rebuilt from its stored path/value rows: one
// grid row per element, the name indented by depth, the value with the text of its code.
#include <cstdint>
#include <functional>
#include <string>

#include "components/ZqGridCore.h"

class TDM;
class TZqNode;

// The display rule of one element's value (handler of TZqNode::ListNodes). Codes of a list
// without a default that the list does not hold raise that list's not-found error.
bool MsgXmlBeforeListNode(TZqNode* Node, std::string& sValue);

// Fills the first two columns of Grid with the stored XML of nMsgID (no rows for none).
// A value that cannot be shown raises after the values listed before it were set.
void LoadMsgXmlGridFromDB(TDM& Dm, int32_t nMsgID, TZqGridData& Grid);

// The double click: a wide value column, or back to fitted (Fit refits) and 14 wider.
void ToggleMsgXmlValueWidth(TZqGridData& Grid, const std::function<void()>& Fit);
