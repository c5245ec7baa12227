// The status item's project menu: the unfinished projects by name, the current one checked, entries made
// once per project, and a program that runs on when the desktop gives no status item.
#include "core/app.h"
#include "core/dbutil.h"
#include "core/globalmenu.h"
#include "core/localizationmodule.h"
#include "recordingstatusbarbackend.h"
#include "testdatabase.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdoubles.h"
#include <QMenu>
#include <gtest/gtest.h>

namespace {

// What the desktop was asked to do with the status item.
struct StatusRecord {
    bool tray = true; // whether the desktop has a tray now
    int created = 0;
    bool highlight = false;
    QImage image;
    QList<QMenu*> attached;
};

class FakeStatusItem : public StatusItem {
public:
    enum class Fail { Never, NoItem, ThrowOnCreate, ThrowOnAttach };
    FakeStatusItem(StatusRecord& record, Fail fail) : record_(record), fail_(fail) {}
    bool CreateMenu(double length) override
    {
        EXPECT_EQ(length, -2);
        if (fail_ == Fail::ThrowOnCreate)
            throw StatusItemError("no status bar");
        if (fail_ == Fail::NoItem || !record_.tray || held_)
            return false;
        held_ = true;
        ++record_.created;
        return true;
    }
    void setHighlightMode(bool on) override { record_.highlight = on; }
    void setImage(const QImage& image) override { record_.image = image; }
    void setMenu(QMenu* menu) override
    {
        if (fail_ == Fail::ThrowOnAttach && menu)
            throw StatusItemError("menu refused");
        record_.attached << menu;
    }

private:
    StatusRecord& record_;
    Fail fail_;
    bool held_ = false;
};

class GlobalMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openTestDatabase(app));
        useStatusItem(FakeStatusItem::Fail::Never);
        // The tray announcements come from here.
        StatusBarBackend::install(bar);
    }
    void TearDown() override
    {
        GlobalMenu::Release();
        StatusBarBackend::install(nullptr);
        StatusItem::setFactory({});
        DBUtil::CurrentProjectID.clear();
        DBUtil::myDatabase.reset();
        app.reset();
        LocalizationModule::SetLanguage(QString());
    }

    void useStatusItem(FakeStatusItem::Fail fail)
    {
        StatusItem::setFactory([this, fail] { return std::make_unique<FakeStatusItem>(record, fail); });
    }

    QString addProject(const QString& name, bool finished = false)
    {
        DBUtil::myDatabase->execute("INSERT INTO Projekt (Name, Abgeschlossen) VALUES (?, ?)",
                                    {name, finished ? 1 : 0});
        return QString::number(DBUtil::myDatabase->lastRowId());
    }

    // The menu as shown: "Title", "*" for the check mark, "(aus)" for a disabled entry.
    static QStringList shown()
    {
        QStringList lines;
        for (QAction* a : GlobalMenu::m->actions())
            lines << a->text() + (a->isChecked() ? " *" : "") + (a->isEnabled() ? "" : " (aus)");
        return lines;
    }

    TestHome home;
    SeamGuard seams;
    StatusRecord record;
    std::shared_ptr<RecordingStatusBarBackend> bar = std::make_shared<RecordingStatusBarBackend>();
    std::unique_ptr<App> app;
};

TEST_F(GlobalMenuTest, CreateMakesTheHighlightedItemWithIconAndAnEmptyMenuOnce)
{
    GlobalMenu::Create();
    ASSERT_NE(GlobalMenu::s, nullptr);
    ASSERT_NE(GlobalMenu::m, nullptr);
    EXPECT_EQ(record.created, 1);
    EXPECT_TRUE(record.highlight);
    EXPECT_EQ(record.image.size(), QSize(16, 16));
    EXPECT_TRUE(record.image.hasAlphaChannel());
    EXPECT_TRUE(GlobalMenu::m->actions().isEmpty());
    EXPECT_TRUE(record.attached.isEmpty()) << "the menu is attached by the first refresh";

    QMenu* menu = GlobalMenu::m.get();
    GlobalMenu::Create();
    EXPECT_EQ(record.created, 1);
    EXPECT_EQ(GlobalMenu::m.get(), menu);
}

