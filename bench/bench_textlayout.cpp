// The text-layout library as the break overlay uses it: measuring a long project name the way each redraw
// does (a new style and layout, 16 points bold, measured, dropped), beside the straightforward reference,
// HarfBuzz with the font kept open (and, for the record, a naive path that opens the face and makes a shaper
// for every call); and one whole redraw of the overlay's two lines into a 454-point-wide context.
#include "bench/benchmain.h"
#include "framework/pluginhost.h"
#include "platform/sys/cgcontext.h"
#include "platform/sys/fontregistry.h"
#include "platform/sys/textlayout/textlayoutapi.h"
#include "tracking/pausenoverlaytext.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <hb-ft.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

void* library()
{
    static void* handle = dlopen(
        (std::string(KALUPTER_FRAMEWORKS_DIR) + "/" + kTextLayoutBundleName + "/" + kTextLayoutExecutableName)
            .c_str(),
        RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Fn> Fn fn(const char* name)
{
    return reinterpret_cast<Fn>(library() ? dlsym(library(), name) : nullptr);
}

struct Functions {
    ATSUCreateStyleFn createStyle = fn<ATSUCreateStyleFn>("ATSUCreateStyle");
    ATSUDisposeStyleFn disposeStyle = fn<ATSUDisposeStyleFn>("ATSUDisposeStyle");
    ATSUSetAttributesFn setAttributes = fn<ATSUSetAttributesFn>("ATSUSetAttributes");
    ATSUCreateTextLayoutFn createLayout = fn<ATSUCreateTextLayoutFn>("ATSUCreateTextLayout");
    ATSUDisposeTextLayoutFn disposeLayout = fn<ATSUDisposeTextLayoutFn>("ATSUDisposeTextLayout");
    ATSUSetTextPointerLocationFn setText = fn<ATSUSetTextPointerLocationFn>("ATSUSetTextPointerLocation");
    ATSUSetRunStyleFn setRunStyle = fn<ATSUSetRunStyleFn>("ATSUSetRunStyle");
    ATSUSetLayoutControlsFn setControls = fn<ATSUSetLayoutControlsFn>("ATSUSetLayoutControls");
    ATSUMeasureTextFn measure = fn<ATSUMeasureTextFn>("ATSUMeasureText");
    ATSUDrawTextFn draw = fn<ATSUDrawTextFn>("ATSUDrawText");
};

const Functions& functions()
{
    static Functions f;
    return f;
}

// A project name as people write them, 200 characters with umlauts and punctuation.
QString projectName()
{
    QString name =
        QStringLiteral("Kundenprojekt Müller & Söhne GmbH – Relaunch der Website, Phase 2: Konzeption, "
                       "Gestaltung und Umsetzung des neuen Bestellwegs (inkl. Schnittstelle zur "
                       "Warenwirtschaft), Abstimmung mit Frau Weiß");
    while (name.size() < 200)
        name += QStringLiteral(" und Team");
    return name.left(200);
}

// One text as the overlay handles it: a new style and layout, measured, drawn when a context is given.
double overlayText(const QString& text, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                   std::uint32_t context, double y)
{
    const Functions& f = functions();
    TextStyleRef style = 0;
    f.createStyle(&style);
    const TextFixed size = 16 << 16;
    const std::uint8_t bold = 1;
    const std::uint16_t rgb[3] = {std::uint16_t(red * 257), std::uint16_t(green * 257),
                                  std::uint16_t(blue * 257)};
    const TextTag tags[] = {kTextSizeTag, kTextBoldTag, kTextColorTag};
    const std::size_t sizes[] = {4, 1, 6};
    const void* values[] = {&size, &bold, rgb};
    f.setAttributes(style, 3, tags, sizes, values);
    TextLayoutRef layout = 0;
    f.createLayout(&layout);
    f.setText(layout, text.utf16(), kTextFromBeginning, kTextToEnd, TextOffset(text.size()));
    f.setRunStyle(layout, style, 0, TextOffset(text.size()));
    if (context) {
        const TextTag contextTag[] = {kTextDrawingContextTag};
        const std::size_t contextSize[] = {4};
        const void* contextValue[] = {&context};
        f.setControls(layout, 1, contextTag, contextSize, contextValue);
    }
    TextFixed before = 0, after = 0, ascent = 0, descent = 0;
    f.measure(layout, 0, TextOffset(text.size()), &before, &after, &ascent, &descent);
    if (context)
        f.draw(layout, 0, TextOffset(text.size()), 74 << 16, TextFixed((y + descent / 65536.0) * 65536));
    f.disposeLayout(layout);
    f.disposeStyle(style);
    return after / 65536.0;
}

void BM_MeasureNameWithCache(benchmark::State& state)
{
    if (!library()) {
        state.SkipWithError("the text-layout library is missing");
        return;
    }
    const QString name = projectName();
    for (auto _ : state)
        benchmark::DoNotOptimize(overlayText(name, 129, 126, 128, 0, 0));
}
BENCHMARK(BM_MeasureNameWithCache)->Unit(benchmark::kMicrosecond);

// The advance of the text shaped at 16 points with a font scaled to its units per em.
double shapedWidth(hb_font_t* font, int unitsPerEm, const QString& text)
{
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, text.utf16(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    double width = 0;
    for (unsigned i = 0; i < count; ++i)
        width += pos[i].x_advance * 16.0 / unitsPerEm;
    hb_buffer_destroy(buffer);
    return width;
}

// What measuring costs without the registry's cache: the face file opened and a shaper made for every call.
void BM_MeasureNameOpeningTheFaceEachTime(benchmark::State& state)
{
    FontRegistry& fonts = FontRegistry::instance();
    const std::uint32_t face = fonts.defaultFont(true);
    const QByteArray file = fonts.fileName(face).toLocal8Bit();
    const int index = fonts.faceIndex(face);
    const QString name = projectName();
    FT_Library freetype = nullptr;
    FT_Init_FreeType(&freetype);
    for (auto _ : state) {
        FT_Face ftFace = nullptr;
        if (FT_New_Face(freetype, file.constData(), index, &ftFace) != 0) {
            state.SkipWithError("the face cannot be opened");
            break;
        }
        hb_face_t* hbFace = hb_ft_face_create_referenced(ftFace);
        hb_font_t* hbFont = hb_font_create(hbFace);
        hb_font_set_scale(hbFont, ftFace->units_per_EM, ftFace->units_per_EM);
        benchmark::DoNotOptimize(shapedWidth(hbFont, ftFace->units_per_EM, name));
        hb_font_destroy(hbFont);
        hb_face_destroy(hbFace);
        FT_Done_Face(ftFace);
    }
    FT_Done_FreeType(freetype);
}
BENCHMARK(BM_MeasureNameOpeningTheFaceEachTime)->Unit(benchmark::kMicrosecond);

// The straightforward reference: HarfBuzz over a FreeType face that stays open, shaping the same name at the
// same size, with only the buffer made for each call.
class KeptOpenShaper {
public:
    KeptOpenShaper()
    {
        FontRegistry& fonts = FontRegistry::instance();
        const std::uint32_t face = fonts.defaultFont(true);
        const QByteArray file = fonts.fileName(face).toLocal8Bit();
        FT_Init_FreeType(&freetype_);
        if (FT_New_Face(freetype_, file.constData(), fonts.faceIndex(face), &face_) != 0) {
            face_ = nullptr;
            return;
        }
        hb_face_t* hbFace = hb_ft_face_create_referenced(face_);
        font_ = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        hb_font_set_scale(font_, face_->units_per_EM, face_->units_per_EM);
    }
    ~KeptOpenShaper()
    {
        if (font_)
            hb_font_destroy(font_);
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(freetype_);
    }
    bool ok() const { return font_ != nullptr; }
    double measure(const QString& text) const { return shapedWidth(font_, face_->units_per_EM, text); }

private:
    FT_Library freetype_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* font_ = nullptr;
};

void BM_MeasureNameHarfBuzzKeptOpen(benchmark::State& state)
{
    const KeptOpenShaper shaper;
    if (!shaper.ok()) {
        state.SkipWithError("the face cannot be opened");
        return;
    }
    const QString name = projectName();
    for (auto _ : state)
        benchmark::DoNotOptimize(shaper.measure(name));
}
BENCHMARK(BM_MeasureNameHarfBuzzKeptOpen)->Unit(benchmark::kMicrosecond);

// The library's measurement against the reference in the same run: the median of alternating batches of
// each, as the ratio xHarfBuzz (the library's time over the reference's).
void BM_MeasureNameAgainstHarfBuzz(benchmark::State& state)
{
    const KeptOpenShaper shaper;
    if (!library() || !shaper.ok()) {
        state.SkipWithError("the text-layout library or the face is missing");
        return;
    }
    const QString name = projectName();
    std::vector<double> ratios;
    for (auto _ : state) {
        constexpr int kBatch = 200;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(overlayText(name, 129, 126, 128, 0, 0));
        const qint64 library = timer.nsecsElapsed();
        timer.restart();
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(shaper.measure(name));
        const qint64 reference = timer.nsecsElapsed();
        ratios.push_back(double(library) / double(std::max<qint64>(1, reference)));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["xHarfBuzz"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_MeasureNameAgainstHarfBuzz)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One overlay redraw: "Pause" and a project name measured and drawn into a fresh 454 x 130 context.
void BM_OverlayRedraw(benchmark::State& state)
{
    if (!library()) {
        state.SkipWithError("the text-layout library is missing");
        return;
    }
    const QString name = QStringLiteral("Relaunch Website Müller & Söhne");
    QImage image(454, 130, QImage::Format_ARGB32_Premultiplied);
    const std::uint32_t context = CGContext::create(&image);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        benchmark::DoNotOptimize(overlayText(QStringLiteral("Pause"), 224, 0, 122, context, 76));
        benchmark::DoNotOptimize(overlayText(name, 129, 126, 128, context, 54));
    }
    CGContext::release(context);
}
BENCHMARK(BM_OverlayRedraw)->Unit(benchmark::kMicrosecond);

// The same redraw as the overlay makes it: through the text plug-in's bound style and layout members, each
// line a new pair of plug-in objects, the colours as the context's fill colour, into a 454 x 156 picture.
void BM_OverlayRedrawThroughPlugin(benchmark::State& state)
{
    if (!PausenOverlayText::available()) {
        state.SkipWithError("the text plug-in is missing");
        return;
    }
    const QString name = QStringLiteral("Relaunch Website Müller & Söhne");
    QImage image(454, 156, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        const std::uint32_t context = CGContext::create(&image);
        CGContext* c = CGContext::find(context);
        c->setFillColor(QColor(224, 0, 122));
        PausenOverlayText::draw(context, QStringLiteral("Pause"), 10, 76);
        c->setFillColor(QColor(129, 126, 128));
        PausenOverlayText::draw(context, name, 10, 54);
        CGContext::release(context);
    }
}
BENCHMARK(BM_OverlayRedrawThroughPlugin)->Unit(benchmark::kMicrosecond);

// The overlay's width question at each show: the project name measured through the plug-in.
void BM_OverlayMeasureThroughPlugin(benchmark::State& state)
{
    if (!PausenOverlayText::available()) {
        state.SkipWithError("the text plug-in is missing");
        return;
    }
    const QString name = projectName();
    for (auto _ : state)
        benchmark::DoNotOptimize(PausenOverlayText::measure(name).after);
}
BENCHMARK(BM_OverlayMeasureThroughPlugin)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(
        argc, argv,
        [] {
            PluginHost& host = PluginHost::instance();
            host.loadLibrary(PluginHost::pluginFolder() + QStringLiteral("/QVX_ATS_Plugin.so"));
            host.freeze();
        },
        [] {});
}
