// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

class QWidget;

// One part of a window that the pane keys (F6, Ctrl+Tab) move the keyboard focus between:
// the area that holds it (with every widget inside) and what gives it the focus.
struct FocusPart
{
    QWidget* pArea;
    std::function<void()> focus;
};

// Gives the focus to the part after the one that holds it (bForward) or before it, going round;
// from outside every part, to the first or the last. A part inside another is looked for before
// it when it comes later in parts. The part's window is activated first (a floating dock is a
// window of its own). Nothing without parts.
void MoveFocusBetween(const std::vector<FocusPart>& parts, bool bForward);
