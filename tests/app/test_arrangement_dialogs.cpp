// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include "app/editor/arrangement_dlg.h"
#include "app/editor/template_dialog.h"
#include "res/dialog_templates.h"

// Builds the dialogs of templates 130 and 131 and the arrangement dialog's name field, and
// compares them with fixed tables: which characters the field keeps, the size, tab order and
// contents of the controls, and whether their text fits. Each _data function fills the rows for
// the test of the same name, which QtTest then runs once for each row. Controls are fetched by
// their template id through Control. Every row makes a dialog of its own, so rows do not depend on
// each other.
class TestArrangementDialogs : public QObject
{
    Q_OBJECT

private slots:
    void nameEditTakesSingleByteCharactersOnly_data();
    void nameEditTakesSingleByteCharactersOnly();
    void controlsFollowTemplate_data();
    void controlsFollowTemplate();
    void noTextIsClipped_data();
    void noTextIsClipped();
};

// The upper limit is U+00FF, the last character that fits in one byte: U+00E9 and U+00FF stay,
// while U+20AC and U+0142 are dropped and the characters beside them are kept.
void TestArrangementDialogs::nameEditTakesSingleByteCharactersOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QStringLiteral("Jazz Waltz 3") << QStringLiteral("Jazz Waltz 3");
    QTest::newRow("Latin-1") << QStringLiteral("Caf\u00E9 \u00FF")
                             << QStringLiteral("Caf\u00E9 \u00FF");
    QTest::newRow("euro sign refused") << QStringLiteral("5\u20AC") << QStringLiteral("5");
    QTest::newRow("Polish l refused") << QStringLiteral("\u0142ad") << QStringLiteral("ad");
    // NUL would fit in one byte and is refused all the same. Building it with QChar(0) makes it a
    // real character of the string.
    QTest::newRow("NUL refused") << QString(QChar(0)) + "x" << QStringLiteral("x");
}

void TestArrangementDialogs::nameEditTakesSingleByteCharactersOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    CArrangementDlg dialog(nullptr, nullptr);
    auto* pEdit = qobject_cast<QLineEdit*>(dialog.Control(tavrel::res::kNameEdit));
    QVERIFY(pEdit != nullptr);
    // The characters go in one key at a time, so that each is taken or refused by itself: "5"
    // followed by the euro sign leaves "5".
    for (const QChar character : typed)
        QTest::sendKeyEvent(QTest::Click, pEdit, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    QCOMPARE(pEdit->text(), shown);
    // Pasted text goes through the same check.
    pEdit->clear();
    // Inserted text is judged as a whole. The same "5" with a euro sign, pasted, leaves the field
    // empty instead of leaving "5".
    pEdit->insert(typed);
    QCOMPARE(pEdit->text(), typed == shown ? shown : QString());
}

