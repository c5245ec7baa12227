// The project report of a project with 2,000 entries printed to a PDF file: the whole command from the
// printer dialog's answer to the finished file, in the normal view (2,000 printed rows, every name measured
// and printed as a block) and in the summed view.
#include "bench/benchmain.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/graphics.h"
#include "framework/listbox.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kEntries = 2000;

// Answers every printer dialog with a PDF file of the page setup it was given.
class PdfDialogs : public Dialogs {
public:
    explicit PdfDialogs(QString path) : path_(std::move(path)) {}
    void messageBox(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
    Button ask(const Question&) override { return Button::Cancel; }
    QString chooseFile(const QString&, const QList<FileFilter>&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QList<FileFilter>&) override { return {}; }
    std::unique_ptr<Graphics> openPrinterDialog(const PageSetup& page) override
    {
        return PrinterGraphics::pdfFile(path_, page.layout());
    }

private:
    QString path_;
};

struct BenchData {
    QTemporaryDir temp;
    App app;
    DocWindow* window = nullptr;
    QString pdf;

    BenchData()
    {
        // The program's own database, in a private home.
        qputenv("HOME", temp.path().toUtf8());
        qputenv("XDG_DATA_HOME", (temp.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (temp.path() + "/config").toUtf8());
        installQuietSeams();
        pdf = temp.filePath("report.pdf");
        Dialogs::install(std::make_unique<PdfDialogs>(pdf));
        app.pref = std::make_unique<pref>();
        app.CheckDB();
        if (!DBUtil::myDatabase) {
            std::fprintf(stderr, "cannot open the database\n");
            std::exit(1);
        }
        Database& db = *DBUtil::myDatabase;
        db.execute(QStringLiteral("INSERT INTO Projekt (Name, Budget) VALUES ('Umbau Rathaus', 5000000)"));
        const qint64 project = db.lastRowId();
        static const char* const names[] = {
            "Safari",
            "Mail",
            "Microsoft Word",
            "Terminal",
            "Xcode",
            "Finder",
            "Angebot für die Sanierung der Fassade und des Dachstuhls im Ostflügel samt Gerüst und Baustrom",
            "Fahrtkosten Baustelle"};
        db.execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < kEntries; ++i) {
            const bool expense = i % 8 == 7;
            const QString moment =
                QDateTime(QDate(2024, 3, 1).addDays(i / 40), QTime(8, 0).addSecs(i % 40 * 600))
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            db.execute(
                QStringLiteral("INSERT INTO Zeit (ProjektID, AppName, Date, Time, Dauer, Lohn, Spesen, "
                               "Stundenlohn, Deleted, Ignore, Pause, SortDate) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, 6000, 0, 0, 0, 20240301)"),
                {project, QString::fromUtf8(names[i % 8]), moment, moment, expense ? 0 : 300 * 60 + i,
                 expense ? 0 : 500 + i, expense ? 1250 : 0});
        }
        db.execute(QStringLiteral("COMMIT"));
        DBUtil::CurrentProjectID = QString::number(project);
        window = Implicit<DocWindow>();
        window->show();
    }

    void showView(bool summed)
    {
        QEventLoop loop;
        const auto connection = QObject::connect(window, &DocWindow::listRefreshed, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (window->CheckSumme()->isChecked() != summed)
            window->CheckSumme()->setChecked(summed);
        else
            window->UpdateList();
        loop.exec();
        QObject::disconnect(connection);
    }
};

BenchData& data()
{
    static BenchData instance;
    return instance;
}

void BM_PrintToPdf(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    data().showView(summed);
    for (auto _ : state)
        data().window->PrintProjekt();
    state.counters["rows"] = double(data().window->Liste()->rowCount());
    state.counters["pages"] = double(data().window->pagenr);
    state.counters["pdfKiB"] = double(QFileInfo(data().pdf).size()) / 1024.0;
    state.SetLabel(summed ? "summed view" : "normal view");
}
BENCHMARK(BM_PrintToPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data(); },
        [] {
            for (QWidget* w : WindowRegistry::windows())
                delete w;
            DBUtil::myDatabase.reset();
        });
}
