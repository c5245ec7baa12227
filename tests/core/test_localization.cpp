// String tables, language choice and localized resources, on temporary share folders and on the shipped one.
#include "core/app.h"
#include "core/localizationmodule.h"
#include "framework/resources.h"
#include "tests/support/testdoubles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using LocalizationModule::GetLocalized;

// Starts each test with an empty share folder, so that only the tables and pictures it writes
// itself can be found. Share folder, language and default locale hold for the whole process, which
// is why TearDown puts all three back.
class ShareFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(share.isValid());
        Resources::setShareDir(share.path());
        // An empty language removes an override, so the tests start with the rule that follows the
        // locale.
        LocalizationModule::SetLanguage(QString());
    }
    void TearDown() override
    {
        LocalizationModule::SetLanguage(QString());
        // Some tests change the default locale; later ones must not inherit it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Resources::setShareDir(QStringLiteral(KALUPTER_SHARE));
    }
    // Makes the folders on the way and replaces a file that exists. The file is closed on return,
    // so a look-up after the call finds the whole content. A failed assertion here leaves only
    // this helper, not the test that called it.
    void write(const QString& relative, const QByteArray& content)
    {
        const QString path = share.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir share;
    SeamGuard seams;
};

// The number of arguments chooses the form of GetLocalized that the test calls.
struct PlaceholderCase {
    const char* key;
    QStringList args;
    const char* expected;
};

TEST_F(ShareFolderTest, PlaceholdersAreReplacedLastArgumentFirstAndEveryOccurrence)
{
    // Only two keys are in the table; the other cases work on the key's own text.
    write("locale/de/strings.tsv", QByteArray("Hallo $1\tHallo, $1!\n"
                                              "Nichts zu ersetzen\tNichts zu ersetzen\n"));
    // With A, B and $1 for "$1 $2 $3", filling $3 gives "$1 $2 $1", then $2 gives "$1 B $1", and
    // $1 fills both places: "A B A". With $2 and B for "$1 $2", the step for $2 is over when $1
    // brings in a new $2, so that one stays.
    const PlaceholderCase cases[] = {
        {"Hallo $1", {"Welt"}, "Hallo, Welt!"}, // the table's text, not the key
        {"$1 und noch einmal $1", {"X"}, "X und noch einmal X"},
        {"$1-$2-$3", {"a", "b", "c"}, "a-b-c"},
        {"$3/$1/$2", {"a", "b", "c"}, "c/a/b"},
        // An argument holding a later step's placeholder is filled again; the first argument never is.
        {"$1 $2 $3", {"A", "B", "$1"}, "A B A"},
        {"$1 $2 $3", {"A", "$1", "$2"}, "A A A"},
        {"$1 $2", {"$2", "B"}, "$2 B"},
        {"Nichts zu ersetzen", {"a", "b", "c"}, "Nichts zu ersetzen"},
        // A placeholder without an argument in the form used stays as it is.
        {"$1 $2 $3", {"a", "b"}, "a b $3"},
        {"$1 $2", {"a"}, "a $2"},
        {"$1", {}, "$1"},
        // A key no table holds is its own text.
        {"Unbekannter Text: $1", {"7"}, "Unbekannter Text: 7"},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        QString got;
        // Each count has its own overload. The last branch reads three arguments, so a case with
        // more would need a branch of its own.
        switch (c.args.size()) {
        case 0:
            got = GetLocalized(key);
            break;
        case 1:
            got = GetLocalized(key, c.args[0]);
            break;
        case 2:
            got = GetLocalized(key, c.args[0], c.args[1]);
            break;
        default:
            got = GetLocalized(key, c.args[0], c.args[1], c.args[2]);
            break;
        }
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.key << " with " << c.args.join(',').toStdString();
    }
}

