/*
 * Reads the desktop files of the applications folders into one shared index and matches windows,
 * programs and ids against it. The first look-up builds the index; a window or program that finds
 * no entry may cause one rebuild and a second try. The entries sit in one list and the hash maps
 * hold positions in it, so a rebuild invalidates the entry pointers handed out before. A mutex
 * guards the index, and names, ids and icons are copied out while it is held.
 */
#include "platform/appidentity.h"
#include "platform/regularfile.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <optional>

namespace {
// A desktop file larger than this is not a desktop file.
constexpr qint64 maxDesktopFileSize = 1024 * 1024;
// A look-up that finds nothing looks at the folders again at most this often.
constexpr std::chrono::seconds recheckInterval{5};

// What is kept of one desktop file. parseDesktopFile fills everything but id, which depends on the
// file's place in its folder and is set by Index::build.
struct DesktopEntry {
    QString id;
    QString name;
    QHash<QString, QString> localizedNames; // Name[xx] by xx
    QString startupWMClass;
    QString execProgram; // file name of the program Exec runs
    QString icon;        // Icon: a theme icon name or an absolute path
};

// Programs that run other programs: an Exec naming one of them says nothing about which application a
// window of that program belongs to.
bool isLauncher(const QString& program)
{
    static const QStringList launchers = {
        "sh",       "bash",       "dash",       "zsh",       "env",     "flatpak", "snap",
        "python",   "python2",    "python3",    "perl",      "ruby",    "java",    "node",
        "gjs",      "mono",       "wine",       "sudo",      "pkexec",  "gio",     "xdg-open",
        "exo-open", "gtk-launch", "kioclient5", "kde-open5", "kstart5",
    };
    // The prefix covers names with a minor version, such as python3.12.
    return launchers.contains(program) || program.startsWith(QLatin1String("python3."));
}

// The unescaped value of a string key ("\s", "\n", "\t", "\r", "\\").
QString unescape(const QString& value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and stays as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
        case 't':
        case 'r':
            out += QLatin1Char(' '); // a name is one line
            break;
        default:
            // A doubled backslash becomes one, and an unknown escape keeps its character without
            // the backslash.
            out += next;
        }
    }
    return out;
}

// The file name of the program that an Exec line runs, after "env" and its variable assignments.
QString execProgram(const QString& exec)
{
    // Splits the line into words first: env LANG=C "/opt/My App/run" %U gives four words, the loop
    // below passes over env and LANG=C, and the result is "run".
    QStringList words;
    QString word;
    bool quoted = false;
    bool inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // The value has already been through unescape, so this is a second layer of escaping. The
        // next character is taken literally, inside quotes and outside, so an escaped space or
        // quote does not end the word.
        if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
            word += exec.at(++i);
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Set here too, so that an empty pair of quotes counts as a word.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    qsizetype first = 0;
    if (first < words.size() && QFileInfo(words.at(first)).fileName() == QLatin1String("env")) {
        ++first;
        while (first < words.size() &&
               (words.at(first).contains(QLatin1Char('=')) || words.at(first).startsWith(QLatin1Char('-'))))
            ++first;
    }
    // An empty Exec, or env with nothing but assignments and options, names no program;
    // insertUnique skips the empty key.
    if (first >= words.size())
        return {};
    return QFileInfo(words.at(first)).fileName();
}

