// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/editor/document_base.h"

class CTavrelDoc;
class CTavrelView;
class QLabel;
class QLineEdit;
class SoundNaming;

// What Find says beside its field: "3 of 255 match" (nMatches of nCount arrangements;
// "1 of 255 matches"), "No arrangement matches", or nothing while no text is typed (bQuery
// false).
QString FindCountText(int nMatches, int nCount, bool bQuery);

// Find over the grid: a small filter field below the grid's rows, with the count of matches
// beside it. Every arrangement of the bank is searched, on every page. Cells whose name, head
// sound or any track's sound contains its text (case ignored) stay as they are, the others are
// drawn faded; Enter makes the next match the current cell (turning the page to it), Esc
// closes the field and the fading with it.
class GridFind : public QObject, public DocumentView
{
    Q_OBJECT

public:
    // pView and naming are not owned and must outlive the find; the field and the fading are
    // children of the view.
    GridFind(CTavrelView* pView, SoundNaming& naming);
    ~GridFind() override;

    // Shows the field with the focus in it (Edit > Find, Ctrl+F).
    void OnEditFind();
    // Hides the field and ends the fading.
    void Close();
    bool IsOpen() const;

    void SetQuery(const QString& strQuery);
    // One entry per arrangement: whether it matches. Empty while the field is closed or empty.
    const std::vector<bool>& Matches() const { return m_abMatches; }
    // The count shown beside the field ("3 of 255 match"), or empty when none is shown.
    QString CountText() const;
    // Makes the next matching cell after the current one current. Its index, or -1 when no
    // cell matches.
    int FindNext();
    // How the current cell is moved; by default as the view's keys move it.
    void SetCurrentCellMover(std::function<void(int nIndex)> mover);

    QLineEdit* Field() const { return m_pField; }

    // Reads the records again: the bank, its records or the names changed.
    void Refresh();
    void OnUpdate(DocumentView* pSender) override;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Place();

    CTavrelView* m_pView;
    // The view's document, kept apart: the find goes while the view is half destroyed.
    CTavrelDoc* m_pDocument;
    SoundNaming& m_naming;
    std::vector<bool> m_abMatches;
    QLineEdit* m_pField;
    QLabel* m_pCount;
    QWidget* m_pFading;
    std::function<void(int)> m_moveCurrent;
};
