#pragma once
// Small helpers shared by the client and debtor screens.
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QString>
#include <exception>
#include <functional>
#include <string>

#include "components/ZQLogUtils.h"

namespace clientsdebtors_ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

template <typename T>
T* Named(T* p, const char* sName) {
  p->setObjectName(QString::fromLatin1(sName));
  return p;
}

inline QLineEdit* NewEdit(QWidget* pParent, const char* sName, int nMaxLen = 0) {
  auto* p = Named(new QLineEdit(pParent), sName);
  if (nMaxLen > 0) p->setMaxLength(nMaxLen);
  return p;
}

// Runs an event handler; what it raises goes to the application-wide handler.
inline void Guarded(const std::function<void(const std::exception&)>& OnError, const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    if (OnError) OnError(E);
    else Log(llError, E.what());
  }
}

// After a delete: removes the entry and selects the one now at its place, or the last one;
// False when the list is empty. "Tag" -1: the removed record needs no check.
inline bool RemoveAndSelectNext(QListWidget* pList, int nRow) {
  {
    const QSignalBlocker Block(pList);
    delete pList->takeItem(nRow);
    pList->setCurrentRow(-1);
  }
  pList->setProperty("Tag", -1);
  if (pList->count() == 0) return false;
  pList->setCurrentRow(nRow < pList->count() ? nRow : pList->count() - 1);
  return true;
}

// As RemoveAndSelectNext for the entry of the record nTag; False also when no entry has it.
inline bool RemoveTagAndSelectNext(QListWidget* pList, int32_t nTag, int nTagRole) {
  for (int i = 0; i < pList->count(); ++i)
    if (pList->item(i)->data(nTagRole).toInt() == nTag) return RemoveAndSelectNext(pList, i);
  return false;
}

// Appends a new record's entry and selects it, so that the list's change handler loads it.
inline void AddAndSelect(QListWidget* pList, const std::string& sText, int32_t nTag, int nTagRole) {
  auto* p = new QListWidgetItem(Q(sText));
  p->setData(nTagRole, nTag);
  {
    const QSignalBlocker Block(pList);
    pList->addItem(p);
  }
  pList->setProperty("Tag", -1);
  pList->setCurrentItem(p);
}

}  // namespace clientsdebtors_ui
