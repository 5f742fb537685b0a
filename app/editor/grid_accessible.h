// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CTavrelView;
class QAccessibleEvent;

// The grid through Qt's accessibility interfaces (AT-SPI on Linux): a list whose items are the
// cells, each named with its arrangement's name, described by its index, selected and focused
// as the view shows it, and with a press action that opens the properties as a click does.

// Installs the factory that gives every CTavrelView its accessible list; once per process.
void InstallGridAccessibility();
// Makes pView's accessible interface the grid's list, replacing a plain widget interface that
// was made for it while it was being constructed (as assistive technology does when it
// listens). Call at the end of the view's constructor.
void EnsureGridAccessible(CTavrelView* pView);
// Tells assistive technology that cell nIndex of pView has the focus (nothing for -1).
void NotifyGridFocus(CTavrelView* pView, int nIndex);
// The selection of pView changed.
void NotifyGridSelection(CTavrelView* pView);
// The cells of pView were read again (another bank, new names).
void NotifyGridChanged(CTavrelView* pView);

// Also hands every event above to pObserver, whether or not assistive technology listens (null:
// none). For checking what a screen reader would be told.
void SetGridEventObserver(void (*pObserver)(QAccessibleEvent* pEvent));
