// The benchmark database generator as the benchmarks and the runs at scale use it: every folder reference it
// stores names a real folder that holds its reference file, and its sets are the customers' folders plus one
// set of every project.
#include "core/folderreference.h"
#include "core/referencefile.h"
#include "framework/database.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

TEST(GeneratedData, EveryPathIsTheReferenceOfARealFolderAndTheSetsHoldTheProjectsInTheirFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("bench.db");
    QProcess gen;
    gen.start(QStringLiteral(KALUPTER_BINARY "-gendb"),
              {file, "--rows", "3000", "--projects", "30", "--big", "600"});
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("bench-folders/Kunden")).isDir()) << "the folders lie beside the file";

    Database db;
    ASSERT_TRUE(db.connect(file));
    // Each row's folder exists and holds "<folder>/<folder>.klp" (or ".kls") naming the row.
    std::map<qint64, QString> folders[2];
    const char* tables[2] = {"Projekt", "ProjektSet"};
    const char* extensions[2] = {".klp", ".kls"};
    for (int t = 0; t < 2; ++t) {
        auto rs = db.select(QStringLiteral("SELECT ROWID, Name, Path FROM %1").arg(QLatin1String(tables[t])));
        ASSERT_TRUE(rs);
        for (; !rs->eof(); rs->moveNext()) {
            SCOPED_TRACE(rs->text(1).toStdString());
            const auto folder = FolderReference::resolve(rs->text(2));
            ASSERT_TRUE(folder.has_value()) << rs->text(2).toStdString();
            EXPECT_EQ(ReferenceFile::displayName(*folder), rs->text(1));
            ReferenceFile::Content content;
            ASSERT_EQ(
                ReferenceFile::read(ReferenceFile::pathFor(*folder, QLatin1String(extensions[t])), &content),
                ReferenceFile::Status::Valid);
            EXPECT_EQ(content.id, rs->text(0));
            folders[t][rs->int64(0)] = *folder;
        }
    }
    ASSERT_EQ(folders[0].size(), 30u);
    ASSERT_EQ(folders[1].size(), 4u) << "three customers and the set of every project";

    // A customer's set holds exactly the projects inside its folder; the last set holds them all.
    for (const auto& [set, setFolder] : folders[1]) {
        SCOPED_TRACE(setFolder.toStdString());
        auto rs =
            db.select(QStringLiteral("SELECT ProjektID FROM ProjektSetProjekte WHERE ProjektSet = ?"), {set});
        std::set<qint64> members;
        for (; rs && !rs->eof(); rs->moveNext())
            members.insert(rs->int64(0));
        std::set<qint64> inside;
        for (const auto& [project, projectFolder] : folders[0])
            if (FolderReference::isSameOrBelow(projectFolder, setFolder))
                inside.insert(project);
        EXPECT_EQ(members, inside);
        if (set == 4) {
            EXPECT_EQ(members.size(), 30u);
        }
    }
}

} // namespace
