#pragma once
// The installed fonts as the text functions see them: fontconfig's scalable faces that carry an SFNT name
// table, each under an id that stays the same for the whole run (1, 2, ... in the order of file and face
// index; 0 is no font). Faces are opened with FreeType at their first use and kept, together with a HarfBuzz
// font for shaping and the outlines already read, so that measuring the same text again opens nothing.
//
// Used on the thread that calls the text functions (the main thread); it takes no locks.
#include <QHash>
#include <QPainterPath>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

class FontRegistry {
public:
    // One element of a glyph outline in font units, y up. A contour starts with Move and ends with Close.
    struct OutlineElement {
        enum Kind : std::uint8_t { Move, Line, Quadratic, Cubic, Close } kind;
        float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0,
              y3 = 0; // end point last: Line x1; Quadratic x2; Cubic x3
    };
    struct Outline {
        std::vector<OutlineElement> elements;
        QPainterPath path; // the same outline for filling, font units, y up
        QRectF bounds;     // of path
        bool valid = false;
    };
    struct FaceMetrics {
        int unitsPerEm = 1000;
        int ascender = 0;  // font units, positive up
        int descender = 0; // font units, negative below the baseline
        int underlinePosition = 0;
        int underlineThickness = 0;
    };

    static FontRegistry& instance();
    // The instance after fontconfig was asked for changes (bringUpToDate): what every font function starts
    // with.
    static FontRegistry& upToDate();

    std::uint32_t count() const { return std::uint32_t(m_entries.size()); }
    bool isValid(std::uint32_t id) const { return id >= 1 && id <= m_entries.size(); }
    QString family(std::uint32_t id) const;
    QString fileName(std::uint32_t id) const;
    int faceIndex(std::uint32_t id) const;
    bool isBold(std::uint32_t id) const;
    bool isItalic(std::uint32_t id) const;

    // fontconfig's match for "sans-serif", or its bold face; 0 when no font is installed.
    std::uint32_t defaultFont(bool bold);
    // The face to use for id with bold and italic asked for on top of it: id itself when it already is bold
    // (or italic) as asked, else the face of id's family and width nearest to it with that weight or slant.
    // A face asked for by id is never traded for a lighter or upright one.
    std::uint32_t styledFont(std::uint32_t id, bool bold, bool italic);
    // The present face of the family nearest to the weight, slant and width given in fontconfig's scales
    // (FC_WEIGHT_*, FC_SLANT_*, FC_WIDTH_*), compared in fontconfig's order: slant, then weight, then width;
    // among equals the lower id. 0 when the family has no face present.
    std::uint32_t nearestFace(std::uint32_t family, int weight, int slant, int width);
    // A face that has the character, for text the chosen face lacks; 0 when no installed face has it.
    std::uint32_t fallbackFor(char32_t ch);

    // Opened on first use and kept; nullptr when the file cannot be opened or is no SFNT font.
    FT_Face face(std::uint32_t id);
    // A HarfBuzz font at a scale of one unit per font unit; nullptr like face().
    hb_font_t* shapingFont(std::uint32_t id);
    FaceMetrics metrics(std::uint32_t id);
    bool hasCharacter(std::uint32_t id, char32_t ch);
    const Outline& outline(std::uint32_t id, std::uint32_t glyph);

    // The faces present: installed or activated and not deactivated. ids in ascending order.
    bool isActive(std::uint32_t id) const { return isValid(id) && m_entries[id - 1].active; }
    const std::vector<std::uint32_t>& activeFonts();
    // fontconfig's full name and PostScript name (FreeType's once the face is open), in the face's first
    // language.
    QString fullName(std::uint32_t id) const;
    QString postscriptName(std::uint32_t id);
    // The generation at which the face appeared; 0 for no face.
    std::uint32_t generationOf(std::uint32_t id) const;
    // The file of a face that came from a file; empty for one activated from memory.
    bool fromMemory(std::uint32_t id) const { return isValid(id) && m_entries[id - 1].memory != nullptr; }

    std::uint32_t familyCount() const { return std::uint32_t(m_families.size()); }
    // A family with at least one face present.
    bool isActiveFamily(std::uint32_t family);
    QString familyName(std::uint32_t family) const;
    std::uint32_t familyGeneration(std::uint32_t family) const;
    std::uint32_t familyOf(std::uint32_t id) const { return isValid(id) ? m_entries[id - 1].familyRef : 0; }
    // The faces present of the family, in id order.
    std::vector<std::uint32_t> familyFaces(std::uint32_t family);
    // Active families in the order they were first seen.
    std::vector<std::uint32_t> activeFamilies();

