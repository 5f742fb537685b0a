// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/pane_focus.h"

#include <QApplication>
#include <QWidget>

namespace
{
// Moves the keyboard focus round a list of window parts: the part holding the focused widget is
// found through the widget tree, then its neighbour's callback runs.
bool Contains(const QWidget* pArea, const QWidget* pWidget)
{
    return pArea != nullptr && pWidget != nullptr &&
           (pArea == pWidget || pArea->isAncestorOf(pWidget));
}
} // namespace

void MoveFocusBetween(const std::vector<FocusPart>& parts, bool bForward)
{
    if (parts.empty())
        return;
    const int nParts = static_cast<int>(parts.size());
    const QWidget* pFocus = QApplication::focusWidget();
    int nCurrent = -1;
    for (int i = nParts - 1; i >= 0 && nCurrent < 0; --i)
        if (Contains(parts[std::size_t(i)].pArea, pFocus))
            nCurrent = i;
    // Going back adds nParts - 1 rather than subtracting 1, so the remainder never turns negative:
    // from part 0 of 3, (0 + 2) % 3 gives 2.
    const int nNext = nCurrent < 0 ? (bForward ? 0 : nParts - 1)
                                   : (nCurrent + (bForward ? 1 : nParts - 1)) % nParts;
    const FocusPart& next = parts[std::size_t(nNext)];
    if (QWidget* pWindow = next.pArea->window(); pWindow != QApplication::activeWindow())
        pWindow->activateWindow();
    next.focus();
}
