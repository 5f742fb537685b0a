// SPDX-License-Identifier: GPL-3.0-or-later
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <optional>
#include <string>

#include "app/editor/arrangement_dlg.h"
#include "app/editor/drum_settings_dlg.h"
#include "app/editor/tavrel_doc.h"
#include "app/editor/tavrel_view.h"
#include "model/arrangement_file.h"
#include "res/dialog_templates.h"
#include "tests/app/app_test_support.h"
#include "tests/support/bank_builder.h"

using tavrel::res::kIdCancel;
using tavrel::res::kIdOk;
using tavrel::test::BankBuilder;
using tavrel::test::Bytes;
using tavrel::test::MessageCapture;
using tavrel::test::OnNextModal;
using tavrel::test::ReadFile;
using tavrel::test::TempDir;

namespace
{

// Where a layout keeps what the dialogs edit, within a record.
struct FieldMap
{
    int nRecordSize;
    int nNameWidth;
    int nDrumMapsAt; // four bytes, variation 1 first; then kick, then snare
};

FieldMap FieldsOf(int nLayout)
{
    const tavrel::test::oracle::RecordMap& map = tavrel::test::oracle::RecordMapOf(nLayout);
    return FieldMap{map.nSize, map.nNameWidth, map.nDrumMapsAt};
}

constexpr int kEditedRecord = 2;
// Stored drum bytes of the edited record: maps of VAR1 to VAR4 (VAR2 beyond the list), kick,
// snare.
const QList<int> kStoredDrum{0, 199, 2, 3, 0, 2};

// Four records; the edited one has every byte that no dialog edits set, so that the round trip
// shows each of them kept.
BankBuilder EditBank(int nLayout)
{
    const FieldMap fields = FieldsOf(nLayout);
    Bytes record(static_cast<std::size_t>(fields.nRecordSize));
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<unsigned char>(0x40 + i % 0x3F);
    const std::string strName = "Chorus";
    std::fill(record.begin(), record.begin() + fields.nNameWidth, 0);
    std::copy(strName.begin(), strName.end(), record.begin());
    for (int i = 0; i < kStoredDrum.size(); ++i)
        record[static_cast<std::size_t>(fields.nDrumMapsAt + i)] =
            static_cast<unsigned char>(kStoredDrum[i]);
    BankBuilder builder(nLayout);
    builder.AddRecord("Intro").AddRecord("Verse").AddRecordBytes(record).AddRecord("End");
    return builder;
}

QPoint CentreOfCell(int nIndex)
{
    return QPoint(100 * (nIndex % 8) + 51, 30 * (nIndex / 8) + 16);
}

void Type(QWidget* pWidget, const QString& strText)
{
    for (const QChar character : strText)
        QTest::sendKeyEvent(QTest::Click, pWidget, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
}

void Press(QWidget* pDialog, int nButtonId)
{
    auto* pDialogWidget = qobject_cast<TemplateDialog*>(pDialog);
    QVERIFY(pDialogWidget != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(pDialogWidget));
    QWidget* pButton = pDialogWidget->Control(nButtonId);
    QVERIFY(pButton != nullptr);
    QTest::mouseClick(pButton, Qt::LeftButton);
}

// One click on a cell and what the user does in the dialogs it opens.
struct Edit
{
    QString strTyped;       // null: the name is left alone
    QList<int> drumChoices; // list positions for VAR1-4, kick, snare (-1: untouched); empty: no
                            // drum dialog
    int nDrumButton = kIdOk;
    int nPropertiesButton = kIdOk;
};

struct EditSeen
{
    bool bPropertiesShown = false;
    QString strNameShown;
    QList<int> drumShown; // list positions as the drum dialog showed them
};

EditSeen RunEdit(CTavrelView& view, int nCell, const Edit& edit)
{
    EditSeen seen;
    OnNextModal<CArrangementDlg>([&](CArrangementDlg* pDialog) {
        seen.bPropertiesShown = true;
        auto* pEdit = qobject_cast<QLineEdit*>(pDialog->Control(tavrel::res::kNameEdit));
        seen.strNameShown = pEdit->text();
        if (!edit.strTyped.isNull())
        {
            pEdit->selectAll();
            Type(pEdit, edit.strTyped);
        }
        if (!edit.drumChoices.isEmpty())
        {
            OnNextModal<CDrumSettingsDlg>([&](CDrumSettingsDlg* pDrum) {
                const int aIds[] = {1001,
                                    1002,
                                    1003,
                                    1004,
                                    tavrel::res::kKickDesignationList,
                                    tavrel::res::kSnareDesignationList};
                for (int i = 0; i < 6; ++i)
                {
                    auto* pList = qobject_cast<QComboBox*>(pDrum->Control(aIds[i]));
                    seen.drumShown << pList->currentIndex();
                    if (edit.drumChoices[i] >= 0)
                        pList->setCurrentIndex(edit.drumChoices[i]);
                }
                Press(pDrum, edit.nDrumButton);
            });
            Press(pDialog, tavrel::res::kDrumParametersButton);
        }
        Press(pDialog, edit.nPropertiesButton);
    });
    QTest::mouseClick(&view, Qt::LeftButton, {}, CentreOfCell(nCell));
    return seen;
}

// A shown view on a document that has the bank open.
struct EditorFixture
{
    explicit EditorFixture(const BankBuilder& builder) : strPath(builder.WriteTo(dir, "bank.arr"))
    {
        doc.OpenDocumentFile(strPath.c_str());
        view.resize(800, 240);
        view.show();
    }
    TempDir dir;
    std::string strPath;
    CTavrelDoc doc;
    CTavrelView view{&doc};
};

// List positions that the drum dialog shows for stored drum bytes.
QList<int> ShownPositions(const QList<int>& stored)
{
    QList<int> shown;
    for (int i = 0; i < stored.size(); ++i)
        shown << (stored[i] < (i < 4 ? 8 : 4) ? stored[i] : -1);
    return shown;
}

} // namespace

class TestEditFlow : public QObject
{
    Q_OBJECT

private slots:
    void editStoresOnlyConfirmedFields_data();
    void editStoresOnlyConfirmedFields();
    void failedStoreIsReported();
    void clickWithoutRecordDoesNothing_data();
    void clickWithoutRecordDoesNothing();
};

void TestEditFlow::editStoresOnlyConfirmedFields_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("drumChoices");
    QTest::addColumn<int>("drumButton");
    QTest::addColumn<int>("propertiesButton");
    QTest::addColumn<QByteArray>("storedName"); // null: name field unchanged
    QTest::addColumn<QList<int>>("storedDrum"); // empty: drum bytes unchanged
    QTest::addColumn<QString>("note");          // the status bar's note; empty: none

