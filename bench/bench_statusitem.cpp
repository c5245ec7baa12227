// The status item's project menu refreshed over the 200 projects of the generated database: with the item
// of the status-item plug-in attached (its menu handed over as an NSMenuQVX at every refresh), against the
// same refresh attached to a bare QSystemTrayIcon. Both icons are real QSystemTrayIcons.
#include "bench/benchmain.h"
#include "bench/benchsupport.h"
#include "core/dbutil.h"
#include "core/globalmenu.h"
#include "framework/pluginhost.h"
#include "platform/sys/statusbarbackend.h"
#include "platform/sys/statusbarqticon.h"
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// A tray that always takes the icon, whatever the platform says, so both runs do the same work.
class AlwaysTray : public StatusBarBackend {
public:
    std::unique_ptr<StatusBarIcon> createIcon() override { return std::make_unique<StatusBarQtIcon>(false); }
    double menuThickness() const override { return 22.0; }
    bool menuIsVertical() const override { return false; }
};

// The status item without the plug-in: a bare QSystemTrayIcon.
class BareTrayItem : public StatusItem {
public:
    bool CreateMenu(double) override { return true; }
    void setHighlightMode(bool) override {}
    void setImage(const QImage& image) override { tray_.setIcon(QIcon(QPixmap::fromImage(image))); }
    void setMenu(QMenu* menu) override { tray_.setContextMenu(menu); }

private:
    QSystemTrayIcon tray_;
};

struct BenchData {
    QTemporaryDir temp;
    BenchData()
    {
        installQuietSeams();
        DBUtil::myDatabase =
            openBenchDatabase(benchDatabase(temp, QStringLiteral("statusitem.db"), /*copy=*/false));
        auto rs =
            DBUtil::myDatabase->select(QStringLiteral("SELECT ROWID FROM Projekt ORDER BY ROWID LIMIT 1"));
        if (rs && !rs->eof())
            DBUtil::CurrentProjectID = rs->text(0);
        StatusBarBackend::install(std::make_shared<AlwaysTray>());
        PluginHost& host = PluginHost::instance();
        if (!host.loadLibrary(QStringLiteral(KALUPTER_PLUGIN_DIR "/QVX_NSStatusItem_Plugin.so"))) {
            std::fprintf(stderr, "bench_statusitem: the status-item plug-in did not load\n");
            std::exit(1);
        }
        host.freeze();
    }
};

std::unique_ptr<BenchData> data;

// Makes the menu through the given factory (empty: the plug-in's status item) and refreshes it.
void refresh(benchmark::State& state, StatusItem::Factory factory)
{
    GlobalMenu::Release();
    StatusItem::setFactory(std::move(factory));
    GlobalMenu::Create();
    if (!GlobalMenu::m) {
        state.SkipWithError("no status item");
        return;
    }
    GlobalMenu::Update();
    for (auto _ : state)
        GlobalMenu::Update();
    state.counters["entries"] = double(GlobalMenu::m->actions().size());
    GlobalMenu::Release();
    StatusItem::setFactory({});
}

void BM_UpdateWithPluginStatusItem(benchmark::State& state)
{
    refresh(state, {});
}
BENCHMARK(BM_UpdateWithPluginStatusItem)->Unit(benchmark::kMillisecond);

void BM_UpdateWithBareTrayIcon(benchmark::State& state)
{
    refresh(state, [] { return std::make_unique<BareTrayItem>(); });
}
BENCHMARK(BM_UpdateWithBareTrayIcon)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv, [] { data = std::make_unique<BenchData>(); },
        [] {
            GlobalMenu::Release();
            StatusBarBackend::install(nullptr);
            DBUtil::myDatabase.reset();
            data.reset();
        });
}
