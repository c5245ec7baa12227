#pragma once
// A face of the font registry opened again from its file by FreeType and HarfBuzz, apart from the text
// library, as the reference the library's measuring and outlines are compared with.
#include "platform/sys/fontregistry.h"

#include <QFile>

#include <hb.h>

#include <string>

// One face opened from its file by FreeType and HarfBuzz, apart from the library's registry.
class ReferenceFace {
public:
    explicit ReferenceFace(std::uint32_t id)
    {
        FontRegistry& fonts = FontRegistry::instance();
        const QByteArray file = QFile::encodeName(fonts.fileName(id));
        const int index = fonts.faceIndex(id);
        if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, file.constData(), index, &face_) != 0)
            face_ = nullptr;
        hb_blob_t* blob = hb_blob_create_from_file(file.constData());
        hb_face_t* hbFace = hb_face_create(blob, unsigned(index));
        font_ = hb_font_create(hbFace);
        hb_face_destroy(hbFace);
        hb_blob_destroy(blob);
    }
    ~ReferenceFace()
    {
        hb_font_destroy(font_);
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    FT_Face face() const { return face_; }
    double unitsPerEm() const { return face_ ? face_->units_per_EM : 1000; }

    // HarfBuzz's advance of the text in points, with its default features (kerning among them) or
    // with kerning switched off.
    double advance(const std::u16string& text, double size, bool kerning = true) const
    {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                            int(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_feature_t noKerning{};
        hb_feature_from_string("-kern", -1, &noKerning);
        hb_shape(font_, buffer, kerning ? nullptr : &noKerning, kerning ? 0 : 1);
        unsigned count = 0;
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double units = 0;
        for (unsigned i = 0; i < count; ++i)
            units += positions[i].x_advance;
        hb_buffer_destroy(buffer);
        return units * size / hb_face_get_upem(hb_font_get_face(font_));
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* font_ = nullptr;
};