TEST_F(GlobalMenuTest, WithoutUnfinishedProjectsTheMenuHoldsOneDisabledKeineProjekte)
{
    GlobalMenu::Create();
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList{"Keine Projekte (aus)"});

    addProject("Fertig", true);
    DBUtil::CurrentProjectID = addProject("Auch fertig", true);
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList{"Keine Projekte (aus)"});
    // Each such refresh makes a new entry; the menu shows only the last.
    EXPECT_EQ(GlobalMenu::keineProjekteItem.size(), 2u);
    EXPECT_EQ(GlobalMenu::m->actions().first(), GlobalMenu::keineProjekteItem.back().get());
    EXPECT_EQ(record.attached, QList<QMenu*>({GlobalMenu::m.get(), GlobalMenu::m.get()}));

    LocalizationModule::SetLanguage("en");
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList{"No Projects (aus)"});
}

TEST_F(GlobalMenuTest, ListsUnfinishedProjectsByNameAndChecksTheCurrentOne)
{
    const QString beta = addProject("Beta");
    const QString alpha = addProject("alpha");
    const QString done = addProject("Gamma", true);
    addProject("Delta");
    DBUtil::CurrentProjectID = alpha;
    GlobalMenu::Create();
    GlobalMenu::Update();
    // The database's own text order: capitals before small letters.
    EXPECT_EQ(shown(), QStringList({"Beta", "Delta", "alpha *"}));

    DBUtil::CurrentProjectID = done;
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Beta", "Delta", "alpha"}));
    DBUtil::CurrentProjectID = beta;
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Beta *", "Delta", "alpha"}));
}

// Another program holds the database (a BEGIN EXCLUSIVE on a connection of its own): a refresh keeps the
// entries shown instead of waiting for the file and leaving the menu empty; the next one after it is free
// brings the menu up to date.
TEST_F(GlobalMenuTest, WhileAnotherProgramHoldsTheDatabaseTheMenuKeepsItsEntries)
{
    const QString alpha = addProject("Alpha");
    const QString beta = addProject("Beta");
    DBUtil::CurrentProjectID = alpha;
    GlobalMenu::Create();
    GlobalMenu::Update();
    ASSERT_EQ(shown(), QStringList({"Alpha *", "Beta"}));

    Database other;
    ASSERT_TRUE(other.connect(DBUtil::myDatabase->path()));
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE")) << other.errorMessage().toStdString();
    DBUtil::CurrentProjectID = beta;
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Alpha *", "Beta"}));

    ASSERT_TRUE(other.execute("COMMIT"));
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Alpha", "Beta *"}));
}

TEST_F(GlobalMenuTest, EntriesAreMadeOncePerProjectAndKeepTheirTitle)
{
    const QString a = addProject("Anton");
    const QString b = addProject("Berta");
    GlobalMenu::Create();
    GlobalMenu::Update();
    const QList<QAction*> first = GlobalMenu::m->actions();
    GlobalMenu::Update();
    EXPECT_EQ(GlobalMenu::m->actions(), first);
    EXPECT_EQ(GlobalMenu::items.size(), 2u);

    // Renamed: the old title stays, the place follows the new name.
    DBUtil::myDatabase->execute("UPDATE Projekt SET Name = 'Zora' WHERE ROWID = ?", {a});
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Berta", "Anton"}));

    // Finished and reopened: the same entry comes back.
    DBUtil::myDatabase->execute("UPDATE Projekt SET Abgeschlossen = 1 WHERE ROWID = ?", {b});
    GlobalMenu::Update();
    EXPECT_EQ(shown(), QStringList({"Anton"}));
    DBUtil::myDatabase->execute("UPDATE Projekt SET Abgeschlossen = 0 WHERE ROWID = ?", {b});
    GlobalMenu::Update();
    EXPECT_EQ(GlobalMenu::m->actions().first(), first.last());
    EXPECT_EQ(GlobalMenu::items.size(), 2u);
    EXPECT_EQ(GlobalMenu::items[1]->RowID, b);
}