// Reads the [Desktop Entry] group of an application's desktop file. No value for anything else (another
// type, a file that is no desktop file); hidden is set for an entry marked deleted (Hidden=true).
std::optional<DesktopEntry> parseDesktopFile(const QString& path, bool* hidden = nullptr)
{
    // Reset first, so that an early return leaves no stale value with the caller.
    if (hidden)
        *hidden = false;
    QFile file;
    if (!RegularFile::openForReading(file, path) || file.size() > maxDesktopFileSize)
        return std::nullopt;
    // The limit applies again here in case the file has grown since its size was checked.
    const QString text = QString::fromUtf8(file.read(maxDesktopFileSize));
    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    QString type;
    bool isHidden = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of a file with CRLF line ends.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (seenGroup && inGroup)
                break; // only the first group is the entry
            inGroup = line == QLatin1String("[Desktop Entry]");
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        // Only the first equals sign separates key and value, so Exec=env A=b app keeps its second
        // one.
        const QString value = unescape(line.mid(eq + 1).trimmed().toString());
        // A repeated key overwrites the earlier value. For Name[de] the key has 8 characters, so
        // the code takes 2 of them from position 5, which is "de".
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key.startsWith(QLatin1String("Name[")) && key.endsWith(QLatin1Char(']')))
            entry.localizedNames.insert(key.mid(5, key.size() - 6).toString(), value);
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Exec"))
            entry.execProgram = execProgram(value);
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Hidden"))
            isHidden = value == QLatin1String("true");
    }
    // Type is judged after the loop because the keys may come in any order.
    if (!seenGroup || type != QLatin1String("Application"))
        return std::nullopt;
    if (isHidden) {
        if (hidden)
            *hidden = true;
        return std::nullopt;
    }
    return entry;
}

// Tries the full locale, then the language alone, then the plain Name: for de_DE that is
// Name[de_DE], Name[de], Name. An empty translation counts as missing.
QString localizedName(const DesktopEntry& entry)
{
    const QString locale = QLocale().name(); // de_DE
    for (const QString& key : {locale, locale.section(QLatin1Char('_'), 0, 0)}) {
        const auto it = entry.localizedNames.constFind(key);
        if (it != entry.localizedNames.constEnd() && !it->isEmpty())
            return *it;
    }
    return entry.name;
}

// The folders in order of precedence, the user's own before the system's. They need not exist.
// Both build and idInFolders go through them in this order.
QStringList applicationFolders()
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative path counts as unset. When HOME is empty as well, there is no user folder at all.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        dataHome = home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
    }
    if (!dataHome.isEmpty())
        folders.append(QDir::cleanPath(dataHome + QStringLiteral("/applications")));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir + QStringLiteral("/applications")));
    }
    // The first of several equal folders keeps its place, so the precedence does not change.
    folders.removeDuplicates();
    return folders;
}

// The desktop-file id of a file inside one of the folders ("kde/foo.desktop" gives "kde-foo").
QString relativeId(const QString& path, const QString& folder)
{
    // The folder has no trailing slash, so one more character is skipped: below
    // /usr/share/applications this leaves "kde/foo.desktop".
    QString relative = path.mid(folder.size() + 1);
    relative.chop(8); // ".desktop"
    return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Compares the path with each folder as written and then with links resolved, so a link to a file
// in one of the folders still gets that file's id. A file outside all of them is known by its bare
// file name.
QString idInFolders(const QString& path, const QStringList& folders)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString& folder : folders) {
        if (absolute.startsWith(folder + QLatin1Char('/')))
            return relativeId(absolute, folder);
        const QString base = QFileInfo(folder).canonicalFilePath();
        // canonicalFilePath is empty for something that does not exist. Without the check on base,
        // a missing folder would leave "/" as the prefix and match every absolute path.
        if (!base.isEmpty() && !canonical.isEmpty() && canonical.startsWith(base + QLatin1Char('/')))
            return relativeId(canonical, base);
    }
    QString id = QFileInfo(path).fileName();
    if (id.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        id.chop(8);
    return id;
}

// A key that several entries share points to none of them (-1): a guess between two applications would
// put time on the wrong one.
void insertUnique(QHash<QString, int>& map, const QString& key, int index)
{
    if (key.isEmpty())
        return;
    // A key at -1 stays there, because no index equals it: entries 2, 5 and 7 with the same key
    // give 2, then -1, then -1.
    const auto it = map.find(key);
    if (it == map.end())
        map.insert(key, index);
    else if (*it != index)
        *it = -1;
}

