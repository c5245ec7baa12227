#include "projectsets/folderrows.h"
#include "core/dbutil.h"
#include "core/folderreference.h"

namespace FolderRows {

std::vector<FolderRow> load(Table table)
{
    std::vector<FolderRow> rows;
    if (!DBUtil::myDatabase)
        return rows;
    const bool projects = table == Table::Projekt;
    const auto rs = DBUtil::MySQLSelect(
        *DBUtil::myDatabase, projects ? QStringLiteral("SELECT ROWID,Name,Path,Abgeschlossen FROM Projekt")
                                      : QStringLiteral("SELECT ROWID,Name,Path FROM ProjektSet"));
    for (; rs && !rs->eof(); rs->moveNext()) {
        FolderRow row{rs->text(1), {}, rs->text(0), projects && rs->boolean(3)};
        // resolve() takes any text: not Base64, an empty record and a vanished folder all give none.
        if (const auto folder = FolderReference::resolve(rs->text(2)))
            row.path = *folder;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace FolderRows
