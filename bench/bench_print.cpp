// The project report of the benchmark database's 200,000-entry project printed to a PDF file with the system
// log on: the whole command from the printer dialog's answer to the finished file, in the normal view (every
// row printed) and in the summed view, against a plain QPdfWriter drawing the same rows.
#include "bench/benchmain.h"
#include "benchsupport.h"
#include "core/app.h"
#include "core/dbutil.h"
#include "core/pref.h"
#include "framework/database.h"
#include "framework/dialogs.h"
#include "framework/graphics.h"
#include "framework/listbox.h"
#include "framework/pagesetup.h"
#include "framework/systemlog.h"
#include "framework/windowregistry.h"
#include "projectwindow/docwindow.h"
#include "projectwindow/entrylist.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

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

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct BenchData {
    QTemporaryDir temp;
    App app;
    DocWindow* window = nullptr;
    QString pdf;
    qint64 entries = 0;

    BenchData()
    {
        // The program's own database folder in a private home, holding a copy of the benchmark database.
        qputenv("HOME", temp.path().toUtf8());
        qputenv("XDG_DATA_HOME", (temp.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (temp.path() + "/config").toUtf8());
        installQuietSeams();
        QDir().mkpath(temp.path() + "/data/kalupter");
        const QString source = benchDatabase(temp, QStringLiteral("source.db"), /*copy=*/false);
        if (!QFile::copy(source, temp.path() + "/data/kalupter/kalupter.db")) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            std::exit(1);
        }
        pdf = temp.filePath("report.pdf");
        Dialogs::install(std::make_unique<PdfDialogs>(pdf));
        app.pref = std::make_unique<pref>();
        app.CheckDB();
        if (!DBUtil::myDatabase) {
            std::fprintf(stderr, "cannot open the database\n");
            std::exit(1);
        }
        const auto [project, count] = projectNearSize(*DBUtil::myDatabase, 200'000);
        entries = count;
        DBUtil::CurrentProjectID = QString::number(project);
        window = Implicit<DocWindow>();
        window->show();
        // The log as the program has it: every printed row writes its line to the system log.
        SystemLog::install(nullptr);
    }

    void showView(bool summed)
    {
        QEventLoop loop;
        const auto connection = QObject::connect(window, &DocWindow::listRefreshed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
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

// The reference: the same rows' texts drawn by a plain QPdfWriter on the same page, one drawText per cell
// and a new page every page's worth of rows, without measuring or wrapping anything.
void plainWriter(const QString& path)
{
    ListBox* list = data().window->Liste();
    QPdfWriter writer(path);
    writer.setPageLayout(PageSetup().layout());
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("geneva"));
    font.setPointSizeF(9);
    painter.setFont(font);
    const QRect page = writer.pageLayout().paintRectPixels(72);
    const int rowsPerPage = (page.height() - 260) / 20;
    const int count = list->rowCount();
    for (int row = 0; row < count; ++row) {
        if (row > 0 && row % rowsPerPage == 0)
            writer.newPage();
        const int y = 150 + row % rowsPerPage * 20;
        painter.drawText(60, y, list->cellText(row, EntryColumn::Programm));
        painter.drawText(250, y, list->cellText(row, EntryColumn::Datum));
        painter.drawText(320, y, list->cellText(row, EntryColumn::Zeit));
        painter.drawText(390, y, list->cellText(row, EntryColumn::Stundenlohn));
        painter.drawText(450, y, list->cellText(row, EntryColumn::Betrag));
    }
}

// Each iteration prints the project through the program's command and then through the plain writer;
// the ratio of their times (the main thread's CPU, which no other load on the machine inflates) is the
// figure to hold to 1.5.
void BM_PrintAgainstPlainWriter(benchmark::State& state)
{
    const bool summed = state.range(0) == 1;
    data().showView(summed);
    double print = 0, plain = 0, printWall = 0, plainWall = 0, held = 0;
    int n = 0;
    HeldWatch watch;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        double t0 = threadCpuSeconds();
        watch.start();
        data().window->PrintProjekt();
        print += threadCpuSeconds() - t0;
        printWall += double(wall.restart()) / 1000;
        held = std::max(held, watch.finish());
        wall.restart();
        t0 = threadCpuSeconds();
        plainWriter(data().temp.filePath("plain.pdf"));
        plain += threadCpuSeconds() - t0;
        plainWall += double(wall.elapsed()) / 1000;
        ++n;
    }
    state.counters["rows"] = double(data().window->Liste()->rowCount());
    state.counters["pages"] = double(data().window->pagenr);
    state.counters["print_cpu_s"] = print / n;
    state.counters["plain_cpu_s"] = plain / n;
    state.counters["print_wall_s"] = printWall / n;
    state.counters["plain_wall_s"] = plainWall / n;
    state.counters["ratio"] = plain > 0 ? print / plain : 0;
    // The longest the event loop was held from the printer dialog's answer to the end of the job.
    state.counters["held_ms"] = held;
    state.SetLabel(summed ? "summed view" : "normal view");
}
BENCHMARK(BM_PrintAgainstPlainWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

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
