// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"
#include "res/string_table.h"

#include <QSvgRenderer>
#include <QTest>

using namespace tavrel::res;

class TestShellResources : public QObject
{
    Q_OBJECT
private slots:
    void promptAndTip_data();
    void promptAndTip();
    void stringIdsAreUniqueAndAscending();
    void docTemplateFields_data();
    void docTemplateFields();
    void mainToolBar();
    void picturesRender();
    void versionIsTheProjectVersion();
};

void TestShellResources::promptAndTip_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("tip");
    QTest::newRow("open") << ID_FILE_OPEN << "Open an existing document"
                          << "Open";
    QTest::newRow("save as") << ID_FILE_SAVE_AS << "Save the active document with a new name"
                             << "Save As";
    QTest::newRow("about") << ID_APP_ABOUT
                           << "Display program information, version number and copyright"
                           << "About";
    QTest::newRow("toolbar toggle") << AFX_IDW_TOOLBAR << "Show or hide the toolbar"
                                    << "Toggle ToolBar";
    QTest::newRow("recent file 1") << kRecentFileFirst << "Open this document"
                                   << "";
    QTest::newRow("recent file 16") << kRecentFileLast << "Open this document"
                                    << "";
    QTest::newRow("help index, no line feed") << ID_HELP_INDEX << "Help index"
                                              << "";
    QTest::newRow("help finder has no text") << ID_HELP_FINDER << ""
                                             << "";
    QTest::newRow("context help has no text") << ID_CONTEXT_HELP << ""
                                              << "";
    QTest::newRow("exit") << ID_APP_EXIT << "Quit the application; prompts to save documents"
                          << "Exit";
}

void TestShellResources::promptAndTip()
{
    QFETCH(int, command);
    QFETCH(QString, prompt);
    QFETCH(QString, tip);
    const PromptAndTip split = CommandPromptAndTip(command);
    QCOMPARE(split.strPrompt, prompt);
    QCOMPARE(split.strTip, tip);
}

void TestShellResources::stringIdsAreUniqueAndAscending()
{
    for (int i = 1; i < kStringTableSize; ++i)
        QVERIFY2(kStringTable[i - 1].nId < kStringTable[i].nId,
                 qPrintable(QString::number(kStringTable[i].nId, 16)));
    bool bFound = true;
    QCOMPARE(LoadShellString(0xE10F, &bFound), QString());
    QVERIFY(!bFound);
    QCOMPARE(LoadShellString(kIdleMessageString, &bFound), QStringLiteral("Press F1 for Help"));
    QVERIFY(bFound);
}

void TestShellResources::docTemplateFields_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("window title") << 0 << "Tavrel";
    QTest::newRow("document name") << 1 << "";
    QTest::newRow("new-document type") << 2 << "Tavrel";
    QTest::newRow("filter name") << 3 << "Korg Arrangements";
    QTest::newRow("filter extension") << 4 << ".arr";
    QTest::newRow("file-type id") << 5 << "Tavrel.Document";
    QTest::newRow("file-type name") << 6 << "KORG i-Arrangement";
    QTest::newRow("beyond the string") << 7 << "";
}

void TestShellResources::docTemplateFields()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QCOMPARE(DocTemplateField(field), text);
}

void TestShellResources::mainToolBar()
{
    const ToolBarResource* pToolBar = FindToolBarResource(kMainFrameResource);
    QVERIFY(pToolBar);
    QCOMPARE(pToolBar->nButtonWidth, 16);
    QCOMPARE(pToolBar->nButtonHeight, 15);
    QCOMPARE(pToolBar->nButtonCount, 4);
    const int anCommands[] = {ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_SEPARATOR, ID_APP_ABOUT};
    for (int i = 0; i < 4; ++i)
    {
        QCOMPARE(pToolBar->pButtons[i].nCommand, anCommands[i]);
        QCOMPARE(pToolBar->pButtons[i].pszImage == nullptr, anCommands[i] == ID_SEPARATOR);
    }
    QVERIFY(!FindToolBarResource(kDocumentIconResource));
}

void TestShellResources::picturesRender()
{
    const ToolBarResource* pToolBar = FindToolBarResource(kMainFrameResource);
    QStringList pictures = {QLatin1String(kApplicationIcon), QLatin1String(kDocumentIcon)};
    for (int i = 0; i < pToolBar->nButtonCount; ++i)
        if (pToolBar->pButtons[i].pszImage)
            pictures << QLatin1String(pToolBar->pButtons[i].pszImage);
    for (const QString& strPicture : pictures)
    {
        QSvgRenderer renderer(strPicture);
        QVERIFY2(renderer.isValid(), qPrintable(strPicture));
    }
}

void TestShellResources::versionIsTheProjectVersion()
{
    const int* anVersion = kVersionInfo.anFileVersion;
    const QString strDotted = QStringLiteral("%1.%2.%3.%4")
                                  .arg(anVersion[0])
                                  .arg(anVersion[1])
                                  .arg(anVersion[2])
                                  .arg(anVersion[3]);
    QCOMPARE(strDotted, QStringLiteral(TAVREL_VERSION));
    QCOMPARE(QString::fromLatin1(kVersionInfo.pszFileVersion),
             QString(strDotted).replace(QLatin1Char('.'), QLatin1String(", ")));
    QCOMPARE(QString::fromLatin1(kVersionInfo.pszProductVersion),
             QString::fromLatin1(kVersionInfo.pszFileVersion));
}

QTEST_MAIN(TestShellResources)
#include "test_shell_resources.moc"
