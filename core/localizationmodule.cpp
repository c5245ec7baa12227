/*
 * Finds user-interface texts and resource files for one language at a time, under the locale
 * folder of the share directory. CurrentLanguage picks that language: a pinned override wins,
 * otherwise the first wanted UI language that has a folder, otherwise "de". Text lookups go
 * through currentTable, which parses the language's strings.tsv on first use and keeps it, while
 * file lookups check the disk on each call and fall back to the German folder. One shared state
 * holds the override, the remembered choice, the parsed tables and the installed Qt translator.
 * LoadQtTranslations needs the application object to exist, and has to be called again after a
 * language change to bring Qt's own texts into step.
 */
#include "core/localizationmodule.h"
#include "core/app.h"
#include "framework/dialogs.h"
#include "framework/quit.h"
#include "framework/resources.h"
#include "framework/systemlog.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QTranslator>
#include <memory>
#include <optional>

namespace {
using StringTable = QHash<QString, QString>;

const QString kBaseLanguage = QStringLiteral("de");

struct LocalizationState {
    // Empty means no override, so the folder rule decides.
    QString languageOverride;
    // The language chosen last and what it was chosen for; the rule reads the folder tree, so it is kept
    // until the share folder, the override or the default locale changes.
    QString languageKey;
    QString language;
    // Tables by file path, loaded once; a missing table is kept as an empty one.
    QHash<QString, std::shared_ptr<const StringTable>> tables;
    std::unique_ptr<QTranslator> qtTranslator; // installed in the application while set
};

LocalizationState& state()
{
    // Built at the first call, so nothing here depends on the order in which static objects are
    // initialised.
    static LocalizationState s;
    return s;
}

QString localeDir(const QString& share)
{
    return share + QStringLiteral("/locale");
}

// Language tags come from the environment; only plain tags may become a folder name.
bool isPlainTag(const QString& tag)
{
    if (tag.isEmpty() || tag.size() > 32)
        return false;
    for (const QChar c : tag) {
        // isLetterOrNumber also accepts letters outside ASCII, hence the limit of 128. Dots and
        // slashes fail the test, so a tag cannot lead out of the locale folder.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

// "de-DE" -> "de-DE", "de"; "zh-Hant-TW" -> "zh-Hant-TW", "zh-Hant", "zh".
QStringList candidatesFor(QString tag)
{
    QStringList out;
    // Done before the check and the splitting, so "de_AT" and "de-AT" both look for the folder
    // "de-AT" and then "de".
    tag.replace(u'_', u'-');
    if (!isPlainTag(tag))
        return out;
    while (!tag.isEmpty()) {
        out.append(tag);
        const qsizetype dash = tag.lastIndexOf(u'-');
        // A dash at position 0 would leave an empty candidate, which would name the locale folder
        // itself.
        if (dash <= 0)
            break;
        tag.truncate(dash);
    }
    return out;
}

// Tries every shortening of one wanted tag before going on to the next tag. With folders "en" and
// "fr" and the wanted list "fr-CA", "en", it tests "fr-CA", then "fr", and returns "fr".
QString chooseLanguage(const QString& share)
{
    if (share.isEmpty())
        return kBaseLanguage;
    const QString base = localeDir(share);
    QStringList wanted = QLocale().uiLanguages();
    // The system's languages come after those of the default locale, so they count only when none
    // of the first has a folder.
    wanted += QLocale::system().uiLanguages();
    for (const QString& tag : std::as_const(wanted)) {
        for (const QString& candidate : candidatesFor(tag)) {
            if (QFileInfo(base + u'/' + candidate).isDir())
                return candidate;
        }
    }
    return kBaseLanguage;
}

// Undoes \t, \n and \\; nullopt for any other escape or a trailing backslash.
std::optional<QString> unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out.append(c);
            continue;
        }
        // Steps onto the character after the backslash and consumes it, so an escaped backslash
        // followed by n yields a backslash and the letter n, not a line break.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i].unicode()) {
        case u't':
            out.append(u'\t');
            break;
        case u'n':
            out.append(u'\n');
            break;
        case u'\\':
            out.append(u'\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

void skipLine(const QString& path, int lineNumber, const char* why)
{
    SystemLog::write(QStringLiteral("String table %1, line %2 skipped: %3")
                         .arg(path)
                         .arg(lineNumber)
                         .arg(QString::fromLatin1(why)),
                     SystemLog::Level::Warning);
}

// Never returns null: a file that can't be opened gives an empty table. A bad line is logged and
// skipped, and the rest of the file still loads.
std::shared_ptr<const StringTable> loadTable(const QString& path)
{
    auto table = std::make_shared<StringTable>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QByteArray data = file.readAll();
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        // Only a view into data, which therefore has to stay alive and unchanged during the loop.
        QByteArrayView raw(data.constData() + start, end - start);
        // Moved on before the checks below, because each of their continue statements relies on
        // it. Blank and comment lines are counted too, so the logged number matches the file.
        start = end + 1;
        ++lineNumber;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.isEmpty() || raw.startsWith('#'))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding happens on conversion to QString; with auto here, hasError below would be asked
        // before anything had been decoded.
        const QString line = decoder.decode(raw);
        if (decoder.hasError()) {
            skipLine(path, lineNumber, "not valid UTF-8");
            continue;
        }
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0 || line.indexOf(u'\t', tab + 1) >= 0) {
            skipLine(path, lineNumber, "expected one tab between key and value");
            continue;
        }
        // The line is split first and unescaped afterwards, so a tab inside a key or value has to
        // be written as \t.
        const auto key = unescape(QStringView(line).left(tab));
        const auto value = unescape(QStringView(line).mid(tab + 1));
        if (!key || !value) {
            skipLine(path, lineNumber, "unknown escape");
            continue;
        }
        if (key->isEmpty()) {
            skipLine(path, lineNumber, "empty key");
            continue;
        }
        // For a duplicate key the last line wins. An empty value is kept and shows as empty text,
        // not as the key.
        table->insert(*key, *value);
    }
    return table;
}

