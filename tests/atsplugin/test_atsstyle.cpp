// ATSUStyleQVX through the host: typed attributes convert as the text library stores them, the status rule
// of Lasterror, and the ownership of the style behind Handle.
#include "atsfixture.h"
#include "framework/exceptions.h"
#include <array>
#include <cmath>

using namespace ats;

namespace {

// Checks the style class from two sides: through its own methods, looked up by the text of their
// declarations, and through the text library, whose functions are called directly on the handle
// behind the object. The helpers bind a declaration to a function type and call it with the
// object, while stored() goes past the object's getters and reads the attribute from the library.
// The error field belongs to the last call made on the object, getters included, so the tests read
// it before they make the next one.
class AtsStyle : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test body from running, so no declaration is looked up
    // without the plug-in.
    void SetUp() override { ASSERT_TRUE(loadPlugin()); }

    static QString member(const char* declaration) { return QStringLiteral("ATSUStyleQVX.") + declaration; }
    template <typename T> T get(ZorvaObject style, const char* declaration)
    {
        return bind<T(ZorvaObject)>(member(declaration))(style);
    }
    template <typename T> void set(ZorvaObject style, const char* declaration, T value)
    {
        // A setter is found under the property's declaration with ".Set" appended, for example
        // "Size as double.Set", and takes the object before the value. T has to match the declared
        // type.
        bind<void(ZorvaObject, T)>(member(declaration) + QStringLiteral(".Set"))(style, value);
    }
    // The attribute's bytes as the library holds them.
    template <typename T> T stored(ZorvaObject style, TextTag tag)
    {
        // Starts at zero, since a failed read is reported without ending the test and the value is
        // still returned. T must have the size of the stored attribute: 32 bits for a fixed
        // number, three 16-bit channels for a colour.
        T value{};
        EXPECT_EQ(libraryFunction<ATSUGetAttributeFn>("ATSUGetAttribute")(fields(style).handle, tag,
                                                                          sizeof value, &value, nullptr),
                  kTextOK);
        return value;
    }
};

TEST_F(AtsStyle, NewObjectIsEmptyAndCreateGivesAnOwnedStyleThatASecondCreateDisposes)
{
    Obj style = make("ATSUStyleQVX");
    const Fields fresh = fields(style);
    EXPECT_FALSE(fresh.release);
    EXPECT_EQ(fresh.lasterror, 0);
    EXPECT_EQ(fresh.handle, 0u);

    auto create = bind<void(ZorvaObject)>(member("Create"));
    create(style);
    const Fields first = fields(style);
    EXPECT_TRUE(first.release);
    EXPECT_EQ(first.lasterror, 0);
    EXPECT_NE(first.handle, 0u);
    create(style);
    const Fields second = fields(style);
    EXPECT_NE(second.handle, first.handle);
    // The first style is gone from the library: disposing it again is refused.
    EXPECT_EQ(libraryFunction<ATSUDisposeStyleFn>("ATSUDisposeStyle")(first.handle), kTextInvalidStyleErr);
}

