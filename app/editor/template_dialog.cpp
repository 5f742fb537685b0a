// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/template_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "res/dialog_templates.h"

using tavrel::res::ControlKind;
using tavrel::res::DialogControl;
using tavrel::res::DialogTemplate;

namespace
{

// Pictures in dialogs are shown at the desktop's icon size.
constexpr int kIconSize = 32;
// A label and a control whose tops are this close in dialog units stand on one row.
constexpr int kSameRowUnits = 4;

// A label's text as it reads: mnemonic marks taken out, a doubled one kept as one.
QString WithoutMnemonics(const QString& strText)
{
    QString strPlain;
    for (qsizetype i = 0; i < strText.size(); ++i)
    {
        if (strText.at(i) == QLatin1Char('&') && i + 1 < strText.size())
            ++i;
        strPlain += strText.at(i);
    }
    return strPlain;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int nAlphabetWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average over the 52 letters, rounded to the nearest pixel.
    return {(nAlphabetWidth / 26 + 1) / 2, metrics.height()};
}

QWidget* MakeControl(const DialogControl& control, QWidget* pParent)
{
    const QString strText =
        control.eKind == ControlKind::Icon
            ? QString::fromLatin1(control.pszText)
            : QCoreApplication::translate(tavrel::res::kDialogContext, control.pszText);
    switch (control.eKind)
    {
    case ControlKind::PushButton:
    {
        auto* pButton = new QPushButton(strText, pParent);
        pButton->setDefault((control.uStyle & tavrel::res::kDefaultButton) != 0);
        return pButton;
    }
    case ControlKind::StaticText:
    {
        auto* pLabel = new QLabel(strText, pParent);
        // Static texts wrap at word boundaries and start at the top of their rectangle.
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pLabel->setWordWrap(true);
        return pLabel;
    }
    case ControlKind::Edit:
    {
        auto* pEdit = new QLineEdit(strText, pParent);
        pEdit->setFrame((control.uStyle & tavrel::res::kBorder) != 0);
        return pEdit;
    }
    case ControlKind::DropDownList:
    {
        auto* pList = new QComboBox(pParent);
        pList->setEditable(false);
        for (const char* pszItem : control.items)
            pList->addItem(QCoreApplication::translate(tavrel::res::kDialogContext, pszItem));
        pList->setCurrentIndex(-1);
        return pList;
    }
    case ControlKind::Icon:
    {
        auto* pIcon = new QLabel(pParent);
        pIcon->setPixmap(QIcon(strText).pixmap(kIconSize, kIconSize));
        pIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pIcon;
    }
    }
    return nullptr;
}

// A static text that this desktop's font makes wider than its rectangle takes the free room to
// its right, up to the next control on its row or the dialog's edge, rather than being cut.
void WidenToFitText(QLabel* pLabel, std::vector<QRect>& rects, std::size_t nIndex, int nDialogWidth)
{
    QRect& rect = rects[nIndex];
    const int nNeeded = pLabel->fontMetrics().size(Qt::TextShowMnemonic, pLabel->text()).width();
    if (nNeeded <= rect.width())
        return;
    int nRightLimit = nDialogWidth;
    for (std::size_t j = 0; j < rects.size(); ++j)
    {
        const QRect& other = rects[j];
        const bool bSameRow = other.top() <= rect.bottom() && other.bottom() >= rect.top();
        if (j != nIndex && bSameRow && other.left() >= rect.right())
            nRightLimit = std::min(nRightLimit, other.left());
    }
    rect.setWidth(std::min(nNeeded, nRightLimit - rect.left()));
}

} // namespace

int DialogBaseUnits::ToPixelsX(int nUnits) const
{
    return (nUnits * nAverageCharWidth + 2) / 4;
}

int DialogBaseUnits::ToPixelsY(int nUnits) const
{
    return (nUnits * nCharHeight + 4) / 8;
}

TemplateDialog::TemplateDialog(int nTemplateId, QWidget* pParent)
    : QDialog(pParent), m_baseUnits(BaseUnitsOf(font()))
{
    BuildControls(nTemplateId);
}

TemplateDialog::~TemplateDialog() = default;