    const QList<int> kUntouched{-1, -1, -1, -1, -1, -1};
    for (const int nLayout : {164, 131})
    {
        const QByteArray layout = QByteArray::number(nLayout) + ": ";
        QTest::newRow(layout + "rename, OK")
            << nLayout << QStringLiteral("Zo\u00EB\u20AC Swing") << QList<int>{} << kIdOk << kIdOk
            << QByteArray("Zo\xEB Swing") << QList<int>{}
            << QStringLiteral("\u201C\u20AC\u201D cannot be part of an arrangement name: the bank "
                              "stores only Latin-1 characters.");
        QTest::newRow(layout + "name longer than the field")
            << nLayout << QStringLiteral("A name longer than any field") << QList<int>{} << kIdOk
            << kIdOk
            << QByteArray("A name longer than any field").left(FieldsOf(nLayout).nNameWidth)
            << QList<int>{}
            << QStringLiteral("The name was cut to the %1 characters an arrangement name holds: "
                              "\u201C%2\u201D.")
                   .arg(FieldsOf(nLayout).nNameWidth)
                   .arg(QStringLiteral("A name longer than any field")
                            .left(FieldsOf(nLayout).nNameWidth));
        // VAR3 becomes "Map 8 (crash)" and the kick "C (...)"; VAR2, shown without a selection,
        // keeps its stored value; the rest is written back as it was.
        QTest::newRow(layout + "drum settings, OK, OK")
            << nLayout << QString() << QList<int>{-1, -1, 7, -1, 2, -1} << kIdOk << kIdOk
            << QByteArray() << QList<int>{0, 199, 7, 3, 2, 2} << QString();
        QTest::newRow(layout + "drum settings OK, properties Cancel")
            << nLayout << QStringLiteral("Lost") << QList<int>{1, 1, 1, 1, 1, 1} << kIdOk
            << kIdCancel << QByteArray() << QList<int>{} << QString();
        QTest::newRow(layout + "drum settings Cancel, properties OK")
            << nLayout << QString() << QList<int>{1, 1, 1, 1, 1, 1} << kIdCancel << kIdOk
            << QByteArray() << QList<int>{} << QString();
        QTest::newRow(layout + "properties Cancel")
            << nLayout << QStringLiteral("Lost") << kUntouched << kIdOk << kIdCancel << QByteArray()
            << QList<int>{} << QString();
    }
}

