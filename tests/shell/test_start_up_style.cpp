// SPDX-License-Identifier: GPL-3.0-or-later
// The application's style holds back the icons that bars and docks make while they are built,
// and gives them out once the window has been painted: then every button has its icon, and the
// dock's title bar is laid out as that of a dock made with every icon at hand.
#include "app/shell/start_up_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace
{

// A window with the parts whose constructors make standard icons.
std::unique_ptr<QMainWindow> MakeWindow()
{
    auto pWindow = std::make_unique<QMainWindow>();
    pWindow->menuBar()->addMenu(QStringLiteral("&File"));
    pWindow->addToolBar(QStringLiteral("Toolbar"))->addAction(QStringLiteral("Open"));
    auto* pDock = new QDockWidget(QStringLiteral("Arrangement"), pWindow.get());
    pDock->setWidget(new QLabel(QStringLiteral("Point at an arrangement")));
    pWindow->addDockWidget(Qt::RightDockWidgetArea, pDock);
    pWindow->setCentralWidget(new QLabel(QStringLiteral("grid")));
    pWindow->resize(640, 400);
    return pWindow;
}

QList<QAbstractButton*> DockButtons(QMainWindow& window)
{
    return window.findChild<QDockWidget*>()->findChildren<QAbstractButton*>(
        QString(), Qt::FindDirectChildrenOnly);
}

QList<QToolButton*> ExtensionButtons(QMainWindow& window)
{
    return {window.menuBar()->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button")),
            window.findChild<QToolBar*>()->findChild<QToolButton*>(
                QStringLiteral("qt_toolbar_ext_button"))};
}

} // namespace

class TestStartUpStyle : public QObject
{
    Q_OBJECT

private slots:
    void iconsFollowAndLayoutIsUnchanged()
    {
        auto* pStyle = new StartUpStyle(QApplication::style()->name());
        QApplication::setStyle(pStyle);
        QVERIFY(pStyle->IsHoldingIcons());
        QVERIFY(pStyle->standardIcon(QStyle::SP_TitleBarCloseButton).isNull());
        QVERIFY(!pStyle->standardIcon(QStyle::SP_DialogOkButton).isNull());

        std::unique_ptr<QMainWindow> pEarly = MakeWindow();
        pEarly->show();
        QVERIFY(QTest::qWaitForWindowExposed(pEarly.get()));
        QCOMPARE(DockButtons(*pEarly).size(), 2);
        for (QAbstractButton* pButton : DockButtons(*pEarly))
            QVERIFY(pButton->icon().isNull());
        for (QToolButton* pButton : ExtensionButtons(*pEarly))
        {
            QVERIFY(pButton != nullptr);
            QVERIFY(pButton->icon().isNull());
        }

        pStyle->ShowIcons();
        QVERIFY(!pStyle->IsHoldingIcons());
        QVERIFY(!pStyle->standardIcon(QStyle::SP_TitleBarCloseButton).isNull());
        for (QAbstractButton* pButton : DockButtons(*pEarly))
            QVERIFY(!pButton->icon().isNull());
        for (QToolButton* pButton : ExtensionButtons(*pEarly))
            QVERIFY(!pButton->icon().isNull());

        // A window made with every icon at hand: the same places for every part.
        std::unique_ptr<QMainWindow> pLate = MakeWindow();
        pLate->show();
        QVERIFY(QTest::qWaitForWindowExposed(pLate.get()));
        QApplication::processEvents();
        const QList<QAbstractButton*> early = DockButtons(*pEarly);
        const QList<QAbstractButton*> late = DockButtons(*pLate);
        QCOMPARE(early.size(), late.size());
        for (int i = 0; i < early.size(); ++i)
            QCOMPARE(early[i]->geometry(), late[i]->geometry());
        QCOMPARE(pEarly->findChild<QDockWidget*>()->widget()->geometry(),
                 pLate->findChild<QDockWidget*>()->widget()->geometry());
    }
};

QTEST_MAIN(TestStartUpStyle)
#include "test_start_up_style.moc"
