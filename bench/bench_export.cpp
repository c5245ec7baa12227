// Exports of a 200,000-row project list (10 columns, the texts the project window shows) as tab-separated
// text and as HTML, each written to a file.
#include "core/util.h"
#include "framework/dialogs.h"
#include "framework/listcontent.h"
#include "framework/textencoding.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 200000;

// Answers every save dialog with one path; nothing else is asked during an export that succeeds.
class FixedPathDialogs : public Dialogs {
public:
    explicit FixedPathDialogs(QString path) : path_(std::move(path)) {}
    void messageBox(const QString& text) override { qWarning("message box: %s", qPrintable(text)); }
    Button ask(const Question&) override { return Button::Cancel; }
    QString chooseFile(const QString&, const QList<FileFilter>&) override { return {}; }
    QString chooseFolder(const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QList<FileFilter>&) override { return path_; }

private:
    QString path_;
};

const VectorListContent& projectList()
{
    static const VectorListContent list = [] {
        const QStringList apps = {"Safari", "Mail",   "Microsoft Word", "Terminal",
                                  "Xcode",  "Finder", "Numbers"};
        const QStringList titles = {"Angebot Müller GmbH.docx",
                                    "Posteingang – 3 ungelesen",
                                    "README.md",
                                    "bash — 80×24",
                                    "Projektplan 2026.numbers",
                                    ""};
        VectorListContent l;
        l.setHeadings({"Datum", "Start", "Ende", "Programm", "Dokument", "Benutzer", "Profil", "Dauer",
                       "Stundensatz", "Betrag"});
        l.reserveRows(kRows);
        for (int r = 0; r < kRows; ++r) {
            const int minute = r % 600;
            const QString start = QStringLiteral("%1:%2:00")
                                      .arg(8 + minute / 60, 2, 10, QLatin1Char('0'))
                                      .arg(minute % 60, 2, 10, QLatin1Char('0'));
            const QString date = QStringLiteral("%1.12.2026").arg(1 + r % 28, 2, 10, QLatin1Char('0'));
            const QString duration = QStringLiteral("00:%1:00").arg(r % 10, 2, 10, QLatin1Char('0'));
            l.addRow({date, start, start, apps[r % apps.size()], titles[r % titles.size()], "jmueller",
                      "Basisprofil", duration, QStringLiteral("%1,00 €").arg(40 + r % 50),
                      QStringLiteral("%1,50 €").arg(r % 100)});
        }
        return l;
    }();
    return list;
}

void setCounters(benchmark::State& state, const QString& path)
{
    state.counters["bytes"] = static_cast<double>(QFile(path).size());
    state.counters["rows"] = kRows;
}

void BM_ExportList(benchmark::State& state)
{
    const auto encoding = static_cast<quint32>(state.range(0));
    const VectorListContent& list = projectList();
    QTemporaryDir dir;
    const QString path = dir.filePath("export.txt");
    Dialogs::install(std::make_unique<FixedPathDialogs>(path));
    for (auto _ : state)
        Util::ExportList("text/plain", ".txt", list, "Projekt", encoding, "\r");
    setCounters(state, path);
    Dialogs::install(nullptr);
}
BENCHMARK(BM_ExportList)
    ->Arg(TextEncoding::MacRoman)
    ->Arg(TextEncoding::UTF8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ExportListHtml(benchmark::State& state)
{
    const VectorListContent& list = projectList();
    QTemporaryDir dir;
    const QString path = dir.filePath("export.html");
    Dialogs::install(std::make_unique<FixedPathDialogs>(path));
    for (auto _ : state)
        Util::exportlisthtml(list, "Projekt", "1.234,50 €", "12:34:56", 10, 9, 8);
    setCounters(state, path);
    Dialogs::install(nullptr);
}
BENCHMARK(BM_ExportListHtml)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_Html(benchmark::State& state)
{
    const QString plain = QStringLiteral("Angebot Müller GmbH.docx");
    const QString escaped = QStringLiteral("Angebot <Müller & Söhne>.docx");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Util::html(plain));
        benchmark::DoNotOptimize(Util::html(escaped));
    }
}
BENCHMARK(BM_Html);

} // namespace

BENCHMARK_MAIN();
