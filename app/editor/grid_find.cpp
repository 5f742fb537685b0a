// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/grid_find.h"

#include "app/editor/arrangement_values.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace
{

constexpr int kFieldWidth = 220;
constexpr int kFieldMargin = 4;
// Faded cells are covered with the view's white at this opacity (of 255).
constexpr int kFadeAlpha = 190;

// Covers the cells that do not match; the pointer passes through it to the view.
class FadingLayer : public QWidget
{
public:
    FadingLayer(CTavrelView* pView, const std::vector<bool>& abMatches)
        : QWidget(pView), m_pView(pView), m_abMatches(abMatches)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor fade(255, 255, 255, kFadeAlpha);
        // The cells of the page shown.
        const int nFirst = m_pView->CurrentPage() * kPageCells;
        const int nEnd = std::min(static_cast<int>(m_abMatches.size()), nFirst + kPageCells);
        for (int i = nFirst; i < nEnd; ++i)
            if (!m_abMatches[static_cast<std::size_t>(i)])
                painter.fillRect(m_pView->GetCellRect(i).ToQRect(), fade);
    }

private:
    CTavrelView* m_pView;
    const std::vector<bool>& m_abMatches;
};

} // namespace

QString FindCountText(int nMatches, int nCount, bool bQuery)
{
    if (!bQuery)
        return {};
    if (nMatches <= 0)
        return QCoreApplication::translate("GridFind", "No arrangement matches");
    return QCoreApplication::translate("GridFind", "%1 of %2 %3")
        .arg(nMatches)
        .arg(nCount)
        .arg(nMatches == 1 ? QCoreApplication::translate("GridFind", "matches")
                           : QCoreApplication::translate("GridFind", "match"));
}

GridFind::GridFind(CTavrelView* pView, SoundNaming& naming)
    : QObject(pView), m_pView(pView), m_pDocument(pView->GetDocument()), m_naming(naming),
      m_pField(new QLineEdit(pView)), m_pCount(new QLabel(pView)),
      m_pFading(new FadingLayer(pView, m_abMatches))
{
    m_pField->setObjectName(QStringLiteral("FindField"));
    m_pField->setPlaceholderText(QCoreApplication::translate("GridFind", "Find a name or a sound"));
    m_pField->setAccessibleName(QCoreApplication::translate("GridFind", "Find"));
    m_pField->setToolTip(
        QCoreApplication::translate("GridFind", "Enter: the next match. Esc: close."));
    m_pField->hide();
    m_pCount->setObjectName(QStringLiteral("FindCount"));
    m_pCount->setTextFormat(Qt::PlainText);
    m_pCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The grid's cells are white whatever the desktop's colours; the count sits beside them.
    m_pCount->setAutoFillBackground(true);
    m_pCount->hide();
    m_pFading->hide();
    // The fading goes with the page.
    connect(m_pView, &CTavrelView::pageChanged, m_pFading, qOverload<>(&QWidget::update));
    m_moveCurrent = [this](int nIndex) { m_pView->MoveCurrentCell(nIndex, false); };
    connect(m_pField, &QLineEdit::textChanged, this,
            [this](const QString& strText) { SetQuery(strText); });
    m_pField->installEventFilter(this);
    m_pView->installEventFilter(this);
    if (m_pDocument != nullptr)
        m_pDocument->AddView(this);
}

GridFind::~GridFind()
{
    if (m_pDocument != nullptr)
        m_pDocument->RemoveView(this);
    // The fading refers to the matches, which go with this object.
    delete m_pFading;
}

void GridFind::SetCurrentCellMover(std::function<void(int nIndex)> mover)
{
    m_moveCurrent = std::move(mover);
}

void GridFind::OnEditFind()
{
    // The clear button's icon is made when the field is first shown: making the first icon of
    // the style loads the image format plugins, which the window's first paint does without.
    m_pField->setClearButtonEnabled(true);
    Place();
    m_pField->show();
    m_pField->raise();
    m_pField->setFocus(Qt::ShortcutFocusReason);
    m_pField->selectAll();
    Refresh();
}

