#pragma once
// The text-layout library as its callers reach it: loaded with dlopen from the build's frameworks folder and
// every function looked up by name. Small helpers make styles and layouts for the tests.
#include "platform/sys/cgcontext.h"
#include "platform/sys/textlayout/textlayoutapi.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

class TextLibrary {
public:
    static void* handle()
    {
        static void* h = dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
        return h;
    }
    static std::string path()
    {
        return std::string(KALUPTER_FRAMEWORKS_DIR) + "/" + kTextLayoutBundleName + "/" +
               kTextLayoutExecutableName;
    }
    template <typename Fn> static Fn get(const char* name)
    {
        void* address = handle() ? dlsym(handle(), name) : nullptr;
        if (!address)
            ADD_FAILURE() << "the library lacks " << name;
        return reinterpret_cast<Fn>(address);
    }
};

// TEXT_FN(ATSUMeasureText) is the function of that name, looked up once.
#define TEXT_FN(name)                                                                                        \
    ([]() {                                                                                                  \
        static const name##Fn fn = TextLibrary::get<name##Fn>(#name);                                        \
        return fn;                                                                                           \
    }())

struct StyleSpec {
    double size = 16;
    bool bold = true;
    int red = -1, green = 0, blue = 0; // red < 0: no colour set
};

inline TextStyleRef makeStyle(const StyleSpec& spec = {})
{
    TextStyleRef style = 0;
    EXPECT_EQ(TEXT_FN(ATSUCreateStyle)(&style), kTextOK);
    const TextFixed size = TextFixed(spec.size * 65536);
    const std::uint8_t bold = spec.bold;
    const std::uint16_t rgb[3] = {std::uint16_t(spec.red * 257), std::uint16_t(spec.green * 257),
                                  std::uint16_t(spec.blue * 257)};
    const TextTag tags[] = {kTextSizeTag, kTextBoldTag, kTextColorTag};
    const std::size_t sizes[] = {4, 1, 6};
    const void* values[] = {&size, &bold, rgb};
    EXPECT_EQ(TEXT_FN(ATSUSetAttributes)(style, spec.red < 0 ? 2 : 3, tags, sizes, values), kTextOK);
    return style;
}

// A layout over text, which must outlive it, with one style run over the whole text.
inline TextLayoutRef makeLayout(const std::u16string& text, TextStyleRef style)
{
    TextLayoutRef layout = 0;
    EXPECT_EQ(TEXT_FN(ATSUCreateTextLayout)(&layout), kTextOK);
    EXPECT_EQ(TEXT_FN(ATSUSetTextPointerLocation)(layout, reinterpret_cast<const TextUnit*>(text.data()),
                                                  kTextFromBeginning, kTextToEnd, TextOffset(text.size())),
              kTextOK);
    if (style) {
        EXPECT_EQ(TEXT_FN(ATSUSetRunStyle)(layout, style, 0, TextOffset(text.size())), kTextOK);
    }
    return layout;
}

inline TextStatus setControl(TextLayoutRef layout, TextTag tag, std::size_t size, const void* value)
{
    const TextTag tags[] = {tag};
    const std::size_t sizes[] = {size};
    const void* values[] = {value};
    return TEXT_FN(ATSUSetLayoutControls)(layout, 1, tags, sizes, values);
}

struct Measured {
    TextStatus status;
    double before, after, ascent, descent;
};

inline Measured measure(TextLayoutRef layout, TextOffset offset = kTextFromBeginning,
                        TextOffset length = kTextToEnd)
{
    TextFixed b = 0, a = 0, asc = 0, desc = 0;
    const TextStatus status = TEXT_FN(ATSUMeasureText)(layout, offset, length, &b, &a, &asc, &desc);
    return {status, b / 65536.0, a / 65536.0, asc / 65536.0, desc / 65536.0};
}

// An image registered as a drawing context for the lifetime of the object.
class ContextImage {
public:
    ContextImage(int width, int height) : image(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        image.fill(Qt::transparent);
        id = CGContext::create(&image);
    }
    ~ContextImage() { CGContext::release(id); }
    ContextImage(const ContextImage&) = delete;
    ContextImage& operator=(const ContextImage&) = delete;

    // The box of pixels with ink, in y-up points of the context; empty when nothing was drawn.
    QRect inkBox(int minAlpha = 1) const
    {
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) >= minAlpha)
                    box |= QRect(x, image.height() - 1 - y, 1, 1);
        return box;
    }
    int inkPixels() const
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    }

    QImage image;
    std::uint32_t id = 0;
};

inline TextStatus attachContext(TextLayoutRef layout, std::uint32_t context)
{
    return setControl(layout, kTextDrawingContextTag, 4, &context);
}
