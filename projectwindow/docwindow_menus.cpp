// The menu items the project window answers while it is in front, and which of them can be chosen.
#include "core/dbutil.h"
#include "core/menu.h"
#include "core/util.h"
#include "framework/listbox.h"
#include "framework/textencoding.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"
#include "tracking/docpalette.h"

#include <QCheckBox>
#include <QLabel>

#include <numeric>

namespace {

// The exports leave out the data columns behind the shown ones (row id, rate, deleted marker).
MenuItem* item(const char* name)
{
    return Menu::instance()->find(QString::fromLatin1(name));
}

void enableItem(const char* name, bool on)
{
    if (MenuItem* found = item(name))
        found->setEnabled(on);
}

// The current row: of the selected rows the one shown highest, as a shown row; -1 when none is selected.
int currentShownRow(const ListBox& list, const std::vector<int>& selected)
{
    int current = -1;
    for (const int row : selected) {
        const int shown = list.shownRowOf(row);
        if (shown >= 0 && (current < 0 || shown < current))
            current = shown;
    }
    return current;
}

void exportText(DocWindow& window, const char* fileType, const char* extension, quint32 encoding)
{
    const std::shared_ptr<const ListBox::FrozenRows> rows = window.frozenRowsInParts(true);
    if (!rows)
        return;
    Util::ExportList(QString::fromLatin1(fileType), QString::fromLatin1(extension),
                     ShownColumns(rows, EntryColumn::kVisible), window.windowTitle(), encoding,
                     QStringLiteral("\r"));
}

} // namespace

void DocWindow::AddMenuHandlers()
{
    const std::pair<const char*, bool (DocWindow::*)()> handlers[] = {
        {"FileClose", &DocWindow::_FileClose_Action},
        {"FileSave", &DocWindow::_FileSave_Action},
        {"FilePrint", &DocWindow::_FilePrint_Action},
        {"EditUpdateSpesen", &DocWindow::_EditUpdateSpesen_Action},
        {"ExportFuerExcel", &DocWindow::_ExportFuerExcel_Action},
        {"ExportFuerAppleWorks", &DocWindow::_ExportFuerAppleWorks_Action},
        {"ExportAlsTextdatei", &DocWindow::_ExportAlsTextdatei_Action},
        {"ExportAlsHTMLDatei", &DocWindow::_ExportAlsHTMLDatei_Action},
        {"ToolsProgramme", &DocWindow::_ToolsProgramme_Action},
        {"EditClear", &DocWindow::_EditClear_Action},
        {"EditProfilsetzen", &DocWindow::_EditProfilsetzen_Action},
        {"EditWiederherstellen", &DocWindow::_EditWiederherstellen_Action},
        {"EditSelectAll", &DocWindow::_EditSelectAll_Action},
        {"ExportAlsTextdateiinUTF8", &DocWindow::_ExportAlsTextdateiinUTF8_Action},
        {"EditDetails", &DocWindow::_EditDetails_Action},
    };
    for (const auto& [name, handler] : handlers)
        menuHandlers_[QString::fromLatin1(name)] = handler;
}

bool DocWindow::menuAction(const QString& itemName)
{
    const auto it = menuHandlers_.find(itemName);
    return it != menuHandlers_.end() && (this->*(it->second))();
}

void DocWindow::enableMenuItems()
{
    // The row and the project are looked at apart: the row rules hold also while no project is current.
    // Read once: with every row of a large project selected this is the costly part of the pass.
    const std::vector<int> selected = liste_->selectedRows();
    const int row = currentShownRow(*liste_, selected);
    if (row < 0) {
        enableItem("EditClear", false);
        enableItem("EditWiederherstellen", false);
    } else {
        if (!liste_->cellText(row, EntryColumn::ID).isEmpty())
            enableItem("EditDetails", true);
        const QString marker = liste_->cellText(row, EntryColumn::Deleted);
        enableItem("EditClear", marker == QLatin1String("U"));
        enableItem("EditWiederherstellen", marker == QLatin1String("D"));
    }

    if (!DBUtil::CurrentProjectID.isEmpty()) {
        for (const char* name : {"ExportAlsHTMLDatei", "ExportAlsTextdatei", "ExportFuerAppleWorks",
                                 "ExportAlsTextdateiinUTF8", "ExportFuerExcel", "FileExporttotable",
                                 "EditUpdateSpesen", "FileSave", "FilePrint", "ToolsProgramme"})
            enableItem(name, true);
        // Applying a profile writes single entries; the summed view shows none.
        if (!checkSumme_->isChecked())
            enableItem("EditProfilsetzen", !selected.empty());
    }
}

bool DocWindow::_FileClose_Action()
{
    WindowRegistry::close(this);
    return true;
}

bool DocWindow::_FileSave_Action()
{
    // Asked without creating the palette: a closed palette has no running slice to book.
    if (Util::DoesDocPaletteExist())
        Find<DocPalette>()->savefile();
    return true;
}

bool DocWindow::_FilePrint_Action()
{
    PrintProjekt();
    return true;
}

bool DocWindow::_EditUpdateSpesen_Action()
{
    updatespesen();
    return true;
}

bool DocWindow::_ExportFuerExcel_Action()
{
    exportText(*this, "text/tab-separated-values", ".xls", TextEncoding::MacRoman);
    return true;
}

bool DocWindow::_ExportFuerAppleWorks_Action()
{
    exportText(*this, "text/appleworks", ".txt", TextEncoding::MacRoman);
    return true;
}

bool DocWindow::_ExportAlsTextdatei_Action()
{
    exportText(*this, "text/plain", ".txt", TextEncoding::MacRoman);
    return true;
}

bool DocWindow::_ExportAlsHTMLDatei_Action()
{
    const std::shared_ptr<const ListBox::FrozenRows> rows = frozenRowsInParts(true);
    if (!rows)
        return true;
    Util::exportlisthtml(ShownColumns(rows, EntryColumn::kVisible), windowTitle(), summeGeld_->text(),
                         summeZeit_->text(), EntryColumn::kVisible, EntryColumn::Betrag, EntryColumn::Zeit);
    return true;
}

bool DocWindow::_ToolsProgramme_Action()
{
    DBUtil::EditCurrentProfile();
    return true;
}

bool DocWindow::_EditClear_Action()
{
    DoDelete();
    return true;
}

bool DocWindow::_EditProfilsetzen_Action()
{
    ApplyProfileToRecords();
    return true;
}

bool DocWindow::_EditWiederherstellen_Action()
{
    DoUndelete();
    return true;
}

bool DocWindow::_EditSelectAll_Action()
{
    const int count = liste_->rowCount();
    std::vector<int> rows(size_t(std::max(0, count)));
    std::iota(rows.begin(), rows.end(), 0);
    // The first row handed over becomes the current one. The current row stays (else the top row takes
    // it), so the view keeps its place instead of scrolling to wherever source row 0 is shown.
    int current = liste_->currentSourceRow();
    if (current < 0)
        current = liste_->sourceRowAt(0);
    if (current > 0 && current < count)
        std::swap(rows[0], rows[size_t(current)]);
    liste_->setSelectedRows(rows);
    return true;
}

bool DocWindow::_ExportAlsTextdateiinUTF8_Action()
{
    exportText(*this, "text/plain", ".txt", TextEncoding::UTF8);
    return true;
}

bool DocWindow::_EditDetails_Action()
{
    ShowDetails();
    return true;
}