// Does no locking of its own: callers hold indexMutex for as long as they use an entry pointer.
// ensureBuilt has to come before the look-ups, which read the maps as they stand.
class Index {
public:
    void ensureBuilt()
    {
        if (!built_)
            build();
    }

    // The old entries stay in place until the next build replaces them.
    void invalidate() { built_ = false; }

    // Rebuilds when the folders changed since they were read; true when it did.
    bool refreshIfChanged()
    {
        const auto now = std::chrono::steady_clock::now();
        // Within the interval a miss costs no disk access: after a check at 0 s, a miss at 3 s
        // returns here and one at 6 s goes on.
        if (built_ && now - checkedAt_ < recheckInterval)
            return false;
        // Set before the comparison, so that an unchanged result starts a new interval too.
        checkedAt_ = now;
        // The folder list is compared first because currentMtimes walks folders_, the list of the
        // last build, and would not notice a folder added to the environment since.
        if (built_ && applicationFolders() == folders_ && currentMtimes() == mtimes_)
            return false;
        build();
        return true;
    }

    const DesktopEntry* byId(const QString& id) const
    {
        if (id.isEmpty())
            return nullptr;
        // The exact letter case wins. build admits each id once, so byId_ holds no -1 and the
        // position needs no check.
        if (const auto it = byId_.constFind(id); it != byId_.constEnd())
            return &entries_.at(*it);
        // Ids that differ only in case cancel each other out here: with both Foo and foo
        // installed, FOO finds nothing.
        return lookup(byIdLower_, id.toLower());
    }
    const DesktopEntry* byStartupWMClass(const QString& wmClass) const
    {
        return lookup(byWmClass_, wmClass.toLower());
    }
    // An id equal to the name, or whose last dot-separated part equals it ("org.gnome.Evince" for "evince").
    const DesktopEntry* byFileName(const QString& name) const
    {
        // Both maps have lower-case keys. A full id goes before a last part, so an entry called
        // "evince" beats org.gnome.Evince.
        const QString lower = name.toLower();
        if (const DesktopEntry* exact = lookup(byIdLower_, lower))
            return exact;
        return lookup(byLastComponent_, lower);
    }
    const DesktopEntry* byExec(const QString& program) const
    {
        // Otherwise a window run by python3 would go to the one application whose Exec happens to
        // start with it.
        if (isLauncher(program))
            return nullptr;
        // Program names are compared with their letter case, unlike ids and classes.
        return lookup(byExec_, program);
    }
    const QStringList& folders() const { return folders_; }

private:
    // Gives null for an empty, an unknown and an ambiguous key alike, so matchWindow simply goes
    // on to its next clue.
    const DesktopEntry* lookup(const QHash<QString, int>& map, const QString& key) const
    {
        if (key.isEmpty())
            return nullptr;
        const auto it = map.constFind(key);
        if (it == map.constEnd() || *it < 0)
            return nullptr;
        return &entries_.at(*it);
    }