TEST_F(ShareFolderTest, LanguageFollowsTheLocaleWhenItsFolderExistsElseGerman)
{
    write("locale/de/strings.tsv", "Basisprofil\tBasisprofil\n");
    write("locale/en/strings.tsv", "Basisprofil\tBase profile\n");
    // The country plays no part: Austria gets the German table and the United Kingdom the same
    // English one as the United States.
    const struct {
        QLocale locale;
        const char* language;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "de"},
        {QLocale(QLocale::German, QLocale::Austria), "de"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
    };
    for (const auto& c : cases) {
        // Only the locale changes between the passes, with no call to SetLanguage, so the language
        // must be worked out anew from the current locale.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(LocalizationModule::CurrentLanguage(), c.language) << c.locale.name().toStdString();
        EXPECT_EQ(GetLocalized("Basisprofil"),
                  QString(c.language) == "en" ? QString("Base profile") : QString("Basisprofil"));
    }

    // The override wins over the locale, and an empty one gives the rule back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    LocalizationModule::SetLanguage("en");
    EXPECT_EQ(GetLocalized("Basisprofil"), "Base profile");
    LocalizationModule::SetLanguage(QString());
    EXPECT_EQ(GetLocalized("Basisprofil"), "Basisprofil");
}

TEST_F(ShareFolderTest, LanguageWithoutFolderFallsBackToGerman)
{
    write("locale/de/strings.tsv", "Basisprofil\tBasisprofil\n");
    // There is no English folder here, so the locale's language cannot be used. The German text
    // reads like its key, which is why the language is checked as well.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LocalizationModule::CurrentLanguage(), "de");
    EXPECT_EQ(GetLocalized("Basisprofil"), "Basisprofil");
}

TEST_F(ShareFolderTest, MalformedLinesAreSkippedWithOneLogLineEachAndTheRestLoads)
{
    // Built from bytes and not from a QString, because one line has to hold invalid UTF-8.
    QByteArray table;
    table += "# comment\tline\n";             // 1: ignored
    table += "\n";                            // 2: ignored
    table += "Eins\tOne\n";                   // 3
    table += "ohne Tabulator\n";              // 4: malformed
    table += "Zwei\tTwo\twith a raw tab\n";   // 5: malformed
    table += "Drei\tThree \\q\n";             // 6: malformed (unknown escape)
    table += "Vier\t\xff\xfe broken UTF-8\n"; // 7: malformed
    table += "\tno key\n";                    // 8: malformed
    // Escapes count in the key as well as in the text, so the look-up below uses a real tab and a
    // single backslash. The carriage return before the line feed belongs to the line end and must
    // not reach the text.
    table += "Escapes\\tim\\\\Schl\xc3\xbcssel\tTab:\\t Zeile:\\n Strich:\\\\\r\n"; // 9, CRLF
    table += "Letzte\tLast";                                                        // 10: no final line break
    write("locale/en/strings.tsv", table);
    LocalizationModule::SetLanguage("en");

    EXPECT_EQ(GetLocalized("Eins"), "One");
    EXPECT_EQ(GetLocalized("Escapes\tim\\Schl\u00fcssel"), "Tab:\t Zeile:\n Strich:\\");
    EXPECT_EQ(GetLocalized("Letzte"), "Last");
    // A skipped line leaves its key unknown, and an unknown key is its own text.
    for (const char* key : {"Zwei", "Drei", "Vier", "ohne Tabulator"})
        EXPECT_EQ(GetLocalized(key), key);

    // Picks out the lines that name the table, so that the count below is about skipped lines.
    QStringList skipped;
    for (const QString& line : seams.log->lines)
        if (line.contains("strings.tsv"))
            skipped << line;
    ASSERT_EQ(skipped.size(), 5) << skipped.join('\n').toStdString();
    // Numbers count from 1 and include the comment and the blank line, so the first bad line is 4,
    // as an editor shows it.
    for (const char* number : {"line 4", "line 5", "line 6", "line 7", "line 8"})
        EXPECT_TRUE(skipped.join('\n').contains(number)) << number;

    // The table is read once: later look-ups neither log again nor see a changed file.
    write("locale/en/strings.tsv", "Eins\tchanged\n");
    EXPECT_EQ(GetLocalized("Eins"), "One");
    // Counts the whole log this time: the five skipped lines and nothing else, from the first
    // look-up or the later ones.
    EXPECT_EQ(seams.log->lines.size(), 5);
}

