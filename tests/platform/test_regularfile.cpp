// Opening outside files only when they are regular files: every kind of special file in their place is
// refused at once, without blocking and without touching it.
#include "platform/regularfile.h"
#include "specialfiles.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Checks that RegularFile opens plain files and links to them, and turns away special files
// quickly and without changing them. The special files come from a shared list of makers, each run
// in a fresh temporary folder with a scratch folder for whatever it needs besides. The second test
// follows reading and appending through a link, creating a new file, and the error for a missing
// one.
class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        scratch = dir.path() + "/scratch";
        ASSERT_TRUE(QDir().mkpath(scratch));
    }
    QTemporaryDir dir;
    QString scratch;
};

TEST_F(RegularFileTest, SpecialFilesAreRefusedWithoutWaitingAndLeftAsTheyWere)
{
    int made = 0;
    for (const SpecialFile& special : specialFiles()) {
        SCOPED_TRACE(special.name);
        const QString path = dir.path() + "/" + special.name;
        // Emptied for each kind, so that nothing a previous maker left there can get in the way of
        // the next.
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch);
        if (!special.make(path, scratch))
            continue; // a device needs root
        ++made;
        // lstat describes the entry itself, even where it is a link, so a replaced or altered
        // entry shows up in the comparison below.
        struct stat before {};
        ::lstat(QFile::encodeName(path).constData(), &before);

        // Covers both open attempts. A plain open of a FIFO, for example, would block until
        // somebody opened the other end.
        QElapsedTimer timer;
        timer.start();
        QFile file;
        QString error;
        EXPECT_FALSE(RegularFile::openForReading(file, path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(RegularFile::openForAppending(file, path, &error));
        EXPECT_FALSE(file.isOpen());
        EXPECT_LT(timer.elapsed(), 2000) << "never waits on the file";
        EXPECT_EQ(RegularFile::kindOf(path), RegularFile::Kind::Other);

        struct stat after {};
        ::lstat(QFile::encodeName(path).constData(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    // Kinds that cannot be made are skipped, so this keeps the test from passing with hardly
    // anything tried.
    EXPECT_GE(made, 6);
}

TEST_F(RegularFileTest, RegularFilesAndLinksToThemOpenAndAppending)
{
    const QString file = dir.path() + "/plain";
    const QString link = dir.path() + "/link";
    {
        // The inner scope closes the file, so its content is written out before it is read through
        // the link.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("eins\n");
    }
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(RegularFile::kindOf(file), RegularFile::Kind::Regular);
    EXPECT_EQ(RegularFile::kindOf(link), RegularFile::Kind::LinkToRegular);
    EXPECT_EQ(RegularFile::kindOf(dir.path() + "/missing"), RegularFile::Kind::Missing);

    QFile in;
    ASSERT_TRUE(RegularFile::openForReading(in, link));
    // The file keeps the path it was asked for, not the link's target.
    EXPECT_EQ(in.fileName(), link);
    EXPECT_EQ(in.readAll(), "eins\n");
    in.close();

    QFile out;
    ASSERT_TRUE(RegularFile::openForAppending(out, link));
    out.write("zwei\n");
    out.close();
    const QString created = dir.path() + "/new.log";
    ASSERT_TRUE(RegularFile::openForAppending(out, created));
    out.write("x");
    out.close();
    // In Qt's permission flags 0x0077 covers group and others, so the new file is open to its
    // owner alone.
    EXPECT_EQ(QFileInfo(created).permissions() & 0x0077, 0) << "created private";

    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // Read through the real path: the appended line went into the link's target, behind the text
    // already there.
    EXPECT_EQ(check.readAll(), "eins\nzwei\n");
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    QString error;
    // in was closed above and is used again; the missing path must give an error text as well as
    // false.
    EXPECT_FALSE(RegularFile::openForReading(in, dir.path() + "/missing", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