TEST_F(AtsStyle, TypedAttributesRoundTripAndLandInTheLibrarysFormat)
{
    Obj style = boldStyle();
    EXPECT_EQ(fields(style).lasterror, 0);
    EXPECT_DOUBLE_EQ(get<double>(style, "Size as double"), 16.0);
    EXPECT_TRUE(get<bool>(style, "Bold as boolean"));

    // The raw values are 16.16 fixed numbers, the value times 65536: 12.5 gives 819200 and -0.5
    // gives -32768. The chosen fractions are exact in binary, so they come back without rounding.
    struct Case {
        const char* declaration;
        TextTag tag;
        double value;
        std::int32_t raw;
    } fixedCases[] = {
        {"Size as double", kTextSizeTag, 12.5, 12 * 65536 + 32768},
        {"Tracking as double", kTextTrackingTag, -0.5, -32768},
        {"ImposedWidth as double", kTextImposedWidthTag, 7.25, 7 * 65536 + 16384},
    };
    for (const Case& c : fixedCases) {
        SCOPED_TRACE(c.declaration);
        set<double>(style, c.declaration, c.value);
        EXPECT_EQ(fields(style).lasterror, 0);
        EXPECT_EQ(stored<std::int32_t>(style, c.tag), c.raw);
        EXPECT_DOUBLE_EQ(get<double>(style, c.declaration), c.value);
    }

    for (const char* declaration :
         {"Italic as boolean", "Underline as boolean", "Condensed as boolean", "Extended as boolean",
          "NoCaretAngle as boolean", "ForceHanging as boolean"}) {
        SCOPED_TRACE(declaration);
        set<bool>(style, declaration, true);
        EXPECT_TRUE(get<bool>(style, declaration));
        // Both states are written and read, so a getter that returned a constant would fail.
        set<bool>(style, declaration, false);
        EXPECT_FALSE(get<bool>(style, declaration));
    }

    // Colour channels: 8 bits times 257 in the library, the high byte back.
    set<std::uint32_t>(style, "TextColor as Color", 0xFF8000u);
    // The channels lie in the order red, green, blue: 0xFF * 257 = 0xFFFF and 0x80 * 257 = 0x8080.
    // The high bytes FF, 80 and 00 then form the colour again.
    const auto rgb = stored<std::array<std::uint16_t, 3>>(style, kTextColorTag);
    EXPECT_EQ(rgb[0], 0xFFFF);
    EXPECT_EQ(rgb[1], 0x8080);
    EXPECT_EQ(rgb[2], 0x0000);
    EXPECT_EQ(get<std::uint32_t>(style, "TextColor as Color"), 0xFF8000u);

    // The same 16 bits read signed as a language and unsigned as a vertical-character setting.
    set<std::int32_t>(style, "Language as integer", 0xFFFF);
    set<std::int32_t>(style, "VerticalCharacter as integer", 0xFFFF);
    EXPECT_EQ(get<std::int32_t>(style, "Language as integer"), -1);
    EXPECT_EQ(get<std::int32_t>(style, "VerticalCharacter as integer"), 65535);

    set<std::int32_t>(style, "Reference as integer", 4711);
    EXPECT_EQ(get<std::int32_t>(style, "Reference as integer"), 4711);
}

TEST_F(AtsStyle, ANumberTheFixedFormatCannotHoldIsRefusedAndTheOldValueStays)
{
    Obj style = boldStyle();
    // 16.16 reaches from -32768 to just under 32768: 40000 * 65536 = 2621440000 is more than a
    // signed 32-bit number holds, and NaN has no integer form. The size stays 16 in each pass, as
    // nothing was stored before.
    for (double bad : {40000.0, -40000.0, std::nan("")}) {
        set<double>(style, "Size as double", bad);
        EXPECT_EQ(fields(style).lasterror, kTextParamErr);
        EXPECT_DOUBLE_EQ(get<double>(style, "Size as double"), 16.0);
    }
    // This format has 30 fraction bits and so reaches from -2 to just under 2: 2.5 is refused,
    // -1.5 fits. The accepted call also sets the error field back to 0.
    bind<void(ZorvaObject, double, std::int32_t)>(
        member("SetFractAttribute(value as double, AttributeTag as integer)"))(style, 2.5, 5000);
    EXPECT_EQ(fields(style).lasterror, kTextParamErr);
    bind<void(ZorvaObject, double, std::int32_t)>(
        member("SetFractAttribute(value as double, AttributeTag as integer)"))(style, -1.5, 5000);
    EXPECT_EQ(fields(style).lasterror, 0);
    EXPECT_EQ(stored<std::int32_t>(style, 5000), -1610612736); // -1.5 x 2^30
}

TEST_F(AtsStyle, UnsetAttributesReadAsSuccessExceptTheLineFlushFactor)
{
    Obj style = make("ATSUStyleQVX");
    bind<void(ZorvaObject)>(member("Create"))(style);
    EXPECT_FALSE(get<bool>(style, "Italic as boolean"));
    EXPECT_EQ(fields(style).lasterror, 0);
    EXPECT_DOUBLE_EQ(get<double>(style, "Size as double"), 12.0); // the library's default size
    EXPECT_EQ(fields(style).lasterror, 0);
    // Here a 0 alone does not tell whether the factor was set; the error field does.
    EXPECT_EQ(get<std::int32_t>(style, "LineFlushFactor as integer"), 0);
    EXPECT_EQ(fields(style).lasterror, kTextNotSetErr);
    // Still empty after the three reads: reading an unset attribute does not store its default in
    // the style.
    EXPECT_TRUE(get<bool>(style, "IsEmpty as boolean"));
    set<bool>(style, "Bold as boolean", true);
    EXPECT_FALSE(get<bool>(style, "IsEmpty as boolean"));
    bind<void(ZorvaObject)>(member("Clear"))(style);
    EXPECT_TRUE(get<bool>(style, "IsEmpty as boolean"));
}