TEST_F(ShareFolderTest, MissingTableOrShareFolderGivesTheKeys)
{
    // The language folder exists but holds no table, which is a different case from the missing
    // share folder further down.
    QDir(share.path()).mkpath("locale/de");
    EXPECT_EQ(GetLocalized("Basisprofil"), "Basisprofil");
    EXPECT_EQ(GetLocalized("importExplanation"), "importExplanation");

    Resources::setShareDir(share.path() + "/does-not-exist");
    // Placeholders are filled in the key's own text too, so a message keeps its details even
    // without any table.
    EXPECT_EQ(GetLocalized("Die Datenbankdatei konnte nicht angelegt werden: $1", "/x"),
              "Die Datenbankdatei konnte nicht angelegt werden: /x");
    // A resource that is not found gives an empty path and a null picture.
    EXPECT_TRUE(LocalizationModule::GetLocalizedFile("startup", "png").isEmpty());
    EXPECT_EQ(LocalizationModule::GetLocalizedPicture("startup", "png"), nullptr);
}

TEST_F(ShareFolderTest, LocalizedFilesComeFromTheLanguageFolderThenTheGermanOne)
{
    // The picture has to decode, so a real one is copied. The folders are made first because
    // QFile::copy does not create them.
    const QString shipped = QStringLiteral(KALUPTER_SHARE) + "/locale/de/startup.png";
    QDir(share.path()).mkpath("locale/de");
    QDir(share.path()).mkpath("locale/en");
    ASSERT_TRUE(QFile::copy(shipped, share.path() + "/locale/de/startup.png"));
    // A file that is there but is no picture: its path is found, since that needs only the file,
    // while loading it gives null.
    write("locale/en/pausen-uhr.png", "this is not a picture");
    write("locale/en/startupvideo.mov", "a movie");
    LocalizationModule::SetLanguage("en");

    EXPECT_EQ(LocalizationModule::GetLocalizedFile("startup", "png"),
              share.path() + "/locale/de/startup.png");
    EXPECT_NE(LocalizationModule::GetLocalizedPicture("startup", "png"), nullptr);
    EXPECT_EQ(LocalizationModule::GetLocalizedFile("pausen-uhr", "png"),
              share.path() + "/locale/en/pausen-uhr.png");
    EXPECT_EQ(LocalizationModule::GetLocalizedPicture("pausen-uhr", "png"), nullptr);
    // Only the .mov exists under this name, and the extension is part of the look-up.
    EXPECT_TRUE(LocalizationModule::GetLocalizedFile("startupvideo", "png").isEmpty());
    EXPECT_TRUE(LocalizationModule::GetLocalizedFile("../en/startup", "png").isEmpty());
    // No movie player on this platform: a movie file is never opened.
    EXPECT_EQ(LocalizationModule::GetLocalizedMovie("startupvideo", "mov"), nullptr);
}

TEST_F(ShareFolderTest, InitLocalizationWithoutStartupPictureShowsTheEnglishMessageAndQuits)
{
    // The German folder and its table exist; what is missing is the startup picture, and that
    // alone brings the message.
    write("locale/de/strings.tsv", "Basisprofil\tBasisprofil\n");
    App app;
    LocalizationModule::InitLocalization();
    EXPECT_EQ(seams.dialogs->messages, QStringList{"Failed to find the localization folder."});
    // The double records the exit code instead of ending the process: one request, with code 0.
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
    EXPECT_TRUE(app.quitRequested());
}

TEST_F(ShareFolderTest, InitLocalizationWithoutAppStillQuits)
{
    // Precondition of the test: an App left over from an earlier one would take the other path.
    ASSERT_EQ(App::instance(), nullptr);
    LocalizationModule::InitLocalization();
    EXPECT_EQ(seams.dialogs->messages.size(), 1);
    EXPECT_EQ(seams.quit->codes, QList<int>{0});
}

// The shipped tables and resources.
class ShippedLocalizationTest : public ::testing::Test {
protected:
    // Only the language is put back, because these tests leave the share folder and the locale
    // alone. They read the folder in force, which the other fixture sets back to the shipped one.
    void TearDown() override { LocalizationModule::SetLanguage(QString()); }
    SeamGuard seams;
};