    // Searches among the faces present; 0 when none matches. Names compare exactly.
    std::uint32_t findByFullName(const QString& name);
    std::uint32_t findByPostscriptName(const QString& name);
    std::uint32_t findFamily(const QString& name);

    enum class Activation { Ok, NotAFont, Unreadable, UnknownContainer };
    // Adds every face of the file (or of a copy of the bytes) that has an SFNT name table; container gets the
    // id to deactivate them by. Nothing is added when no face qualifies.
    Activation activateFile(const QString& path, std::uint32_t* container);
    Activation activateMemory(const void* bytes, std::size_t length, std::uint32_t* container);
    Activation deactivate(std::uint32_t container);

    // The counter of changes to the set of faces; starts at 1.
    std::uint32_t generation() const { return m_generation; }
    // Raises the generation and tells the subscribers, as after a change that happened elsewhere.
    void announceChange();
    // Asks fontconfig whether its configuration or font folders changed; if so the installed faces are read
    // again (new faces get new ids, vanished ones are no longer present) and the change is announced.
    // Cheap while nothing changed: fontconfig looks at the folders only every few seconds.
    bool bringUpToDate();
    // Reads fontconfig's configuration and font folders again at once, as after a change the caller knows of.
    void rescan();

    // A subscriber is called once per announced change, later on the application object's thread (at once
    // when there is no application object). The id is never 0 and never handed out twice.
    using Subscriber = std::function<void()>;
    std::uint32_t subscribe(Subscriber subscriber);
    bool unsubscribe(std::uint32_t subscription);
    std::size_t subscriberCount() const { return m_subscribers.size(); }

    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;
    ~FontRegistry();

private:
    FontRegistry();
    std::uint32_t idOf(const QString& file, int index) const;
    std::uint32_t match(const char* family, bool bold, bool italic);
    struct Entry;
    Entry entryFromPattern(void* pattern) const;
    std::uint32_t add(Entry&& entry);
    void readInstalled(bool initial);
    void changed();
    void reAddApplicationFiles();
    std::uint32_t addContainer(std::vector<Entry>& faces, const QString& file);

    struct Entry {
        QString file;
        int index = 0;
        QString family;
        QString fullName;
        QString postscriptName;
        bool postscriptFromFace = false;
        int weight = 0;
        int slant = 0;
        int width = 100; // FC_WIDTH_NORMAL
        bool active = true;
        bool installed = true;        // found through fontconfig's own configuration
        std::uint32_t container = 0;  // the activation it came from; 0 for an installed face
        std::uint32_t generation = 1; // when it appeared
        std::uint32_t familyRef = 0;
        std::shared_ptr<const QByteArray> memory; // the bytes of a face activated from memory
        FT_Face face = nullptr;
        hb_font_t* hbFont = nullptr;
        bool openFailed = false;
        FaceMetrics metrics;
        QHash<std::uint32_t, Outline> outlines;
    };
    FT_Library m_library = nullptr;
    std::vector<Entry> m_entries;
    QHash<QString, std::uint32_t> m_byFile; // "file|index" -> id
    QHash<char32_t, std::uint32_t> m_fallbacks;
    QHash<int, std::uint32_t> m_defaults; // bold -> id
    QHash<quint64, std::uint32_t> m_styled;

    struct Family {
        QString name;
        std::uint32_t generation = 1;
        std::vector<std::uint32_t> faces; // every face ever seen, present or not
    };
    std::vector<Family> m_families;
    QHash<QString, std::uint32_t> m_familyByName;
    std::vector<std::uint32_t> m_active;
    bool m_activeDirty = true;
    std::uint32_t m_generation = 1;
    std::uint32_t m_nextContainer = 1;
    struct Container {
        QString file; // empty for memory
        bool active = true;
    };
    QHash<std::uint32_t, Container> m_containers;
    std::uint32_t m_nextSubscription = 1;
    std::vector<std::pair<std::uint32_t, Subscriber>> m_subscribers;
    void* m_config = nullptr; // the fontconfig configuration the installed faces were read from
};