void GridFind::Close()
{
    m_pField->hide();
    m_pField->clear();
    m_abMatches.clear();
    m_pFading->hide();
    m_pCount->hide();
    m_pView->setFocus(Qt::OtherFocusReason);
}

bool GridFind::IsOpen() const
{
    return m_pField->isVisible();
}

void GridFind::SetQuery(const QString& strQuery)
{
    if (m_pField->text() != strQuery)
        m_pField->setText(strQuery); // comes back here through textChanged
    else
        Refresh();
}

void GridFind::Refresh()
{
    m_abMatches.clear();
    const QString strQuery = m_pField->text();
    CTavrelDoc* pDocument = m_pDocument;
    if (!strQuery.isEmpty() && pDocument != nullptr)
    {
        // The records are read in blocks; one that cannot be read still shows its name.
        ScanArrangementValues(*pDocument, m_naming, [&](const ArrangementValues& values) {
            m_abMatches.push_back(MatchesFind(values, strQuery));
        });
        for (int i = static_cast<int>(m_abMatches.size()); i < pDocument->m_nNameCount; ++i)
        {
            ArrangementValues values;
            if (!LoadArrangementValues(*pDocument, i, m_naming, values))
                values.strName = QString::fromLatin1(pDocument->GetRecordName(i));
            m_abMatches.push_back(MatchesFind(values, strQuery));
        }
    }
    m_pFading->setVisible(!m_abMatches.empty());
    m_pFading->raise();
    m_pField->raise();
    m_pFading->update();
    const int nCount = pDocument != nullptr ? std::max(0, pDocument->m_nNameCount) : 0;
    const QString strCount =
        FindCountText(static_cast<int>(std::count(m_abMatches.begin(), m_abMatches.end(), true)),
                      nCount, !strQuery.isEmpty() && IsOpen());
    if (strCount != m_pCount->text())
    {
        m_pCount->setText(strCount);
        // A screen reader in the field hears the count with it.
        m_pField->setAccessibleDescription(strCount);
        if (QAccessible::isActive())
        {
            QAccessibleEvent event(m_pCount, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        }
    }
    m_pCount->setVisible(!strCount.isEmpty());
    m_pCount->raise();
    Place();
}

QString GridFind::CountText() const
{
    return m_pCount->isVisible() ? m_pCount->text() : QString();
}

int GridFind::FindNext()
{
    const int nNext = NextMatch(m_abMatches, m_pView->m_nHighlight);
    if (nNext >= 0 && m_moveCurrent)
        m_moveCurrent(nNext);
    return nNext;
}

void GridFind::OnUpdate(DocumentView*)
{
    Place();
    if (!m_abMatches.empty() || IsOpen())
        Refresh();
}

void GridFind::Place()
{
    m_pFading->setGeometry(m_pView->rect());
    const int nHeight = m_pField->sizeHint().height();
    const int nWidth = std::min(kFieldWidth, std::max(0, m_pView->width() - 2 * kFieldMargin));
    // Right below the last row of cells when the view has room there, else at its bottom.
    const int nCount = m_pDocument != nullptr ? std::max(0, m_pDocument->m_nNameCount) : 0;
    const int nRows = GridPageRows(nCount);
    const int nGridBottom = GridCellHeight(m_pView->height()) * nRows;
    const int nTop =
        std::min(nGridBottom + kFieldMargin, m_pView->height() - nHeight - kFieldMargin);
    const int nLeft = m_pView->width() - nWidth - kFieldMargin;
    m_pField->setGeometry(nLeft, std::max(0, nTop), nWidth, nHeight);
    // The count at the field's left, as wide as its text.
    const int nCountWidth =
        std::min(m_pCount->sizeHint().width(), std::max(0, nLeft - 2 * kFieldMargin));
    m_pCount->setGeometry(nLeft - kFieldMargin - nCountWidth, std::max(0, nTop), nCountWidth,
                          nHeight);
}

bool GridFind::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pView && pEvent->type() == QEvent::Resize)
        Place();
    if (pWatched == m_pField && pEvent->type() == QEvent::KeyPress)
    {
        // The field is the view's child: keys it leaves alone reach the view, where Enter
        // would edit the current cell.
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Escape)
        {
            Close();
            return true;
        }
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter)
        {
            FindNext();
            return true;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
