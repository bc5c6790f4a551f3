#pragma once
// The keyboard acts the same on every screen of the program:
// - Ctrl+Tab and Ctrl+Shift+Tab leave whatever holds the focus (a grid, its cell editor, a memo)
//   for the next or previous field of the window;
// - Tab in a memo or a grid goes to the next field instead of writing a TAB or moving a cell;
// - Enter presses a focused push or tool button, as Space does;
// - Alt with a letter that is no shortcut types nothing into a field;
// - a field that gets the focus inside a scrolling form is scrolled into view;
// - a dialog's Tab order is the order of its layouts when it shows.
#include <QWidget>

class QCoreApplication;

// Installed once on the application; calling it again changes nothing.
void ZqInstallKeyboardNav(QCoreApplication& App);

// Sets the Tab order of the fields under pRoot to the order in which its layouts place them:
// rows of a form top to bottom, each row left to right, the cells of a grid layout row by row,
// the pages of a tab or stacked widget one after the other. Fields outside any layout keep
// their place. A widget that takes the focus itself (an edit, a list, a grid) is one stop; a
// scroll area around a form is none.
void ZqTabOrderByLayout(QWidget* pRoot);

// Moves the focus from the focus widget of pFrom's window to the next (or previous) field of
// the window, outside any item view the focus is in. False when no field took it.
bool ZqFocusNextField(QWidget* pFrom, bool bNext);
