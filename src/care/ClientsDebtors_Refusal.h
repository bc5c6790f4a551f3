#pragma once
// A refused check of a client or debtor save: the message and the field to focus.
#include <exception>
#include <string>

#include "platform/base/ZqError.h"

namespace clientsdebtors {

template <typename TField>
struct ERefusal : EZqError {
  ERefusal(TField f, const std::string& sMsg) : EZqError(sMsg), Field(f) {}
  TField Field;
};

template <typename TField>
[[noreturn]] void Refuse(TField f, const std::string& sMsg) {
  throw ERefusal<TField>(f, sMsg);
}

// A save that ended in a refusal or a failed statement: status 2, nothing was stored.
template <typename TResult>
void SetSaveFailure(TResult& R, const std::exception& E) {
  R.nStatus = 2;
  R.sError = E.what();
  R.bWasNew = false;
  if (const auto* p = dynamic_cast<const ERefusal<decltype(R.Field)>*>(&E)) R.Field = p->Field;
}

}  // namespace clientsdebtors