// Names show as one plain line: no mnemonic, no line break, and a name too long for the screen shortened.
TEST_F(GlobalMenuTest, EveryNameShowsAsOnePlainLine)
{
    const QString longName = QString(300, QChar(u'x')) + QStringLiteral("\U0001F600");
    const QList<std::pair<QString, QString>> cases = {
        {"A & B", "A & B"},
        {"Tab\there", "Tab here"},
        {"Zeile\nzwei\r\ndrei", "Zeile zwei  drei"},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD Projekt"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD Projekt")},
        {QStringLiteral("Kaffee \u2615\U0001F600"), QStringLiteral("Kaffee \u2615\U0001F600")},
        {longName, QString(119, QChar(u'x')) + QChar(0x2026)},
    };
    for (const auto& [name, expected] : cases) {
        GlobalMenu::Release();
        DBUtil::myDatabase->execute("DELETE FROM Projekt");
        addProject(name);
        GlobalMenu::Create();
        GlobalMenu::Update();
        ASSERT_EQ(GlobalMenu::m->actions().size(), 1);
        // What Qt shows: "&&" is one ampersand.
        EXPECT_EQ(GlobalMenu::m->actions().first()->text().replace("&&", "&"), expected)
            << name.toStdString();
    }
}

TEST_F(GlobalMenuTest, ChoosingAnEntryMakesItsProjectCurrent)
{
    addProject("Anton");
    const QString b = addProject("Berta");
    GlobalMenu::Create();
    GlobalMenu::Update();
    auto* entry = qobject_cast<MyNSMenuItemQVX*>(GlobalMenu::m->actions().last());
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->RowID, b);
    entry->trigger();
    EXPECT_EQ(DBUtil::CurrentProjectID, b);
}

TEST_F(GlobalMenuTest, WithoutAStatusItemEveryRefreshDoesNothing)
{
    addProject("Anton");
    StatusItem::setFactory({}); // none installed: as without the status-item library
    GlobalMenu::Create();
    EXPECT_EQ(GlobalMenu::s, nullptr);
    EXPECT_EQ(GlobalMenu::m, nullptr);
    // Without the library no tray will ever help: the library's own line says so, nothing blames the tray.
    EXPECT_FALSE(seams.log->contains("no tray")) << seams.log->lines.join('\n').toStdString();
    bar->announce();
    EXPECT_EQ(GlobalMenu::s, nullptr);
    GlobalMenu::Update();
    GlobalMenu::AddItem("Anton", "1", true);
    GlobalMenu::ClearMenu();
    EXPECT_TRUE(GlobalMenu::items.empty());
    EXPECT_TRUE(GlobalMenu::keineProjekteItem.empty());

    GlobalMenu::Release();
    seams.log->lines.clear();
    useStatusItem(FakeStatusItem::Fail::NoItem);
    GlobalMenu::Create();
    EXPECT_EQ(GlobalMenu::s, nullptr);
    EXPECT_EQ(GlobalMenu::m, nullptr);
    GlobalMenu::Update();
    // No item is no error: one line says so, once.
    EXPECT_EQ(seams.log->lines.size(), 1) << seams.log->lines.join('\n').toStdString();
    EXPECT_TRUE(seams.log->contains("no tray"));
}

TEST_F(GlobalMenuTest, ATrayThatAppearsLaterGetsTheItemAndTheFilledMenu)
{
    addProject("Anton");
    record.tray = false;
    GlobalMenu::Create();
    GlobalMenu::Update();
    ASSERT_EQ(GlobalMenu::s, nullptr);
    // Announcements while there is still none, or of a second tray once the item stands, make nothing new.
    bar->announce();
    EXPECT_EQ(GlobalMenu::s, nullptr);
    record.tray = true;
    bar->announce();
    ASSERT_NE(GlobalMenu::s, nullptr);
    EXPECT_EQ(record.created, 1);
    EXPECT_TRUE(record.highlight);
    EXPECT_EQ(shown(), QStringList{"Anton"});
    EXPECT_EQ(record.attached, QList<QMenu*>{GlobalMenu::m.get()});
    bar->announce();
    EXPECT_EQ(record.created, 1);
}

TEST_F(GlobalMenuTest, StatusItemFailuresAreLoggedAndTheProgramGoesOn)
{
    addProject("Anton");
    useStatusItem(FakeStatusItem::Fail::ThrowOnCreate);
    GlobalMenu::Create();
    EXPECT_TRUE(seams.log->contains("no status bar"));
    EXPECT_EQ(GlobalMenu::m, nullptr);
    GlobalMenu::Update();

    GlobalMenu::Release();
    useStatusItem(FakeStatusItem::Fail::ThrowOnAttach);
    GlobalMenu::Create();
    GlobalMenu::Update();
    EXPECT_TRUE(seams.log->contains("menu refused"));
    EXPECT_EQ(shown(), QStringList{"Anton"});
}

} // namespace
