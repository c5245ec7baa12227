/*
 * Checks that BinaryWriter and BinaryReader agree with each other and with a fixed big-endian
 * layout. The stream carries no type tags or lengths, so values must be read back in the order and
 * with the sizes they were written. A round trip alone would miss an error made alike on both
 * sides, so literal byte strings pin the layout too. The remaining tests cover the reader's
 * limits: a read past the end returns false, sets failed() and leaves both the output and the
 * position as they were.
 */
#include "framework/binarystream.h"

#include <QByteArray>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The size is passed because the literals hold zero bytes: taken as a C string, "\x00\x00\x07\x6c"
// would end at once and give an empty array.
QByteArray bytes(const char* data, int size)
{
    return QByteArray(data, size);
}

TEST(BinaryStream, ValuesSurviveARoundTrip)
{
    const qint8 int8s[] = {0, 1, -1, 127, -128};
    const qint32 int32s[] = {0, 1900, -1, std::numeric_limits<qint32>::max(),
                             std::numeric_limits<qint32>::min()};
    const double doubles[] = {0.0,
                              -0.0,
                              1.5,
                              -2.75,
                              3.141592653589793,
                              1e-310, // subnormal
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    // A zero byte and bytes above 0x7f show that writeBytes neither stops at a NUL nor converts
    // text.
    const QByteArray raw = bytes("\x00\xff\x7f\x80 text", 8);

    BinaryWriter writer;
    for (const qint8 v : int8s)
        writer.writeInt8(v);
    for (const qint32 v : int32s)
        writer.writeInt32(v);
    for (const double v : doubles)
        writer.writeDouble(v);
    // NaN stays out of the table because it compares unequal to itself, so EXPECT_EQ would fail
    // even on a correct round trip.
    writer.writeDouble(std::numeric_limits<double>::quiet_NaN());
    writer.writeBytes(raw);
    // Empty bytes must add nothing, not even a length; otherwise atEnd() below would be false
    // after raw is read.
    writer.writeBytes({});

    BinaryReader reader(writer.data());
    for (const qint8 expected : int8s) {
        qint8 v = 0;
        ASSERT_TRUE(reader.readInt8(v));
        EXPECT_EQ(v, expected);
    }
    for (const qint32 expected : int32s) {
        qint32 v = 0;
        ASSERT_TRUE(reader.readInt32(v));
        EXPECT_EQ(v, expected);
    }
    for (const double expected : doubles) {
        double v = 0;
        ASSERT_TRUE(reader.readDouble(v));
        EXPECT_EQ(v, expected);
        // 0.0 == -0.0 holds, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(v), std::signbit(expected)) << expected;
    }
    double nan = 0;
    ASSERT_TRUE(reader.readDouble(nan));
    EXPECT_TRUE(std::isnan(nan));
    QByteArray back;
    ASSERT_TRUE(reader.readBytes(raw.size(), back));
    EXPECT_EQ(back, raw);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_FALSE(reader.failed());
}

TEST(BinaryStream, WritesBigEndianBytes)
{
    struct Case {
        const char* name;
        std::function<void(BinaryWriter&)> write;
        QByteArray expected;
    };
    // For example, 1900 is 7 * 256 + 108, hence 07 6c. -2.5 is -1.25 * 2^1: the sign bit and the
    // biased exponent 1024 give c00, and the fraction .25 gives the 4 after it.
    const Case cases[] = {
        {"int32 1900", [](BinaryWriter& w) { w.writeInt32(1900); }, bytes("\x00\x00\x07\x6c", 4)},
        {"int32 -2", [](BinaryWriter& w) { w.writeInt32(-2); }, bytes("\xff\xff\xff\xfe", 4)},
        {"int32 0x12345678", [](BinaryWriter& w) { w.writeInt32(0x12345678); }, bytes("\x12\x34\x56\x78", 4)},
        {"int8 -1", [](BinaryWriter& w) { w.writeInt8(-1); }, bytes("\xff", 1)},
        {"double 1.0", [](BinaryWriter& w) { w.writeDouble(1.0); }, bytes("\x3f\xf0\0\0\0\0\0\0", 8)},
        {"double -2.5", [](BinaryWriter& w) { w.writeDouble(-2.5); }, bytes("\xc0\x04\0\0\0\0\0\0", 8)},
        {"double 0.1", [](BinaryWriter& w) { w.writeDouble(0.1); },
         bytes("\x3f\xb9\x99\x99\x99\x99\x99\x9a", 8)},
        {"sequence",
         [](BinaryWriter& w) {
             w.writeInt8(3);
             w.writeBytes("abc");
             w.writeInt32(1);
         },
         bytes("\x03\x61\x62\x63\x00\x00\x00\x01", 8)},
    };
    for (const Case& c : cases) {
        BinaryWriter writer;
        c.write(writer);
        // Compared as spaced hex so that a failure prints readable bytes.
        EXPECT_EQ(writer.data().toHex(' '), c.expected.toHex(' ')) << c.name;
    }

    // And the reader takes the same layout.
    BinaryReader reader(bytes("\x00\x00\x07\x6c\xc0\x04\0\0\0\0\0\0\xfe", 13));
    qint32 year = 0;
    double real = 0;
    qint8 small = 0;
    // && runs left to right, so the reads follow the layout: 4 + 8 + 1 = 13 bytes.
    ASSERT_TRUE(reader.readInt32(year) && reader.readDouble(real) && reader.readInt8(small));
    EXPECT_EQ(year, 1900);
    EXPECT_EQ(real, -2.5);
    EXPECT_EQ(small, -2);
}

// Every read that needs more than what is left fails without touching its output or the position, at each
// point of a record.
TEST(BinaryStream, ShortReadsFailCleanlyAtEveryOffset)
{
    const QByteArray data = bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
    // The end itself is included: at offset 10 nothing is left, the one round where even readInt8
    // must fail.
    for (qint64 offset = 0; offset <= data.size(); ++offset) {
        const qint64 left = data.size() - offset;
        SCOPED_TRACE(offset);

        // Each check gets its own reader, so failed() can come only from the call under test.
        const auto freshReader = [&] {
            BinaryReader reader(data);
            EXPECT_TRUE(reader.skip(offset));
            return reader;
        };
        const auto expectFailedAt = [&](const BinaryReader& reader) {
            EXPECT_TRUE(reader.failed());
            EXPECT_EQ(reader.position(), offset);
            EXPECT_EQ(reader.remaining(), left);
        };

        if (left < 4) {
            BinaryReader reader = freshReader();
            // A nonzero start value reveals a reader that clears its output on failure.
            qint32 v = 4711;
            EXPECT_FALSE(reader.readInt32(v));
            EXPECT_EQ(v, 4711);
            expectFailedAt(reader);
        }
        if (left < 8) {
            BinaryReader reader = freshReader();
            double v = 47.11;
            EXPECT_FALSE(reader.readDouble(v));
            EXPECT_EQ(v, 47.11);
            expectFailedAt(reader);
        }
        if (left < 1) {
            BinaryReader reader = freshReader();
            qint8 v = 42;
            EXPECT_FALSE(reader.readInt8(v));
            EXPECT_EQ(v, 42);
            expectFailedAt(reader);
        }
        // One byte too many, negative counts, and a maximum that would overflow if added to a
        // nonzero position.
        for (const qint64 count :
             {left + 1, qint64(-1), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
            BinaryReader reader = freshReader();
            QByteArray v = "untouched";
            EXPECT_FALSE(reader.readBytes(count, v)) << count;
            EXPECT_EQ(v, "untouched");
            expectFailedAt(reader);

            BinaryReader skipper = freshReader();
            EXPECT_FALSE(skipper.skip(count)) << count;
            expectFailedAt(skipper);
        }

        // Exactly what is left still reads.
        BinaryReader reader = freshReader();
        // At offset 10 this reads zero bytes, which must succeed: standing at the end is no
        // failure.
        QByteArray rest;
        EXPECT_TRUE(reader.readBytes(left, rest));
        EXPECT_EQ(rest, data.mid(offset));
        EXPECT_TRUE(reader.atEnd());
        EXPECT_FALSE(reader.failed());
    }
}

TEST(BinaryStream, EmptyInputReadsNothing)
{
    // The braces matter: with QByteArray() this line would declare a function.
    BinaryReader reader(QByteArray{});
    // Starts non-empty to show that a successful read of zero bytes still replaces the output.
    QByteArray none = "x";
    EXPECT_TRUE(reader.readBytes(0, none));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(reader.atEnd());
    qint8 v = 7;
    EXPECT_FALSE(reader.readInt8(v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(reader.failed());
}

} // namespace
