// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QObject>

#include "app/editor/document_base.h"

class CTavrelDoc;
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

// A status-bar pane that says "64 of N arrangements shown" while the open bank holds more
// records than the grid shows, and is hidden otherwise.
class ShownCountLabel : public QLabel, public DocumentView
{
    Q_OBJECT

public:
    // pDocument is not owned and must outlive the label.
    explicit ShownCountLabel(CTavrelDoc* pDocument, QWidget* pParent = nullptr);
    ~ShownCountLabel() override;

    void OnUpdate(DocumentView* pSender) override;

private:
    CTavrelDoc* m_pDocument;
};