    // Every folder below the applications folders, with its modification time (-1: missing); a desktop
    // file that comes or goes changes its folder's time.
    QHash<QString, qint64> currentMtimes() const
    {
        QHash<QString, qint64> times;
        for (const QString& folder : folders_) {
            const QFileInfo info(folder);
            // A missing folder is recorded too, so that its creation counts as a change.
            times.insert(folder, info.isDir() ? info.lastModified().toMSecsSinceEpoch() : -1);
            if (!info.isDir())
                continue;
            QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                times.insert(it.filePath(), it.fileInfo().lastModified().toMSecsSinceEpoch());
            }
        }
        return times;
    }

    void build()
    {
        entries_.clear();
        byId_.clear();
        byIdLower_.clear();
        byLastComponent_.clear();
        byWmClass_.clear();
        byExec_.clear();
        // Must be set before currentMtimes runs below, since that walks folders_.
        folders_ = applicationFolders();
        QSet<QString> seen; // an id found in an earlier folder hides the later ones
        for (const QString& folder : folders_) {
            if (!QFileInfo(folder).isDir())
                continue;
            QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
            QStringList files;
            while (it.hasNext())
                files.append(it.next());
            // The iterator's order is not defined, so sorting makes the winner repeatable. In one
            // folder kde-foo.desktop and kde/foo.desktop share the id "kde-foo"; the first sorts
            // earlier and wins.
            files.sort();
            for (const QString& path : files) {
                const QString id = relativeId(path, folder);
                if (seen.contains(id))
                    continue;
                // Marked before parsing, so a file that yields no entry still hides the same id in
                // later folders. A user's copy with Hidden=true thereby removes a system-wide
                // application.
                seen.insert(id);
                std::optional<DesktopEntry> entry = parseDesktopFile(path);
                if (!entry)
                    continue;
                entry->id = id;
                // The position the entry is about to take. The maps store it instead of a pointer,
                // which could dangle as the list grows.
                const int index = static_cast<int>(entries_.size());
                entries_.append(*entry);
                byId_.insert(id, index);
                insertUnique(byIdLower_, id.toLower(), index);
                // org.gnome.Evince is also filed under "evince". An id without a dot has no
                // separate last part.
                if (id.contains(QLatin1Char('.')))
                    insertUnique(byLastComponent_, id.section(QLatin1Char('.'), -1).toLower(), index);
                // StartupWMClass is meant to name one application; the folder read first wins.
                const QString wmClass = entry->startupWMClass.toLower();
                if (!wmClass.isEmpty() && !byWmClass_.contains(wmClass))
                    byWmClass_.insert(wmClass, index);
                // Launchers are filed here as well; byExec turns them away when asked.
                insertUnique(byExec_, entry->execProgram, index);
            }
        }
        mtimes_ = currentMtimes();
        // A build counts as a check, so a miss straight after it does not walk the folders again.
        checkedAt_ = std::chrono::steady_clock::now();
        built_ = true;
    }

    bool built_ = false;
    // When the disk was last read or compared; recheckInterval counts from here.
    std::chrono::steady_clock::time_point checkedAt_{};
    QStringList folders_;
    // Folder times as of the last build, which refreshIfChanged compares with the present ones.
    QHash<QString, qint64> mtimes_;
    QList<DesktopEntry> entries_;
    // These maps hold positions in entries_. byIdLower_, byLastComponent_ and byExec_ may hold -1
    // for a shared key; byId_ and byWmClass_ never do.
    QHash<QString, int> byId_;
    QHash<QString, int> byIdLower_;
    QHash<QString, int> byLastComponent_;
    QHash<QString, int> byWmClass_;
    QHash<QString, int> byExec_;
};

// Guards the index and the entries its pointers lead to.
std::mutex indexMutex;

Index& index()
{
    static Index theIndex;
    return theIndex;
}

// A value with a slash is taken as a path and gets its id from the folder it lies in. In any other
// value only the ending goes: org.kde.kate.desktop gives org.kde.kate.
QString normalizedDesktopId(const QString& value, const QStringList& folders)
{
    if (value.isEmpty())
        return {};
    if (value.contains(QLatin1Char('/')))
        return idInFolders(value, folders);
    QString id = value;
    if (id.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        id.chop(8);
    return id;
}

// Goes from what the window states to what can be inferred: the two application ids,
// StartupWMClass, the class and the instance as file names, and last the executable. The first hit
// decides the bundle identifier, so another order could file a window under another id.
const DesktopEntry* matchWindow(const Index& idx, const QString& instance, const QString& wmClass,
                                const QString& gtkId, const QString& kdeId, const QString& exeName)
{
    if (const DesktopEntry* e = idx.byId(gtkId))
        return e;
    if (const DesktopEntry* e = idx.byId(kdeId))
        return e;
    if (const DesktopEntry* e = idx.byStartupWMClass(wmClass))
        return e;
    if (const DesktopEntry* e = idx.byFileName(wmClass))
        return e;
    if (const DesktopEntry* e = idx.byFileName(instance))
        return e;
    return idx.byExec(exeName);
}
} // namespace

