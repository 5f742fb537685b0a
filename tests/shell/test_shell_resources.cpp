// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/shell_strings.h"
#include "res/shell_resource_ids.h"
#include "res/shell_resources.h"
#include "res/string_table.h"

#include <QSvgRenderer>
#include <QTest>

using namespace tavrel::res;

// Looks up the shell's strings, toolbar pictures, document template fields and version numbers and
// compares them with literal values. Two tests are driven by rows: Qt Test runs the slot once for
// each row that its _data twin adds, and QFETCH reads the columns by name. The string ids and the
// pictures are checked by walking the tables, so an entry added there is covered without a change
// here.
class TestShellResources : public QObject
{
    Q_OBJECT
private slots:
    void promptAndTip_data();
    void promptAndTip();
    void stringIdsAreUniqueAndAscending();
    void docTemplateFields_data();
    void docTemplateFields();
    void picturesRender();
    void versionIsTheProjectVersion();
};

// How a command's string splits into its status bar prompt and its tip, for the strings the
// frame's own tests (tests/shell/test_frame_parts.cpp: statusPrompts, toolBar) do not show:
// the menu-only toggle, the first and last recent files, a string without a tip.
void TestShellResources::promptAndTip_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("tip");
    QTest::newRow("toolbar toggle") << AFX_IDW_TOOLBAR << "Show or hide the toolbar"
                                    << "Toggle ToolBar";
    QTest::newRow("recent file 1") << kRecentFileFirst << "Open this document"
                                   << "";
    QTest::newRow("recent file 16") << kRecentFileLast << "Open this document"
                                    << "";
    QTest::newRow("help index, no line feed") << ID_HELP_INDEX << "Help index"
                                              << "";
}

void TestShellResources::promptAndTip()
{
    QFETCH(int, command);
    QFETCH(QString, prompt);
    QFETCH(QString, tip);
    const PromptAndTip split = CommandPromptAndTip(command);
    // An empty tip in a row also matches a null string, because QString compares null and empty as
    // equal.
    QCOMPARE(split.strPrompt, prompt);
    QCOMPARE(split.strTip, tip);
}

void TestShellResources::stringIdsAreUniqueAndAscending()
{
    // A strict comparison of neighbours proves both halves of the test's name: ids 5, 5 fail and
    // so do 6, 5. The loop starts at 1 so that entry i - 1 exists. The message gives the failing
    // id in hexadecimal.
    for (int i = 1; i < kStringTableSize; ++i)
        QVERIFY2(kStringTable[i - 1].nId < kStringTable[i].nId,
                 qPrintable(QString::number(kStringTable[i].nId, 16)));
    // The flag starts as true, so finding it false shows that the lookup wrote it. The second
    // lookup starts from that false and must turn it to true. The id 0xE10F has to stay out of the
    // table for this to hold.
    bool bFound = true;
    QCOMPARE(LoadShellString(0xE10F, &bFound), QString());
    QVERIFY(!bFound);
    QCOMPARE(LoadShellString(kIdleMessageString, &bFound), QStringLiteral("Press F1 for Help"));
    QVERIFY(bFound);
}

// The fields that the window title and the file dialogs' filter do not show (those are
// checked through the real window in tests/shell/test_tavrel_app.cpp).
void TestShellResources::docTemplateFields_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("document name") << 1 << "";
    QTest::newRow("new-document type") << 2 << "Tavrel";
    QTest::newRow("file-type id") << 5 << "Tavrel.Document";
    QTest::newRow("file-type name") << 6 << "KORG i-Arrangement";
    // Field 1 is there but empty and field 7 lies past the last one; both give an empty text, so
    // the result alone does not tell them apart.
    QTest::newRow("beyond the string") << 7 << "";
}

void TestShellResources::docTemplateFields()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QCOMPARE(DocTemplateField(field), text);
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
        // The constructor loads the picture, and isValid() is false for a missing resource as well
        // as for one that is no readable SVG.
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