TEST_F(AtsStyle, CopyCompareAndMergeWithAndWithoutAnOtherStyle)
{
    // 20 differs from the library's default of 12, so a size of 20 in the twin or the target can
    // only have come from this style.
    Obj style = boldStyle(20);
    auto copy = bind<ZorvaObject(ZorvaObject)>(member("Copy as ATSUStyleQVX"));
    auto compare = bind<std::int32_t(ZorvaObject, ZorvaObject)>(
        member("CompareStyles(other as ATSUStyleQVX) as integer"));
    auto copyAttributes =
        bind<void(ZorvaObject, ZorvaObject)>(member("CopyAttributes(destination as ATSUStyleQVX)"));

    Obj twin(copy(style));
    ASSERT_TRUE(twin);
    EXPECT_TRUE(fields(twin).release);
    EXPECT_EQ(fields(twin).lasterror, 0);
    EXPECT_NE(fields(twin).handle, fields(style).handle);
    EXPECT_DOUBLE_EQ(get<double>(twin, "Size as double"), 20.0);
    EXPECT_EQ(compare(style, twin), kTextStyleEquals);

    EXPECT_EQ(compare(style, nullptr), 0);
    // The status of a two-object method is left on the object it was called on, here and for the
    // copies below.
    EXPECT_EQ(fields(style).lasterror, -1);
    copyAttributes(style, nullptr);
    EXPECT_EQ(fields(style).lasterror, -1);

    // Without Create there is no style behind the object, so the copy yields nil and the error
    // stays on the source.
    Obj empty = make("ATSUStyleQVX");
    Obj none(copy(empty));
    EXPECT_FALSE(none);
    EXPECT_EQ(fields(empty).lasterror, kTextInvalidStyleErr);

    Obj target = make("ATSUStyleQVX");
    bind<void(ZorvaObject)>(member("Create"))(target);
    copyAttributes(style, target);
    EXPECT_EQ(fields(style).lasterror, 0);
    EXPECT_DOUBLE_EQ(get<double>(target, "Size as double"), 20.0);
}

TEST_F(AtsStyle, APointerAttributeNeedsAMemoryBlock)
{
    Obj style = boldStyle();
    auto setPtr = bind<void(ZorvaObject, ZorvaObject, std::int32_t)>(
        member("SetPtrAttribute(value as memoryblock, AttributeTag as integer)"));
    try {
        setPtr(style, nullptr, 6000);
        FAIL() << "no exception";
    } catch (const NilObjectException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("value memoryblock is nil"));
    }
    // The exception does not replace the status: the error field is set as well.
    EXPECT_EQ(fields(style).lasterror, -1);

    Obj block(MemoryBlock::create(16));
    setPtr(style, block, 6000);
    EXPECT_EQ(fields(style).lasterror, 0);
    // What the library holds is the address of the block's bytes and not their content, so the
    // block has to live as long as the attribute is used.
    EXPECT_EQ(stored<void*>(style, 6000), MemoryBlock::bytes(block));
}

TEST_F(AtsStyle, DroppingAnObjectDisposesOnlyAStyleItOwns)
{
    // Serves as a probe for whether a handle is still alive: the returned status matters, the
    // emptiness itself is dropped.
    auto isEmpty = [](TextStyleRef style) {
        std::uint8_t empty = 0;
        return libraryFunction<ATSUStyleIsEmptyFn>("ATSUStyleIsEmpty")(style, &empty);
    };
    TextStyleRef owned = 0;
    {
        Obj style = boldStyle();
        owned = fields(style).handle;
    }
    EXPECT_EQ(isEmpty(owned), kTextInvalidStyleErr);

    TextStyleRef borrowed = 0;
    ASSERT_EQ(libraryFunction<ATSUCreateStyleFn>("ATSUCreateStyle")(&borrowed), kTextOK);
    {
        Obj style = make("ATSUStyleQVX");
        // With the release flag false the object uses the handle without owning it; the read below
        // shows that it does reach the borrowed style.
        setHandleFields(style, false, borrowed);
        EXPECT_TRUE(get<bool>(style, "IsEmpty as boolean"));
    }
    EXPECT_EQ(isEmpty(borrowed), kTextOK);
    // The test created this style itself and the object left it alone, so it is disposed here.
    libraryFunction<ATSUDisposeStyleFn>("ATSUDisposeStyle")(borrowed);
}

} // namespace