// The reference stays valid when further tables are added: entries are never removed, and each
// table sits in its own shared allocation.
const StringTable& currentTable()
{
    LocalizationState& s = state();
    const QString share = Resources::shareDir();
    const QString path =
        localeDir(share) + u'/' + LocalizationModule::CurrentLanguage() + QStringLiteral("/strings.tsv");
    auto it = s.tables.constFind(path);
    if (it == s.tables.constEnd())
        it = s.tables.insert(path, share.isEmpty() ? std::make_shared<StringTable>() : loadTable(path));
    return **it;
}

// Refusing a leading dot rules out ".." as well as hidden files.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}
} // namespace

namespace LocalizationModule {

QString CurrentLanguage()
{
    LocalizationState& s = state();
    if (!s.languageOverride.isEmpty())
        return s.languageOverride;
    const QString share = Resources::shareDir();
    // Either a new share folder or a new default locale changes this key and makes the choice run
    // again.
    const QString key = share + u'\n' + QLocale().name();
    if (key != s.languageKey || s.language.isEmpty()) {
        s.language = chooseLanguage(share);
        s.languageKey = key;
    }
    return s.language;
}

void SetLanguage(const QString& language)
{
    const QStringList candidates = candidatesFor(language);
    // The first candidate is the whole tag with hyphens, so "de_AT" pins "de-AT". It is not
    // checked for a folder; a tag that is refused clears the override just as an empty one does.
    state().languageOverride = candidates.isEmpty() ? QString() : candidates.first();
}

QString GetLocalized(const QString& key)
{
    const StringTable& table = currentTable();
    const auto it = table.constFind(key);
    // German is the base language: a key without a translation is its own text.
    return it == table.constEnd() ? key : *it;
}

QString GetLocalized(const QString& key, const QString& a1)
{
    return GetLocalized(key).replace(QStringLiteral("$1"), a1);
}

QString GetLocalized(const QString& key, const QString& a1, const QString& a2)
{
    // $2 is filled first, so a "$1" inside a2 is then replaced by a1, while a "$2" inside a1 stays
    // as it is.
    return GetLocalized(key).replace(QStringLiteral("$2"), a2).replace(QStringLiteral("$1"), a1);
}

QString GetLocalized(const QString& key, const QString& a1, const QString& a2, const QString& a3)
{
    // The order matters: a later argument's placeholders inside an earlier-replaced argument are filled too.
    return GetLocalized(key)
        .replace(QStringLiteral("$3"), a3)
        .replace(QStringLiteral("$2"), a2)
        .replace(QStringLiteral("$1"), a1);
}

QString GetLocalizedFile(const QString& name, const QString& type)
{
    if (!isPlainFileName(name) || type.contains(u'/'))
        return {};
    const QString share = Resources::shareDir();
    if (share.isEmpty())
        return {};
    const QString fileName = type.isEmpty() ? name : name + u'.' + type;
    // At most two folders are searched, so a resource that exists only in German is still found
    // for any other language.
    QStringList languages{CurrentLanguage()};
    if (languages.first() != kBaseLanguage)
        languages.append(kBaseLanguage);
    for (const QString& language : std::as_const(languages)) {
        const QString path = localeDir(share) + u'/' + language + u'/' + fileName;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

Picture GetLocalizedPicture(const QString& name, const QString& type)
{
    const QString path = GetLocalizedFile(name, type);
    if (path.isEmpty())
        return nullptr;
    // A file that exists but can't be decoded gives a null image, and the caller gets nullptr just
    // as for a missing file.
    QImage image(path);
    if (image.isNull())
        return nullptr;
    return std::make_shared<QImage>(std::move(image));
}

MoviePtr GetLocalizedMovie(const QString& name, const QString& type)
{
    // No movie player on this platform: a movie file is never opened, and the callers show their still.
    Q_UNUSED(name);
    Q_UNUSED(type);
    return nullptr;
}

bool LoadQtTranslations()
{
    LocalizationState& s = state();
    // The old translator goes before the search, so when nothing is found the texts of the
    // previous language do not linger.
    if (s.qtTranslator) {
        QCoreApplication::removeTranslator(s.qtTranslator.get());
        s.qtTranslator.reset();
    }
    const QString language = CurrentLanguage();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    // "qt" gathers every Qt module's file; "qtbase" alone holds the dialogs and buttons.
    for (const QString& name : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        // A file that loads but holds no translations counts as missing, and the next name is
        // tried.
        if (translator->load(name + u'_' + language, folder) && !translator->isEmpty()) {
            QCoreApplication::installTranslator(translator.get());
            // installTranslator does not take ownership, so the state keeps the object alive.
            // Moving the pointer leaves the installed address unchanged.
            s.qtTranslator = std::move(translator);
            return true;
        }
    }
    // Qt's own texts are English; any other language without its file shows them in English.
    if (!language.startsWith(QStringLiteral("en")))
        SystemLog::write(
            QStringLiteral("No translations of Qt's own texts for %1 in %2").arg(language, folder),
            SystemLog::Level::Notice);
    return false;
}

void InitLocalization()
{
    // This one picture stands for the whole folder; the German copy is enough, since
    // GetLocalizedFile falls back to it.
    const QString startup = GetLocalizedFile(QStringLiteral("startup"), QStringLiteral("png"));
    if (!startup.isEmpty() && QFileInfo::exists(startup))
        return;
    // Not looked up: the string tables are missing as well.
    Dialogs::instance().messageBox(QStringLiteral("Failed to find the localization folder."));
    // Without an App object the request to quit goes through Quit instead.
    if (App* app = App::instance())
        app->quit(0);
    else
        Quit::request(0);
}

} // namespace LocalizationModule