TEST_F(ShippedLocalizationTest, BothLanguagesCarryTheResourcesAndTheKeys)
{
    // Each German text is its own key. The German table must therefore give the key back and the
    // English one something else, which an untranslated entry would not. The texts must match the
    // tables character for character, dashes and umlauts included.
    const QStringList germanKeys = {
        "Der ApplicationSupportFolder fehlt!",
        "Bitte stellen Sie die Uhr richtig ein!",
        "Die Datenbankdatei konnte nicht geöffnet werden: $1",
        "Die Datenbankdatei konnte nicht angelegt werden: $1",
        "Fehler beim Erstellen der Felder in der Datenbank.",
        "Basisprofil",
        "Startfenster",
        "Kalupter-Dokumente",
        "Kalupter-Projekte",
        "Kalupter-Projektsets",
        "Datenbankfehler: $1",
        "Erstellt mit Kalupter $1",
        "Kalupter $1 – © 2026 die Kalupter-Entwickler",
        "Die Zeiten werden wieder gespeichert; $1 aufbewahrte Einträge wurden "
        "nachgetragen.",
        "Die Zeiten können nicht gespeichert werden ($1). Kalupter bewahrt sie auf "
        "und trägt sie nach, sobald die Datenbank sie wieder annimmt.",
        "Die Datenbank ist gerade von einem anderen Programm belegt. Kalupter öffnet die übergebenen "
        "Dateien, sobald sie wieder frei ist."};
    for (const char* language : {"de", "en"}) {
        LocalizationModule::SetLanguage(language);
        // Made anew for each language and gone at the end of the pass.
        App app;
        LocalizationModule::InitLocalization();
        EXPECT_TRUE(seams.dialogs->messages.isEmpty()) << language;
        for (const char* name : {"startup", "startupvideo", "pausen-uhr"}) {
            const QString file = LocalizationModule::GetLocalizedFile(name, "png");
            // The path must lie in the language's own folder; the fallback to the German one would
            // otherwise hide a missing English picture.
            EXPECT_TRUE(file.contains(QString("/locale/%1/").arg(language))) << name << " " << language;
            EXPECT_NE(LocalizationModule::GetLocalizedPicture(name, "png"), nullptr) << name;
        }
        const QString explanation = GetLocalized("importExplanation");
        // This key is a name and not a German text, so both tables must hold an entry for it.
        EXPECT_NE(explanation, "importExplanation") << language;
        EXPECT_GT(explanation.size(), 40) << language;
        for (const QString& key : germanKeys) {
            if (QString(language) == "de")
                EXPECT_EQ(GetLocalized(key), key);
            else
                EXPECT_NE(GetLocalized(key), key) << key.toStdString();
            // A translation that drops or doubles $1 would lose or repeat the argument.
            EXPECT_EQ(GetLocalized(key).count("$1"), key.count("$1")) << key.toStdString();
        }
    }
    // An empty log shows that no line of the shipped tables was skipped as malformed.
    EXPECT_TRUE(seams.log->lines.isEmpty()) << seams.log->lines.join('\n').toStdString();
}

TEST_F(ShippedLocalizationTest, QtsOwnTextsFollowTheLanguageOfOurTables)
{
    // Qt's own source texts are English, so English needs no translation file: loading reports
    // false there, and translate gives the source text back.
    struct Case {
        const char* language;
        bool loaded;
        const char* cancel; // a standard button
        const char* lookIn; // a label of the file dialog
    };
    // English last: switching must drop the German texts, not stack the English ones below them.
    const Case cases[] = {
        {"de", true, "Abbrechen", "Suchen in:"},
        {"en", false, "Cancel", "Look in:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.language);
        LocalizationModule::SetLanguage(k.language);
        // Must follow SetLanguage, since it loads for the language chosen at that moment.
        EXPECT_EQ(LocalizationModule::LoadQtTranslations(), k.loaded);
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), k.cancel);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), k.lookIn);
    }
    // The false result for English is a normal outcome and leaves no line in the log.
    EXPECT_TRUE(seams.log->lines.isEmpty()) << seams.log->lines.join('\n').toStdString();
}

} // namespace