void TemplateDialog::BuildControls(int nTemplateId)
{
    const DialogTemplate* pTemplate = tavrel::res::FindDialogTemplate(nTemplateId);
    if (pTemplate == nullptr)
        return;
    setWindowTitle(QCoreApplication::translate(tavrel::res::kDialogContext, pTemplate->pszCaption));
    setFixedSize(m_baseUnits.ToPixelsX(pTemplate->cx), m_baseUnits.ToPixelsY(pTemplate->cy));

    std::vector<std::pair<const DialogControl*, QWidget*>> made;
    std::vector<QRect> rects;
    for (const DialogControl& control : pTemplate->controls)
    {
        QWidget* pWidget = MakeControl(control, this);
        if (pWidget == nullptr)
            continue;
        QRect rect(m_baseUnits.ToPixelsX(control.x), m_baseUnits.ToPixelsY(control.y),
                   m_baseUnits.ToPixelsX(control.cx), m_baseUnits.ToPixelsY(control.cy));
        if (auto* pList = qobject_cast<QComboBox*>(pWidget))
        {
            // The template's height is that of the opened list; the closed box takes the
            // height its font needs.
            const int nClosedHeight = pList->sizeHint().height();
            const int nRowHeight = std::max(1, QFontMetrics(pList->font()).height() + 2);
            pList->setMaxVisibleItems(std::max(1, (rect.height() - nClosedHeight) / nRowHeight));
            rect.setHeight(nClosedHeight);
        }
        if (control.eKind != ControlKind::StaticText &&
            (control.uStyle & tavrel::res::kTabStop) == 0)
            pWidget->setFocusPolicy(Qt::ClickFocus);
        if (control.nId != tavrel::res::kIdStatic)
            m_controls[control.nId] = pWidget;
        made.emplace_back(&control, pWidget);
        rects.push_back(rect);
    }
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        if (made[i].first->eKind == ControlKind::StaticText)
            WidenToFitText(static_cast<QLabel*>(made[i].second), rects, i, width());
        made[i].second->setGeometry(rects[i]);
    }

    QWidget* pPrevious = nullptr;
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        const auto& [pControl, pWidget] = made[i];
        if (pControl->eKind == ControlKind::StaticText)
        {
            // A static text's mnemonic leads to the next control that takes the tab key; a
            // text without mnemonic processing has none.
            if (pControl->uStyle & tavrel::res::kNoPrefix)
                continue;
            // A label leads to the control on its own row when there is one (a column of
            // labels before a column of lists), else to the next one in the tab order.
            QWidget* pBuddy = nullptr;
            int nBuddyX = 0;
            for (const auto& [pOther, pOtherWidget] : made)
            {
                if ((pOther->uStyle & tavrel::res::kTabStop) && pOther->x > pControl->x &&
                    std::abs(pOther->y - pControl->y) <= kSameRowUnits &&
                    (!pBuddy || pOther->x < nBuddyX))
                {
                    pBuddy = pOtherWidget;
                    nBuddyX = pOther->x;
                }
            }
            for (std::size_t j = i + 1; j < made.size() && pBuddy == nullptr; ++j)
            {
                if (made[j].first->uStyle & tavrel::res::kTabStop)
                    pBuddy = made[j].second;
            }
            if (pBuddy != nullptr)
            {
                static_cast<QLabel*>(pWidget)->setBuddy(pBuddy);
                // Assistive technology names the control by its label.
                if (pBuddy->accessibleName().isEmpty())
                    pBuddy->setAccessibleName(
                        WithoutMnemonics(static_cast<QLabel*>(pWidget)->text()));
            }
            continue;
        }
        if ((pControl->uStyle & tavrel::res::kTabStop) == 0)
            continue;
        if (pPrevious != nullptr)
            setTabOrder(pPrevious, pWidget);
        pPrevious = pWidget;
    }

    if (auto* pOk = qobject_cast<QPushButton*>(Control(tavrel::res::kIdOk)))
        connect(pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    if (auto* pCancel = qobject_cast<QPushButton*>(Control(tavrel::res::kIdCancel)))
        connect(pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

int TemplateDialog::DoModal()
{
    return exec() == tavrel::res::kIdOk ? tavrel::res::kIdOk : tavrel::res::kIdCancel;
}

int TemplateDialog::UpdateData(bool bSaveAndValidate)
{
    DoDataExchange(bSaveAndValidate);
    return 1;
}

QWidget* TemplateDialog::Control(int nId) const
{
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second;
}

const DialogBaseUnits& TemplateDialog::BaseUnits() const
{
    return m_baseUnits;
}

void TemplateDialog::DoDataExchange(bool) {}

void TemplateDialog::OnInitDialog()
{
    UpdateData(false);
}

void TemplateDialog::OnOK()
{
    UpdateData(true);
    done(tavrel::res::kIdOk);
}

void TemplateDialog::OnCancel()
{
    done(tavrel::res::kIdCancel);
}

void TemplateDialog::reject()
{
    OnCancel();
}

void TemplateDialog::showEvent(QShowEvent* pEvent)
{
    if (!m_bInitialised)
    {
        m_bInitialised = true;
        OnInitDialog();
    }
    QDialog::showEvent(pEvent);
}

void ExchangeText(bool bSaveAndValidate, QWidget* pControl, QString& strValue)
{
    auto* pEdit = qobject_cast<QLineEdit*>(pControl);
    if (pEdit == nullptr)
        return;
    if (bSaveAndValidate)
        strValue = pEdit->text();
    else
        pEdit->setText(strValue);
}

void ExchangeComboIndex(bool bSaveAndValidate, QWidget* pControl, int& nIndex)
{
    auto* pList = qobject_cast<QComboBox*>(pControl);
    if (pList == nullptr)
        return;
    if (bSaveAndValidate)
        nIndex = pList->currentIndex();
    else
        pList->setCurrentIndex(nIndex >= 0 && nIndex < pList->count() ? nIndex : -1);
}
