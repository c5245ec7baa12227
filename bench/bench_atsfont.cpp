// The font classes over the installed fonts: refreshing a font list, walking all families and reading one
// name, each through the plug-in as the program would call it and beside a naive path that asks fontconfig
// and opens every face with FreeType at each call (what the registry's face cache saves).
#include "framework/pluginhost.h"
#include "framework/systemlog.h"
#include "platform/sys/fontregistry.h"
#include "platform/sys/syshandles.h"

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include <set>
#include <string>
#include <vector>

namespace {
using namespace Qt::StringLiterals;

class QuietLog : public SystemLog {
public:
    void writeLine(Level, const QString&) override {}
};

PluginHost& host()
{
    static bool loaded = false;
    PluginHost& h = PluginHost::instance();
    if (!loaded) {
        SystemLog::install(std::make_unique<QuietLog>());
        h.loadLibrary(QStringLiteral(KALUPTER_ATS_PLUGIN));
        loaded = true;
    }
    return h;
}

template <typename Signature> PluginMethod<Signature> bind(const QString& text)
{
    return host().Method<Signature>(text);
}

// The files and face indexes of fontconfig's scalable faces, asked anew.
std::vector<std::pair<std::string, int>> listFaces()
{
    std::vector<std::pair<std::string, int>> faces;
    FcPattern* pattern = FcPatternBuild(nullptr, FC_SCALABLE, FcTypeBool, FcTrue, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            if (file)
                faces.emplace_back(reinterpret_cast<const char*>(file), index);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return faces;
}

FT_Library library()
{
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return lib;
}

void BM_FontListUpdate(benchmark::State& state)
{
    ZorvaObject list = host().newInstance(u"ATSFontListQVX");
    auto update = bind<void(ZorvaObject)>(u"ATSFontListQVX.Update"_s);
    for (auto _ : state)
        update(list);
    state.counters["fonts"] = double(host().propertyInteger(list, u"Count"));
    Sys::release(list);
}
BENCHMARK(BM_FontListUpdate)->Unit(benchmark::kMicrosecond);

// The worst case: the installed fonts changed, so fontconfig's configuration and the registry are read again
// before the list is refreshed.
void BM_FontListUpdateAfterFontsChanged(benchmark::State& state)
{
    ZorvaObject list = host().newInstance(u"ATSFontListQVX");
    auto update = bind<void(ZorvaObject)>(u"ATSFontListQVX.Update"_s);
    for (auto _ : state) {
        FontRegistry::instance().rescan();
        update(list);
    }
    QCoreApplication::processEvents(); // the change notifications
    state.counters["fonts"] = double(host().propertyInteger(list, u"Count"));
    Sys::release(list);
}
BENCHMARK(BM_FontListUpdateAfterFontsChanged)->Unit(benchmark::kMillisecond);

// The list as a naive implementation would make it: every SFNT face opened to learn that it qualifies.
void BM_FontListUpdateNaive(benchmark::State& state)
{
    std::size_t kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (const auto& [file, index] : listFaces()) {
            FT_Face face = nullptr;
            if (FT_New_Face(library(), file.c_str(), index, &face) == 0) {
                kept += FT_IS_SFNT(face) ? 1 : 0;
                FT_Done_Face(face);
            }
        }
    }
    state.counters["fonts"] = double(kept);
}
BENCHMARK(BM_FontListUpdateNaive)->Unit(benchmark::kMillisecond);

void BM_IterateAllFamilies(benchmark::State& state)
{
    ZorvaObject iterator = host().newInstance(u"ATSFontFamilyIteratorQVX");
    auto reset = bind<void(ZorvaObject)>(u"ATSFontFamilyIteratorQVX.Reset"_s);
    auto next =
        bind<ZorvaObject(ZorvaObject)>(u"ATSFontFamilyIteratorQVX.NextFontFamily as ATSFontFamilyQVX"_s);
    int families = 0;
    for (auto _ : state) {
        reset(iterator);
        families = 0;
        while (ZorvaObject family = next(iterator)) {
            ++families;
            Sys::release(family);
        }
    }
    state.counters["families"] = families;
    Sys::release(iterator);
}
BENCHMARK(BM_IterateAllFamilies)->Unit(benchmark::kMicrosecond);

// Families found by opening every face and reading its family name.
void BM_IterateAllFamiliesNaive(benchmark::State& state)
{
    std::size_t families = 0;
    for (auto _ : state) {
        std::set<std::string> names;
        for (const auto& [file, index] : listFaces()) {
            FT_Face face = nullptr;
            if (FT_New_Face(library(), file.c_str(), index, &face) == 0) {
                if (face->family_name)
                    names.insert(face->family_name);
                FT_Done_Face(face);
            }
        }
        families = names.size();
    }
    state.counters["families"] = double(families);
}
BENCHMARK(BM_IterateAllFamiliesNaive)->Unit(benchmark::kMillisecond);

void BM_FontName(benchmark::State& state)
{
    ZorvaObject list = host().newInstance(u"ATSFontListQVX");
    auto fontName = bind<ZorvaObject(ZorvaObject, std::int32_t, std::int32_t)>(
        u"ATSFontListQVX.FontName(index as integer, fontnameindex as integer) as ATSFontNameQVX"_s);
    const std::int32_t count = host().propertyInteger(list, u"Count");
    std::int32_t font = 0;
    for (auto _ : state) {
        // The full name of one font after the other, as a font menu would read them.
        ZorvaObject name = fontName(list, font, 4);
        benchmark::DoNotOptimize(name);
        if (name)
            Sys::release(name);
        font = count > 0 ? (font + 1) % std::min(count, 64) : 0;
    }
    Sys::release(list);
}
BENCHMARK(BM_FontName)->Unit(benchmark::kMicrosecond);

void BM_FontNameNaive(benchmark::State& state)
{
    const auto faces = listFaces();
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [file, index] = faces[next];
        next = (next + 1) % std::min<std::size_t>(faces.size(), 64);
        FT_Face face = nullptr;
        if (FT_New_Face(library(), file.c_str(), index, &face) == 0) {
            FT_SfntName name{};
            if (FT_Get_Sfnt_Name(face, 4, &name) == 0) {
                ZorvaString text = Sys::newString(name.string, name.string_len, kZorvaEncodingUnknown);
                benchmark::DoNotOptimize(text);
                Sys::release(text);
            }
            FT_Done_Face(face);
        }
    }
}
BENCHMARK(BM_FontNameNaive)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