AppIdentity AppIdentity::forWindow(const QString& wmClassInstance, const QString& wmClass,
                                   const QString& gtkApplicationId, const QString& kdeDesktopFile,
                                   const QString& exePath)
{
    const QString exeName = QFileInfo(exePath).fileName();
    {
        const std::lock_guard lock(indexMutex);
        Index& idx = index();
        idx.ensureBuilt();
        // The folders are filled by the build, so this has to follow ensureBuilt.
        const QString kdeId = normalizedDesktopId(kdeDesktopFile, idx.folders());
        const DesktopEntry* entry =
            matchWindow(idx, wmClassInstance, wmClass, gtkApplicationId, kdeId, exeName);
        // Finds an application installed while the program runs. No entry is held at this point,
        // so the rebuild leaves no stale pointer behind.
        if (!entry && idx.refreshIfChanged())
            entry = matchWindow(idx, wmClassInstance, wmClass, gtkApplicationId, kdeId, exeName);
        if (entry) {
            const QString name = localizedName(*entry);
            if (!name.isEmpty())
                return {name, entry->id};
            // The desktop file gives no name, so the window's class or program supplies one, while
            // the id stays that of the desktop file.
            return {!wmClass.isEmpty() ? wmClass : !exeName.isEmpty() ? exeName : entry->id, entry->id};
        }
    }
    // No desktop file: the class, the program, and as a last resort whatever else the window says.
    for (const QString& candidate :
         {wmClass, exeName, wmClassInstance, gtkApplicationId, normalizedDesktopId(kdeDesktopFile, {})}) {
        // The first text that is not empty serves as both name and identifier.
        if (!candidate.isEmpty())
            return {candidate, candidate};
    }
    return {};
}

AppIdentity AppIdentity::forFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        // The file is parsed directly because it may lie outside the applications folders; this
        // branch does not touch the index and takes no lock.
        const std::optional<DesktopEntry> entry = parseDesktopFile(path);
        // A hidden entry or one of another type keeps its file name but gets no identifier.
        if (!entry)
            return {info.fileName(), {}};
        const QString id = idInFolders(path, applicationFolders());
        const QString name = localizedName(*entry);
        return {name.isEmpty() ? id : name, id};
    }
    if (info.isFile() && info.isExecutable()) {
        // The running program shows up under its real file, so a link is named after what it points to.
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty when it cannot be resolved; the given path then supplies the
        // name.
        const QString exeName = QFileInfo(canonical.isEmpty() ? path : canonical).fileName();
        const std::lock_guard lock(indexMutex);
        Index& idx = index();
        idx.ensureBuilt();
        const DesktopEntry* entry = idx.byExec(exeName);
        if (!entry && idx.refreshIfChanged())
            entry = idx.byExec(exeName);
        if (entry) {
            const QString name = localizedName(*entry);
            return {name.isEmpty() ? exeName : name, entry->id};
        }
        return {exeName, exeName};
    }
    return {info.fileName(), {}};
}

QString AppIdentity::iconName(const QString& bundleId)
{
    if (bundleId.isEmpty())
        return {};
    const std::lock_guard lock(indexMutex);
    Index& idx = index();
    idx.ensureBuilt();
    // A miss does not look at the folders again here, unlike in forWindow and forFile.
    const DesktopEntry* entry = idx.byId(bundleId);
    return entry ? entry->icon : QString();
}

void AppIdentity::rescan()
{
    const std::lock_guard lock(indexMutex);
    index().invalidate();
}
