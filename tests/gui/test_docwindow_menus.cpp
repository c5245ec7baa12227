// The project window's menu commands, driven through the program's menu bar with the window in front: which
// items can be chosen, select all, saving, the list exports (compared byte for byte with files kept beside
// this test) and the commands that open or close windows.
#include "core/localizationmodule.h"
#include "core/menu.h"
#include "framework/listbox.h"
#include "profiles/profileditorwindow.h"
#include "projectwindow/canvasbutton.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "tests/support/recordinggraphics.h"
#include "tests/tracking/trackingfixture.h"
#include "tracking/docpalette.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>

namespace {

// The items the window answers or enables.
const char* const kItems[] = {
    "FileClose",          "FileSave",
    "FilePrint",          "FileExporttotable",
    "ExportFuerExcel",    "ExportFuerAppleWorks",
    "ExportAlsTextdatei", "ExportAlsTextdateiinUTF8",
    "ExportAlsHTMLDatei", "EditClear",
    "EditSelectAll",      "EditWiederherstellen",
    "EditDetails",        "EditUpdateSpesen",
    "EditProfilsetzen",   "ToolsProgramme",
};

MenuItem* item(const char* name)
{
    MenuItem* found = Menu::instance()->find(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A save dialog that also keeps the file name it proposes.
class NamingDialogs : public ScriptedDialogs {
public:
    QString saveFile(const QString& title, const QString& defaultName,
                     const QList<FileFilter>& filters) override
    {
        proposed.append(defaultName);
        return ScriptedDialogs::saveFile(title, defaultName, filters);
    }
    QStringList proposed;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DocWindowMenusTest : public TrackingFixture {
protected:
    void SetUp() override
    {
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        LocalizationModule::SetLanguage("de");
        ASSERT_NO_FATAL_FAILURE(TrackingFixture::SetUp());
        // The day after the last entry, so nothing in the kept files can depend on when the test runs.
        seams.clock->set(QDateTime(QDate(2024, 3, 7), QTime(8, 0)));
        auto d = std::make_unique<NamingDialogs>();
        dialogs = d.get();
        Dialogs::install(std::move(d));
        app.pref->geldnachher = QStringLiteral(" €");
        exec("UPDATE Projekt SET Name = 'Küche & Bad <Nord>' WHERE ROWID = " + project);
        addEntries();
    }
    void TearDown() override
    {
        TrackingFixture::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LocalizationModule::SetLanguage(QString());
        QLocale::setDefault(savedLocale);
    }

    void addZeit(const QString& app, const QString& moment, qint64 seconds, qint64 lohn, qint64 spesen,
                 const QString& document, int deleted = 0)
    {
        exec(QStringLiteral(
                 "INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, Stundenlohn, "
                 "Profil, ProfilID, Document, UserName, Deleted, Ignore, Pause, SortDate) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?)"),
             {project.toLongLong(), app, moment, moment, seconds * 60, lohn, spesen, spesen ? 0 : 6000,
              spesen ? QString() : QStringLiteral("Basisprofil"), spesen ? 0 : 1, document,
              spesen ? QVariant() : QVariant(QStringLiteral("anna")), deleted,
              Booking::sortDateOf(2024, 3, moment.mid(8, 2).toInt())});
    }
    // Shown newest first: the expense, the deleted Browser entry, the Browser entry, the two Texteditor
    // entries. Summed: the expense, the Browser entry alone, the two Texteditor entries in one row.
    void addEntries()
    {
        addZeit("Texteditor", "2024-03-05 09:00:00", 600, 1000, 0, "Brief an Müller <Entwurf>");
        addZeit("Texteditor", "2024-03-05 09:10:00", 300, 500, 0, "Angebot\tNr. 5");
        addZeit("Browser", "2024-03-05 09:20:00", 120, 200, 0, "Suche \"Fliesen\" & Preise");
        addZeit("Browser", "2024-03-05 09:30:00", 60, 100, 0, "Gelöschte Seite", 1);
        addZeit("Fahrtkosten Köln", "2024-03-06 12:00:00", 0, 0, 2550, QString());
    }

    // The project window in front, showing the project in the chosen view.
    DocWindow* frontWindow(bool summed)
    {
        DocWindow* w = Implicit<DocWindow>();
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        w->UpdateWindowTitle();
        show(w, summed);
        return w;
    }
    void show(DocWindow* w, bool summed)
    {
        QSignalSpy spy(w, &DocWindow::listRefreshed);
        w->CheckSumme()->setChecked(summed);
        w->UpdateList();
        ASSERT_TRUE(spy.wait(2000));
    }
    void selectShown(DocWindow* w, const std::vector<int>& shownRows)
    {
        std::vector<int> rows;
        for (int shown : shownRows)
            rows.push_back(w->Liste()->sourceRowAt(shown));
        w->Liste()->setSelectedRows(rows);
    }
    std::set<std::string> enabledItems()
    {
        Menu::instance()->enableMenuItems();
        std::set<std::string> names;
        for (const char* name : kItems)
            if (item(name)->isEnabled())
                names.insert(name);
        return names;
    }
    bool choose(const char* name) { return Menu::instance()->choose(item(name)); }

    // Chooses an export item with the save dialog answering a file in a fresh folder; the file's bytes.
    QByteArray exported(const char* itemName, const QString& fileName)
    {
        const QString path = out.filePath(fileName);
        dialogs->paths.push_back(path);
        EXPECT_TRUE(choose(itemName)) << itemName;
        return readAll(path);
    }
    // The bytes must equal the kept file. On a difference the file written is kept in the build folder for
    // a look with a hex viewer.
    void expectFile(const QByteArray& actual, const QString& expectedName)
    {
        const QString expectedPath =
            QStringLiteral(KALUPTER_SOURCE_DIR "/tests/gui/data/docwindow_menus/") + expectedName;
        const QByteArray expected = readAll(expectedPath);
        EXPECT_FALSE(expected.isEmpty()) << expectedPath.toStdString();
        if (actual == expected && !expected.isEmpty())
            return;
        QDir().mkpath(QStringLiteral("docwindow_menus-actual"));
        QFile keep(QStringLiteral("docwindow_menus-actual/") + expectedName);
        if (keep.open(QIODevice::WriteOnly))
            keep.write(actual);
        ADD_FAILURE() << expectedName.toStdString()
                      << " differs; written: " << QFileInfo(keep).absoluteFilePath().toStdString();
    }

    QLocale savedLocale;
    NamingDialogs* dialogs = nullptr;
    QTemporaryDir out;
};

using Names = std::set<std::string>;
const Names kAlways = {"FileClose", "EditSelectAll"};
const Names kWithProject = {"FileClose",
                            "EditSelectAll",
                            "FileSave",
                            "FilePrint",
                            "EditUpdateSpesen",
                            "ToolsProgramme",
                            "FileExporttotable",
                            "ExportFuerExcel",
                            "ExportFuerAppleWorks",
                            "ExportAlsTextdatei",
                            "ExportAlsTextdateiinUTF8",
                            "ExportAlsHTMLDatei"};

Names operator+(Names a, const Names& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

} // namespace

TEST_F(DocWindowMenusTest, EnablingFollowsTheProjectTheViewAndTheFirstShownSelectedRow)
{
    struct Case {
        const char* what;
        bool project;
        bool summed;
        std::vector<int> shown; // selected rows, as shown
        Names enabled;
    };
    const Case cases[] = {
        {"no project, nothing selected", false, false, {}, kAlways},
        {"no project: the row still decides", false, false, {2}, kAlways + Names{"EditDetails", "EditClear"}},
        {"no project, summed single row", false, true, {1}, kAlways + Names{"EditDetails", "EditClear"}},
        {"normal view, nothing selected", true, false, {}, kWithProject},
        {"a deleted row",
         true,
         false,
         {1},
         kWithProject + Names{"EditProfilsetzen", "EditDetails", "EditWiederherstellen"}},
        {"a row not deleted",
         true,
         false,
         {2},
         kWithProject + Names{"EditProfilsetzen", "EditDetails", "EditClear"}},
        // Source rows run oldest first, so the lowest source row here is the one shown second.
        {"several rows: the one shown first decides",
         true,
         false,
         {2, 1, 3},
         kWithProject + Names{"EditProfilsetzen", "EditDetails", "EditWiederherstellen"}},
        {"several rows, the first shown not deleted",
         true,
         false,
         {1, 0},
         kWithProject + Names{"EditProfilsetzen", "EditDetails", "EditClear"}},
        {"an expense",
         true,
         false,
         {0},
         kWithProject + Names{"EditProfilsetzen", "EditDetails", "EditClear"}},
        {"summed view, nothing selected", true, true, {}, kWithProject},
        {"summed row of several entries", true, true, {2}, kWithProject},
        {"summed row of one entry", true, true, {1}, kWithProject + Names{"EditDetails", "EditClear"}},
        {"summed expense", true, true, {0}, kWithProject + Names{"EditDetails", "EditClear"}},
    };
    DocWindow* w = frontWindow(false);
    ASSERT_EQ(w->Liste()->rowCount(), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DBUtil::CurrentProjectID = project;
        show(w, c.summed);
        ASSERT_EQ(w->Liste()->rowCount(), c.summed ? 3 : 5);
        selectShown(w, c.shown);
        // Without a project the rows stay shown until the next refresh, which never comes here.
        if (!c.project)
            DBUtil::CurrentProjectID.clear();
        EXPECT_EQ(enabledItems(), c.enabled);
    }

    // What is off cannot be chosen: no save dialog opens.
    DBUtil::CurrentProjectID.clear();
    w->Liste()->setSelectedRows({});
    EXPECT_FALSE(choose("ExportFuerExcel"));
    EXPECT_FALSE(choose("EditProfilsetzen"));
    EXPECT_TRUE(dialogs->chooserTitles.isEmpty());
}

TEST_F(DocWindowMenusTest, OnlyTheWindowsOwnItemsReachIt)
{
    DocWindow* w = frontWindow(false);
    for (const char* name : {"FileOpen", "FileNewproject", "EditCopy", "FileQuit", "ProfilProfile", ""})
        EXPECT_FALSE(w->menuAction(QString::fromLatin1(name))) << name;
    // Handled even when nothing comes of it: an export whose dialog is cancelled writes nothing.
    EXPECT_TRUE(w->menuAction(QStringLiteral("ExportAlsTextdatei")));
    EXPECT_EQ(dialogs->chooserTitles.size(), 1);
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

TEST_F(DocWindowMenusTest, SelectAllMarksEveryRowAndKeepsTheCurrentOne)
{
    DocWindow* w = frontWindow(false);
    selectShown(w, {3});
    const int current = w->Liste()->currentSourceRow();
    QSignalSpy changed(w->Liste(), &ListBox::rowSelectionChanged);
    EXPECT_TRUE(choose("EditSelectAll"));
    EXPECT_EQ(w->Liste()->selectedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(w->Liste()->currentSourceRow(), current);
    EXPECT_GE(changed.count(), 1);
    // The delete button follows, as after any selection: the top row (the expense) may be deleted.
    EXPECT_TRUE(w->delbutton()->isEnabled());

    // With no current row the top row becomes current.
    w->Liste()->clearSelection();
    w->Liste()->setCurrentIndex({});
    EXPECT_TRUE(choose("EditSelectAll"));
    EXPECT_EQ(w->Liste()->selectedRows().size(), 5u);
    EXPECT_EQ(w->Liste()->currentSourceRow(), w->Liste()->sourceRowAt(0));

    // An empty list: nothing to select, still handled.
    exec("DELETE FROM Zeit");
    show(w, false);
    ASSERT_EQ(w->Liste()->rowCount(), 0);
    EXPECT_TRUE(choose("EditSelectAll"));
    EXPECT_TRUE(w->Liste()->selectedRows().empty());
}

TEST_F(DocWindowMenusTest, SaveBooksTheRunningSliceOnlyWhileThePaletteIsOpen)
{
    DocWindow* w = frontWindow(false);
    const int before = int(rows().size());

    // Closed palette: Cmd+S can be chosen, books nothing, opens no palette and tells nothing.
    EXPECT_EQ(enabledItems().count("FileSave"), 1u);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Find<DocPalette>(), nullptr);
    EXPECT_EQ(int(rows().size()), before);
    EXPECT_TRUE(dialogs->messages.isEmpty());

    // Open palette with a slice running for 65 seconds: Cmd+S books it now and a new slice starts.
    DocPalette* palette = Implicit<DocPalette>();
    palette->update(false);
    ASSERT_TRUE(palette->booking().openSlice().has_value());
    advance(65);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    const QList<BookedRow> booked = rows();
    ASSERT_EQ(int(booked.size()), before + 1);
    EXPECT_EQ(booked.last().text("AppName"), QStringLiteral("Texteditor"));
    EXPECT_EQ(booked.last().num("Dauer"), 65 * 60);
    EXPECT_EQ(booked.last().text("ProjektID"), project);
    EXPECT_FALSE(palette->booking().openSlice().has_value());
}

TEST_F(DocWindowMenusTest, ExportsOfTheNormalViewWriteTheTenColumnsAsShown)
{
    // A column the preferences narrow to nothing is still written.
    app.pref->startzeit = false;
    DocWindow* w = frontWindow(false);
    w->updatelayout();
    ASSERT_EQ(w->Liste()->columnWidths().value(EntryColumn::Startzeit), 0);
    const QString title = w->windowTitle();
    ASSERT_EQ(title, QStringLiteral("Küche & Bad <Nord> (Basisprofil)"));

    // Excel, AppleWorks and plain text write the same MacRoman bytes; they differ in their file type.
    struct TextExport {
        const char* item;
        const char* fileType;
        const char* extension;
        const char* expected;
        const char* filter; // the save dialog's name of the kind of file
    };
    const TextExport exports[] = {
        {"ExportFuerExcel", "text/tab-separated-values", ".xls", "normal-macroman.txt", "Tabellen (Tabulatoren)"},
        {"ExportFuerAppleWorks", "text/appleworks", ".txt", "normal-macroman.txt", "Textdateien"},
        {"ExportAlsTextdatei", "text/plain", ".txt", "normal-macroman.txt", "Textdateien"},
        {"ExportAlsTextdateiinUTF8", "text/plain", ".txt", "normal-utf8.txt", "Textdateien"},
    };
    for (const TextExport& e : exports) {
        SCOPED_TRACE(e.item);
        const QByteArray bytes = exported(e.item, QString::fromLatin1(e.item) + e.extension);
        expectFile(bytes, QString::fromLatin1(e.expected));
        EXPECT_EQ(dialogs->proposed.last(), title + QString::fromLatin1(e.extension));
        ASSERT_FALSE(dialogs->chooserFilters.last().isEmpty());
        EXPECT_EQ(dialogs->chooserFilters.last().front().name, QString::fromUtf8(e.filter));
        EXPECT_FALSE(bytes.contains('\n'));
    }
    EXPECT_TRUE(exported("ExportAlsTextdateiinUTF8", "check.txt").startsWith("\xEF\xBB\xBF"));

    expectFile(exported("ExportAlsHTMLDatei", "liste.html"), QStringLiteral("normal.html"));
    EXPECT_EQ(dialogs->proposed.last(), title + QStringLiteral(".html"));
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(DocWindowMenusTest, ExportsOfTheSummedViewAndOfAnEmptyList)
{
    DocWindow* w = frontWindow(true);
    ASSERT_EQ(w->Liste()->rowCount(), 3);
    expectFile(exported("ExportAlsTextdateiinUTF8", "summed.txt"), QStringLiteral("summed-utf8.txt"));
    // The footer holds the window's sum labels under the time and the amount column.
    ASSERT_EQ(w->summeZeit()->text(), QStringLiteral("00:17:00"));
    ASSERT_EQ(w->SummeGeld()->text(), QStringLiteral("42,50 €"));
    expectFile(exported("ExportAlsHTMLDatei", "summed.html"), QStringLiteral("summed.html"));

    exec("DELETE FROM Zeit");
    show(w, true);
    ASSERT_EQ(w->Liste()->rowCount(), 0);
    expectFile(exported("ExportFuerExcel", "leer.xls"), QStringLiteral("empty-macroman.txt"));
    expectFile(exported("ExportAlsHTMLDatei", "leer.html"), QStringLiteral("empty.html"));
}

TEST_F(DocWindowMenusTest, ProgramListAndClose)
{
    DocWindow* w = frontWindow(false);
    // With a profile the project's application list opens, not the list of profiles.
    EXPECT_TRUE(choose("ToolsProgramme"));
    EXPECT_EQ(Find<ProfilEditorWindow>(), nullptr);

    // Without one the list of profiles stands in.
    exec("UPDATE Projekt SET ProfilID = 0 WHERE ROWID = " + project);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(choose("ToolsProgramme"));
    ASSERT_NE(Find<ProfilEditorWindow>(), nullptr);
    delete Find<ProfilEditorWindow>();

    // Cmd+W closes the window and ends the project.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Find<DocWindow>(), nullptr);
    EXPECT_TRUE(DBUtil::CurrentProjectID.isEmpty());
}

// An entry imported without a time keeps its day: the window, the exports and the printed report show the
// date from Date, with the start and end left empty.
TEST_F(DocWindowMenusTest, AnEntryWithoutATimeShowsItsDayInTheListTheExportsAndThePrint)
{
    exec("UPDATE Zeit SET Time = NULL WHERE AppName = 'Fahrtkosten Köln'");
    DocWindow* w = frontWindow(false);
    ListBox* list = w->Liste();
    int row = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->cellText(r, EntryColumn::Programm) == QStringLiteral("Fahrtkosten Köln"))
            row = r;
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->cellText(row, EntryColumn::Datum), QStringLiteral("06.03.24"));
    EXPECT_EQ(list->cellText(row, EntryColumn::Startzeit), QString());
    EXPECT_EQ(list->cellText(row, EntryColumn::Endzeit), QString());
    // Ordered by its day, it stays the newest row.
    EXPECT_EQ(row, 0);

    const QString line = QStringLiteral("Fahrtkosten Köln\t06.03.24\t\t\t");
    EXPECT_TRUE(QString::fromUtf8(exported("ExportAlsTextdateiinUTF8", "ohne-zeit.txt")).contains(line));
    EXPECT_TRUE(QString::fromUtf8(exported("ExportAlsHTMLDatei", "ohne-zeit.html"))
                    .contains(QStringLiteral("06.03.24")));

    auto record = std::make_shared<GraphicsRecord>();
    dialogs->printers.push_back([record] { return std::make_unique<RecordingGraphics>(523, 770, record); });
    ASSERT_TRUE(choose("FilePrint"));
    // The row's amount is its first text; its date stands on the same baseline.
    const GraphicsCall* amount = record->text(QStringLiteral("25,50 €"));
    ASSERT_NE(amount, nullptr);
    QStringList onLine;
    for (const GraphicsCall& c : record->texts(amount->page))
        if (c.y == amount->y)
            onLine << c.text;
    EXPECT_TRUE(onLine.contains(QStringLiteral("06.03.24"))) << qPrintable(onLine.join('|'));
}