void TestEditFlow::editStoresOnlyConfirmedFields()
{
    QFETCH(int, layout);
    QFETCH(QString, typed);
    QFETCH(QList<int>, drumChoices);
    QFETCH(int, drumButton);
    QFETCH(int, propertiesButton);
    QFETCH(QByteArray, storedName);
    QFETCH(QList<int>, storedDrum);
    QFETCH(QString, note);

    const BankBuilder builder = EditBank(layout);
    const FieldMap fields = FieldsOf(layout);
    MessageCapture messages;
    tavrel::test::NoteCapture notes;
    EditorFixture editor(builder);
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    const Bytes original = ReadFile(editor.strPath);

    const EditSeen seen =
        RunEdit(editor.view, kEditedRecord, {typed, drumChoices, drumButton, propertiesButton});
    QVERIFY(seen.bPropertiesShown);
    QCOMPARE(seen.strNameShown, QStringLiteral("Chorus"));
    if (!drumChoices.isEmpty())
        QCOMPARE(seen.drumShown, ShownPositions(kStoredDrum));

    Bytes expected = original;
    const auto nRecordAt = static_cast<std::size_t>(builder.RecordOffset(kEditedRecord));
    if (!storedName.isNull())
    {
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(nRecordAt), fields.nNameWidth,
                    0);
        std::copy(storedName.begin(), storedName.end(),
                  expected.begin() + static_cast<std::ptrdiff_t>(nRecordAt));
    }
    for (int i = 0; i < storedDrum.size(); ++i)
        expected[nRecordAt + static_cast<std::size_t>(fields.nDrumMapsAt + i)] =
            static_cast<unsigned char>(storedDrum[i]);
    QCOMPARE(ReadFile(editor.strPath), expected);

    // The grid shows the name the file now holds.
    QCOMPARE(QByteArray::fromStdString(editor.doc.m_strNames[kEditedRecord]),
             storedName.isNull() ? QByteArray("Chorus") : storedName);
    QVERIFY(messages.Messages().empty());
    // A name cut or a character refused is told in a note, once.
    QStringList noted;
    for (const std::string& strNote : notes.Notes())
        noted.append(QString::fromLocal8Bit(strNote.c_str()));
    QCOMPARE(noted, note.isEmpty() ? QStringList() : QStringList{note});

    // The next click reads the record afresh from the file.
    const EditSeen again = RunEdit(editor.view, kEditedRecord,
                                   {QString(), {-1, -1, -1, -1, -1, -1}, kIdCancel, kIdCancel});
    QCOMPARE(again.drumShown, ShownPositions(storedDrum.isEmpty() ? kStoredDrum : storedDrum));
}

void TestEditFlow::failedStoreIsReported()
{
    const BankBuilder builder = EditBank(164);
    MessageCapture messages;
    EditorFixture editor(builder);
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    const Bytes original = ReadFile(editor.strPath);
    EditSeen seen;
    {
        // Writing at the edited record's place fails.
        tavrel::test::FileSizeLimit limit(static_cast<rlim_t>(builder.RecordOffset(kEditedRecord)));
        seen = RunEdit(editor.view, kEditedRecord, {QStringLiteral("Never"), {}, kIdOk, kIdOk});
    }
    QVERIFY(seen.bPropertiesShown);
    // The user is told what failed, and what the file holds now.
    QCOMPARE(messages.Messages().size(), std::size_t(1));
    const QString strMessage = QString::fromStdString(messages.Messages().front());
    QVERIFY2(strMessage.startsWith(QLatin1String("Cannot rename Chorus: ")),
             qPrintable(strMessage));
    QVERIFY2(strMessage.contains(QLatin1String("still holds the old record")),
             qPrintable(strMessage));
    QCOMPARE(editor.doc.m_strNames[kEditedRecord], std::string("Chorus"));
    QCOMPARE(ReadFile(editor.strPath), original);
}

void TestEditFlow::clickWithoutRecordDoesNothing_data()
{
    QTest::addColumn<bool>("newDocument");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("highlight");

    // Only the records the file holds have cells: where the third would be, nothing is hit.
    QTest::newRow("record the file lacks") << false << 3 << -1;
    QTest::newRow("after New") << true << 0 << -1;
}

void TestEditFlow::clickWithoutRecordDoesNothing()
{
    QFETCH(bool, newDocument);
    QFETCH(int, cell);
    QFETCH(int, highlight);

    // The header promises four records; the file holds two.
    EditorFixture editor(BankBuilder(164).Count(4).AddRecord("One").AddRecord("Two"));
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    QCOMPARE(editor.doc.m_nNameCount, 2);
    const Bytes original = ReadFile(editor.strPath);
    if (newDocument)
        QCOMPARE(editor.doc.NewDocument(), 1);
    bool bShown = false;
    QPointer<QTimer> guard = OnNextModal<QDialog>([&](QDialog* pDialog) {
        bShown = true;
        pDialog->reject();
    });
    QTest::mouseClick(&editor.view, Qt::LeftButton, {}, CentreOfCell(cell));
    delete guard.data();
    QVERIFY(!bShown);
    QCOMPARE(editor.view.m_nHighlight, highlight);
    QCOMPARE(ReadFile(editor.strPath), original);
}

QTEST_MAIN(TestEditFlow)
#include "test_edit_flow.moc"
