#pragma once
// The font functions the plug-ins link directly: faces and families of the font registry under the names and
// conventions of the other system's font service. References are 32-bit numbers: a font reference is the
// registry id of a face, a family reference its family number (below 65536), and containers, iterators and
// notification subscriptions have ids of their own that are never handed out twice. A reference that is 0,
// invented, or belongs to a face that was deactivated gives a status, never a crash.
//
// Every call first lets fontconfig report a change of the installed fonts; a change, an activation, a
// deactivation and ATSFontNotify raise the generation and call the subscribers on the GUI thread.
// The functions belong to the GUI thread.
#include "platform/sys/corefoundation.h"
#include <cstddef>
#include <cstdint>

extern "C" {

using OSStatus = std::int32_t;
using ATSFontRef = std::uint32_t;
using ATSFontFamilyRef = std::uint32_t;
using ATSFontContainerRef = std::uint32_t;
using ATSFontIterator = std::uint32_t;
using ATSFontFamilyIterator = std::uint32_t;
using ATSFontNotificationRef = std::uint32_t;
using ATSGeneration = std::uint32_t;
using ATSOptionFlags = std::uint32_t;
using ATSFontContext = std::uint32_t;
using ATSFontFormat = std::uint32_t;
using ATSFontNotifyAction = std::uint32_t;
using TextEncoding = std::uint32_t;
using ByteCount = std::size_t;
using ScriptCode = std::int16_t;
using LangCode = std::int16_t;
using RegionCode = std::int16_t;

// An FSSpec record: the absolute path of a file, zero-terminated.
constexpr std::size_t kFSSpecPathSize = 4096;
struct FSSpec {
    char path[kFSSpecPathSize];
};

// The metrics of a face in fractions of the em (the italic angle in degrees, counterclockwise from
// vertical). Values the font does not carry read 0.
struct ATSFontMetrics {
    std::uint32_t version;
    float ascent;  // above the baseline: positive
    float descent; // below the baseline: negative
    float leading;
    float avgAdvanceWidth;
    float maxAdvanceWidth;
    float minLeftSideBearing;
    float minRightSideBearing;
    float stemWidth;
    float stemHeight;
    float capHeight;
    float xHeight;
    float italicAngle;
    float underlinePosition;
    float underlineThickness;
};
static_assert(sizeof(ATSFontMetrics) == 60);
constexpr std::uint32_t kATSFontMetricsVersion = 1;

enum : OSStatus {
    kATSNoErr = 0,
    kATSFileNotFoundErr = -43,
    kATSParamErr = -50,
    kATSResourceNotFoundErr = -192,
    kATSIterationCompleted = -980,
    kATSInvalidFontFamilyAccess = -981,
    kATSInvalidFontAccess = -982,
    kATSInvalidFontContainerAccess = -985,
    kATSInvalidIteratorErr = -987,
    kATSInvalidNotificationErr = -988,
    kATSTextEncodingUnsupportedErr = -8738,
};

enum : ATSFontContext { kATSFontContextUnspecified = 0, kATSFontContextGlobal = 1, kATSFontContextLocal = 2 };
enum : ATSFontNotifyAction {
    kATSFontNotifyActionFontsChanged = 1,
    kATSFontNotifyActionDirectoriesChanged = 2
};
constexpr TextEncoding kTextEncodingMacRoman = 0;
constexpr TextEncoding kTextEncodingUnknown = 65535;

using ATSFontNotificationCallback = void (*)(const void* info, void* refCon);

ATSGeneration ATSGetGeneration(void);

ATSFontRef ATSFontFindFromName(CFStringRef name, ATSOptionFlags options);
ATSFontRef ATSFontFindFromPostScriptName(CFStringRef name, ATSOptionFlags options);
ATSFontFamilyRef ATSFontFamilyFindFromName(CFStringRef name, ATSOptionFlags options);
// name: a length byte, then that many MacRoman bytes.
ATSFontFamilyRef ATSFontFamilyFindFromQuickDrawName(const unsigned char* name);

// Both contexts activate for this process only.
OSStatus ATSFontActivateFromFileSpecification(const FSSpec* file, ATSFontContext context,
                                              ATSFontFormat format, void* reserved, ATSOptionFlags options,
                                              ATSFontContainerRef* container);
OSStatus ATSFontActivateFromMemory(const void* data, ByteCount length, ATSFontContext context,
                                   ATSFontFormat format, void* reserved, ATSOptionFlags options,
                                   ATSFontContainerRef* container);
OSStatus ATSFontDeactivate(ATSFontContainerRef container, void* reserved, ATSOptionFlags options);
OSStatus ATSFontNotify(ATSFontNotifyAction action, void* info);

ATSGeneration ATSFontGetGeneration(ATSFontRef font);
OSStatus ATSFontGetName(ATSFontRef font, ATSOptionFlags options, CFStringRef* name);
OSStatus ATSFontGetPostScriptName(ATSFontRef font, ATSOptionFlags options, CFStringRef* name);
OSStatus ATSFontGetFileSpecification(ATSFontRef font, FSSpec* file);
OSStatus ATSFontGetVerticalMetrics(ATSFontRef font, ATSOptionFlags options, ATSFontMetrics* metrics);
OSStatus ATSFontGetHorizontalMetrics(ATSFontRef font, ATSOptionFlags options, ATSFontMetrics* metrics);
// No such resource exists here: always kATSResourceNotFoundErr with a size of 0.
OSStatus ATSFontGetFontFamilyResource(ATSFontRef font, ByteCount bufferSize, void* buffer, ByteCount* size);

OSStatus ATSFontFamilyGetName(ATSFontFamilyRef family, ATSOptionFlags options, CFStringRef* name);
// name: 256 bytes, filled with a length byte and the family name in MacRoman (at most 255 bytes).
OSStatus ATSFontFamilyGetQuickDrawName(ATSFontFamilyRef family, unsigned char* name);
TextEncoding ATSFontFamilyGetEncoding(ATSFontFamilyRef family);
ATSGeneration ATSFontFamilyGetGeneration(ATSFontFamilyRef family);

// filter and refCon are not used; the iteration covers the faces present when it was created or reset, and
// skips those deactivated since.
OSStatus ATSFontIteratorCreate(ATSFontContext context, const void* filter, void* refCon,
                               ATSOptionFlags options, ATSFontIterator* iterator);
OSStatus ATSFontIteratorReset(ATSFontContext context, const void* filter, void* refCon,
                              ATSOptionFlags options, ATSFontIterator* iterator);
OSStatus ATSFontIteratorNext(ATSFontIterator iterator, ATSFontRef* font);
OSStatus ATSFontIteratorRelease(ATSFontIterator* iterator);
OSStatus ATSFontFamilyIteratorCreate(ATSFontContext context, const void* filter, void* refCon,
                                     ATSOptionFlags options, ATSFontFamilyIterator* iterator);
OSStatus ATSFontFamilyIteratorReset(ATSFontContext context, const void* filter, void* refCon,
                                    ATSOptionFlags options, ATSFontFamilyIterator* iterator);
OSStatus ATSFontFamilyIteratorNext(ATSFontFamilyIterator iterator, ATSFontFamilyRef* family);
OSStatus ATSFontFamilyIteratorRelease(ATSFontFamilyIterator* iterator);

OSStatus ATSFontNotificationSubscribe(ATSFontNotificationCallback callback, ATSOptionFlags options,
                                      void* refCon, ATSFontNotificationRef* subscription);
OSStatus ATSFontNotificationUnsubscribe(ATSFontNotificationRef subscription);

// Only the Roman script is known: it gives MacRoman. Other scripts fail with kATSTextEncodingUnsupportedErr.
OSStatus GetTextEncodingFromScriptInfo(ScriptCode script, LangCode language, RegionCode region,
                                       TextEncoding* encoding);

} // extern "C"
