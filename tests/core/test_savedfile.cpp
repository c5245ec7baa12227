#include "core/savedfile.h"
#include "fullfolder.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SavedFileTest, ReplacesTheFileWholeKeepingItsModeAndItsLink)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    const mode_t oldMask = ::umask(022);

    ASSERT_TRUE(SavedFile::write(path, "eins"));
    EXPECT_EQ(contents(path), "eins");
    EXPECT_EQ(modeOf(path), 0644u) << "a new file is made as any program makes one";
    ASSERT_TRUE(SavedFile::write(dir.filePath("private"), "x", nullptr, 0600));
    EXPECT_EQ(modeOf(dir.filePath("private")), 0600u);

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(SavedFile::write(path, QByteArray(100000, 'z')));
    EXPECT_EQ(contents(path), QByteArray(100000, 'z'));
    EXPECT_EQ(modeOf(path), 0640u) << "a replaced file keeps its mode";
    ASSERT_TRUE(SavedFile::write(path, ""));
    EXPECT_EQ(contents(path), "");

    // A link is written through: it stays a link and its target holds the bytes.
    ASSERT_TRUE(QFile::link(path, dir.filePath("link")));
    ASSERT_TRUE(SavedFile::write(dir.filePath("link"), "durch"));
    EXPECT_TRUE(QFileInfo(dir.filePath("link")).isSymLink());
    EXPECT_EQ(contents(path), "durch");
    ::umask(oldMask);

    EXPECT_EQ(namesIn(dir.path()), QStringList({"a.txt", "link", "private"})) << "no temporary is left";

    QString error;
    EXPECT_FALSE(SavedFile::write(dir.filePath("missing/a.txt"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

// A cancel set by another thread before the rename leaves the old file and no temporary, whatever the size.
TEST(SavedFileTest, ACancelledWriteLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    ASSERT_TRUE(SavedFile::write(path, "alt"));
    const std::atomic<bool> cancel{true};
    for (const qsizetype size : {qsizetype(0), qsizetype(10), qsizetype(9 << 20)}) {
        SCOPED_TRACE(size);
        QString error;
        EXPECT_FALSE(SavedFile::write(path, QByteArray(size, 'n'), &error, std::nullopt, &cancel));
        EXPECT_EQ(error, "cancelled");
        EXPECT_EQ(contents(path), "alt");
        EXPECT_FALSE(
            SavedFile::write(dir.filePath("neu.txt"), QByteArray(size, 'n'), nullptr, std::nullopt, &cancel));
        EXPECT_EQ(namesIn(dir.path()), QStringList{"a.txt"}) << "no temporary is left";
    }
    const std::atomic<bool> goOn{false};
    EXPECT_TRUE(SavedFile::write(path, QByteArray(9 << 20, 'n'), nullptr, std::nullopt, &goOn));
    EXPECT_EQ(contents(path), QByteArray(9 << 20, 'n'));
}

// On a full disk a buffered writer can report a save while the file is empty (Qt 6.4's QSaveFile does so for
// files up to its 16 KB buffer): every size must fail, and the old file must stay as it was.
TEST(SavedFileTest, NothingIsReportedSavedOnAFullDisk)
{
    FullFolder full;
    if (!full.ready())
        GTEST_SKIP() << full.reason().toStdString();
    ASSERT_TRUE(full.putBeforeFilling("old.txt", "the old contents"));
    const QString old = full.path() + "/old.txt";
    const QString fresh = full.path() + "/new.txt";

    for (const qsizetype size : {qsizetype(1), qsizetype(100), qsizetype(16 * 1024), qsizetype(300 * 1024)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes(size, 'b');
        QString error;
        EXPECT_FALSE(SavedFile::write(old, bytes, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(contents(old), "the old contents");
        EXPECT_FALSE(SavedFile::write(fresh, bytes));
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(namesIn(full.path()), QStringList({".filler", "old.txt"})) << "no temporary is left";
    }

    full.makeRoom();
    EXPECT_TRUE(SavedFile::write(old, "new contents"));
    EXPECT_EQ(contents(old), "new contents");
}

// A file handed over in pieces: the pieces are the file once committed; a writer that ends without a commit,
// one cancelled between two pieces, and one that meets a full disk half-way leave the old file and no
// temporary.
TEST(SavedFileTest, AFileWrittenInPiecesIsPutInPlaceOnlyByItsCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.txt");
    ASSERT_TRUE(SavedFile::write(path, "alt"));
    const QByteArray piece(3 << 20, 'p');

    enum class End { Commit, NoCommit, CancelledBetween };
    for (const End end : {End::NoCommit, End::CancelledBetween, End::Commit}) {
        SCOPED_TRACE(int(end));
        std::atomic<bool> cancel{false};
        {
            SavedFile::Writer file(path, std::nullopt, &cancel);
            ASSERT_TRUE(file.append(piece.constData(), piece.size()));
            EXPECT_EQ(namesIn(dir.path()).size(), 2) << "the pieces go to a temporary beside the file";
            if (end == End::CancelledBetween)
                cancel = true;
            EXPECT_EQ(file.append("ende", 4), end != End::CancelledBetween);
            if (end != End::NoCommit) {
                EXPECT_EQ(file.commit(), end == End::Commit);
                EXPECT_EQ(file.errorString(), end == End::Commit ? QString() : QStringLiteral("cancelled"));
            }
            EXPECT_EQ(contents(path), end == End::Commit ? piece + "ende" : QByteArray("alt"));
        }
        EXPECT_EQ(contents(path), end == End::Commit ? piece + "ende" : QByteArray("alt"));
        EXPECT_EQ(namesIn(dir.path()), QStringList{"a.txt"}) << "no temporary is left";
    }

    FullFolder full;
    if (!full.ready())
        return;
    ASSERT_TRUE(full.putBeforeFilling("old.txt", "the old contents"));
    {
        SavedFile::Writer file(full.path() + "/old.txt");
        bool written = true;
        for (int i = 0; i < 4 && written; ++i)
            written = file.append(piece.constData(), piece.size());
        EXPECT_FALSE(written && file.commit());
        EXPECT_FALSE(file.errorString().isEmpty());
    }
    EXPECT_EQ(contents(full.path() + "/old.txt"), "the old contents");
    EXPECT_EQ(namesIn(full.path()), QStringList({".filler", "old.txt"})) << "no temporary is left";
}

} // namespace
