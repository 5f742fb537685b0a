// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QObject>

class CTavrelView;
class SoundNaming;

// Tooltips on the grid's cells: the arrangement's full name, its head sound and its tempo,
// read from the file when the tooltip is asked for.
class GridToolTips : public QObject
{
    Q_OBJECT

public:
    // pView and naming are not owned and must outlive the tooltips.
    GridToolTips(CTavrelView* pView, SoundNaming& naming);
    ~GridToolTips() override;

    // The tooltip of the cell at point (view coordinates); empty beside the cells.
    QString ToolTipAt(QPoint point) const;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    CTavrelView* m_pView;
    SoundNaming& m_naming;
};

// The page indicator's text for page nPage of a grid of nCount cells: "Records 64-127 of
// 255" (numbered from 0, as every part of Tavrel and tavrel-cli numbers them); empty when
// everything fits on one page.
QString PageIndicatorText(int nPage, int nCount);

// A status-bar pane that shows which records the page of the grid holds, while the bank has
// more than one page, and is hidden otherwise.
class PageIndicatorLabel : public QLabel
{
    Q_OBJECT

public:
    // pView is not owned and must outlive the label.
    explicit PageIndicatorLabel(CTavrelView* pView, QWidget* pParent = nullptr);
    ~PageIndicatorLabel() override;

    // Shows the page and the count of the view now.
    void Update();

private:
    CTavrelView* m_pView;
};