void TestArrangementDialogs::controlsFollowTemplate_data()
{
    QTest::addColumn<int>("templateId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("sizeInUnits");
    QTest::addColumn<QList<int>>("tabOrder");

    QTest::newRow("130") << tavrel::res::kArrangementDialog << "Arrangement properties"
                         << QSize(330, 182) << QList<int>{1, 2, 1000, 1006};
    QTest::newRow("131") << tavrel::res::kDrumSettingsDialog << "Drum settings" << QSize(286, 150)
                         << QList<int>{1, 2, 1001, 1002, 1003, 1004, 1005, 1006};
}

void TestArrangementDialogs::controlsFollowTemplate()
{
    QFETCH(int, templateId);
    QFETCH(QString, title);
    QFETCH(QSize, sizeInUnits);
    QFETCH(QList<int>, tabOrder);

    TemplateDialog dialog(templateId, nullptr);
    const DialogBaseUnits& units = dialog.BaseUnits();
    QCOMPARE(dialog.windowTitle(), title);
    // The expected size is converted with the dialog's own base units, so the check holds for
    // whatever font the dialog gets.
    QCOMPARE(dialog.size(),
             QSize(units.ToPixelsX(sizeInUnits.width()), units.ToPixelsY(sizeInUnits.height())));

    QWidget* pFirst = dialog.Control(tabOrder.first());
    QVERIFY(pFirst != nullptr);
    QList<int> order{tabOrder.first()};
    // The focus chain is a ring that also holds widgets outside the template's list, such as
    // labels. The walk keeps the ids found in tabOrder and stops when it is back at the first
    // control.
    for (QWidget* pWidget = pFirst->nextInFocusChain(); pWidget != pFirst;
         pWidget = pWidget->nextInFocusChain())
    {
        for (const int nId : tabOrder)
        {
            if (dialog.Control(nId) == pWidget)
                order << nId;
        }
    }
    QCOMPARE(order, tabOrder);
    QVERIFY(qobject_cast<QPushButton*>(dialog.Control(tavrel::res::kIdOk))->isDefault());

    if (templateId == tavrel::res::kArrangementDialog)
    {
        const auto labels = dialog.findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->buddy(), dialog.Control(tavrel::res::kNameEdit));
        // What follows looks at the drum lists, which template 130 does not have.
        return;
    }
    // The lists run VAR1 to VAR4, kick, snare from top to bottom, each list filled in order.
    int nPreviousTop = -1;
    for (const int nId : {1001, 1002, 1003, 1004, 1005, 1006})
    {
        QWidget* pList = dialog.Control(nId);
        // The comparison is strict, so two lists on the same line fail too; the start value -1
        // lets the first list lie at y = 0.
        QVERIFY(pList->y() > nPreviousTop);
        nPreviousTop = pList->y();
    }
    const auto* pMaps = qobject_cast<QComboBox*>(dialog.Control(1003));
    QCOMPARE(pMaps->count(), 8);
    QCOMPARE(pMaps->itemText(0), QStringLiteral("Map 1 (percussion)"));
    QCOMPARE(pMaps->itemText(7), QStringLiteral("Map 8 (crash)"));
    const auto* pDesignations =
        qobject_cast<QComboBox*>(dialog.Control(tavrel::res::kSnareDesignationList));
    QCOMPARE(pDesignations->count(), 4);
    QCOMPARE(pDesignations->itemText(1), QStringLiteral("B (1->2, 2->3 ,3->4, 4->1)"));
}

void TestArrangementDialogs::noTextIsClipped_data()
{
    QTest::addColumn<int>("templateId");
    QTest::newRow("130") << tavrel::res::kArrangementDialog;
    QTest::newRow("131") << tavrel::res::kDrumSettingsDialog;
}

void TestArrangementDialogs::noTextIsClipped()
{
    QFETCH(int, templateId);

    TemplateDialog dialog(templateId, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QLabel* pLabel : dialog.findChildren<QLabel*>())
    {
        // TextShowMnemonic measures the text as it is drawn, without the ampersand that marks the
        // Alt key.
        const QSize needed = pLabel->fontMetrics().size(Qt::TextShowMnemonic, pLabel->text());
        QVERIFY2(needed.width() <= pLabel->width() && needed.height() <= pLabel->height(),
                 qPrintable(pLabel->text()));
    }
    for (const QPushButton* pButton : dialog.findChildren<QPushButton*>())
    {
        // The style's margin is needed on both the left and the right of the text, hence twice.
        const int nMargin =
            2 * pButton->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pButton);
        const QSize needed = pButton->fontMetrics().size(Qt::TextShowMnemonic, pButton->text());
        QVERIFY2(needed.width() + nMargin <= pButton->width() &&
                     needed.height() <= pButton->height(),
                 qPrintable(pButton->text()));
    }
    // The size hint covers the widest entry, so one comparison stands for the whole list.
    for (const QComboBox* pList : dialog.findChildren<QComboBox*>())
        QVERIFY2(pList->sizeHint().width() <= pList->width(), qPrintable(pList->itemText(0)));
    // Height alone is compared, because a line edit scrolls text that is too wide for it.
    for (const QLineEdit* pEdit : dialog.findChildren<QLineEdit*>())
        QVERIFY(pEdit->sizeHint().height() <= pEdit->height());
}

QTEST_MAIN(TestArrangementDialogs)
#include "test_arrangement_dialogs.moc"
