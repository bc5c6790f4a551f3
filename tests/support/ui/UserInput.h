#pragma once
// Mouse and keys as a user gives them: spontaneous events, delivered where the desktop
// delivers them.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

inline void SendSpontaneous(QObject* p, QEvent& Ev) {
  QSpontaneKeyEvent::setSpontaneous(&Ev);
  QApplication::sendEvent(p, &Ev);
}

inline void Key(QWidget* p, int nKey) {
  for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent Ev(Type, nKey, Qt::NoModifier);
    SendSpontaneous(p, Ev);
  }
}

// A click where the desktop delivers it: to the window on top at the point (a tip or popup
// window lying over it, else the target's window), which hands it to its widget there and
// moves the focus as a click does.
inline void ClickAt(QWidget* pTarget) {
  // In the part of the target its parents show (a form that scrolls cuts it off), to the lower
  // left: where a tip below the field before it would lie.
  QRect Shown(pTarget->mapToGlobal(QPoint(0, 0)), pTarget->size());
  for (QWidget* a = pTarget->parentWidget(); a != nullptr; a = a->isWindow() ? nullptr : a->parentWidget())
    Shown &= QRect(a->mapToGlobal(QPoint(0, 0)), a->size());
  ASSERT_FALSE(Shown.isEmpty()) << pTarget->objectName().toStdString() << " is out of sight";
  const QPoint Global(Shown.left() + Shown.width() / 4, Shown.top() + Shown.height() * 3 / 4);
  QWidget* pTop = pTarget->window();
  for (QWidget* p : QApplication::topLevelWidgets())
    if (p->isVisible() && (p->windowType() == Qt::ToolTip || p->windowType() == Qt::Popup) &&
        p->geometry().contains(Global))
      pTop = p;
  QWindow* pWindow = pTop->windowHandle();
  ASSERT_NE(pWindow, nullptr);
  const QPointF At = pWindow->mapFromGlobal(QPointF(Global));
  for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent Ev(Type, At, At, QPointF(Global), Qt::LeftButton,
                   Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    SendSpontaneous(pWindow, Ev);
  }
  QApplication::processEvents();
}

// Keys as typed: each goes to the widget that has the focus.
inline void TypeText(const QString& s) {
  for (const QChar c : s)
    for (QEvent::Type Type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent Ev(Type, Qt::Key_unknown, Qt::NoModifier, QString(c));
      if (QWidget* p = QApplication::focusWidget()) SendSpontaneous(p, Ev);
    }
  QApplication::processEvents();
}
