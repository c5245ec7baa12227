/*
 * Gives one framework string's text as UTF-8, MacRoman or UTF-16, converting when a form is asked
 * for. The constructor settles which string is held, and byteForm and GetUTF16 fill a Form from it
 * through fill, adding a copy where the host's buffer will not do. A form length of -1 means not
 * made yet; UTF-8 and UTF-16 are then kept, while MacRoman is made anew on each call. Returned
 * pointers belong to the object and end with clear or destruction at the latest.
 */
#include "plugins/support/zvtext.h"
#include "plugins/support/hostlink.h"
#include "plugins/support/rawstring.h"
#include "plugins/support/unicodestring.h"
#include <cstdlib>
#include <cstring>

namespace {
HostEntry<ZorvaGetStringEncodingFunc> getEncoding("ZorvaGetStringEncoding");
HostEntry<ZorvaLockStringFunc> lockString("ZorvaLockString");
HostEntry<ZorvaLockStringFunc> unlockString("ZorvaUnlockString");
HostEntry<ZorvaConvertStringFunc> convertString("ZorvaConvertString");
HostEntry<PluginGetStringDataFunc> getStringData("PluginGetStringData");
HostEntry<PluginDisposeStringDataFunc> disposeStringData("PluginDisposeStringData");

// Raw access through the framework's accessors for the string's own bytes from these versions on.
constexpr double constructorAccessorsFrom = 2016.0;
constexpr double formAccessorsFrom = 2012.0;
// Before this version an ASCII or UTF-8 string is its own UTF-8 form.
constexpr double ownUTF8Before = 2015.03;

// Getters return these for missing or failed text, so a caller gets a readable terminated string
// instead of null.
const char emptyText[1] = {0};
const char16_t emptyUnits[1] = {0};

void lock(ZorvaString string)
{
    if (auto call = lockString.get())
        call(string);
}

void unlock(ZorvaString string)
{
    if (string)
        if (auto call = unlockString.get())
            call(string);
}

bool anyHighByte(const char* bytes, std::int32_t length)
{
    for (std::int32_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return true;
    return false;
}
} // namespace

zvText::zvText(ZorvaString string)
{
    if (!string) {
        // A length of 0 marks the forms as made, so GetUTF8 and GetUTF16 return the empty text
        // without looking at held_.
        macRoman_.length = utf8_.length = utf16_.length = 0;
        macRoman_.pointer = utf8_.pointer = emptyText;
        utf16_.pointer = emptyUnits;
        return;
    }
    auto encodingOf = getEncoding.get();
    // When the host cannot tell encodings, the string is treated as if its encoding were known.
    if (!encodingOf || encodingOf(string) != kZorvaEncodingUnknown) {
        held_ = string;
        lock(held_);
    } else {
        // This lock covers only the reading of the raw bytes and is undone at the end of the
        // branch. If the string itself is kept, it is locked a second time, and that lock remains
        // until held_ is let go.
        lock(string);
        const RawBytes raw = ZorvaRawBytes(string, constructorAccessorsFrom);
        if (raw.length >= 1 && anyHighByte(raw.bytes, raw.length)) {
            // Bytes of no known encoding are read as MacRoman.
            held_ = ZorvaBuildUnicodeString(raw.bytes, raw.length, kZorvaEncodingMacRoman);
            // The built string already belongs to this object, so it takes no extra lock; clear
            // gives it back like a locked one.
            failed_ = !held_;
        } else {
            held_ = string;
            lock(held_);
            // Set only when the text is empty or all ASCII, so byteForm can hand out the bytes
            // unconverted for either byte encoding.
            raw_ = true;
        }
        unlock(string);
    }
}

zvText::~zvText()
{
    clear();
}

void zvText::clear()
{
    // Afterwards the forms are back at their defaults and held_ is null, so later getters return
    // empty text.
    release(macRoman_);
    release(utf8_);
    release(utf16_);
    unlock(held_);
    held_ = nullptr;
    raw_ = false;
    failed_ = false;
}

void zvText::release(Form& form)
{
    // A form can own a converted string, host string data or a copy of its own, and each is given
    // back in its own way. The pointer is never freed itself, since it may lead into any of these,
    // into held_ or to the static empty text.
    unlock(form.converted);
    if (form.dataFilled)
        if (auto dispose = disposeStringData.get())
            dispose(&form.data);
    std::free(form.copy);
    form = Form{};
}

// The form's bytes from the framework: its string data from 2012 on, a converted string before.
bool zvText::fill(Form& form, std::uint32_t code)
{
    if (HostLink::frameworkVersion() >= formAccessorsFrom) {
        auto get = getStringData.get();
        if (!get || !get(held_, code, &form.data))
            return false;
        // Set only after the host has filled the data, so release does not dispose of data that
        // was never handed out.
        form.dataFilled = true;
        form.pointer = form.data.text ? form.data.text : emptyText;
        form.length = static_cast<std::int32_t>(form.data.byteLength);
        return true;
    }
    auto convert = convertString.get();
    form.converted = convert ? convert(held_, code) : nullptr;
    if (!form.converted)
        return false;
    const RawBytes raw = ZorvaRawBytes(form.converted, constructorAccessorsFrom);
    form.pointer = raw.bytes;
    form.length = raw.length;
    return true;
}

const char* zvText::byteForm(Form& form, std::uint32_t code, bool directForASCII)
{
    // The form counts as made from here on, so after a failure GetUTF8 returns the empty text
    // again instead of retrying.
    form.length = 0;
    form.pointer = emptyText;
    if (!held_)
        return emptyText;
    if (raw_) {
        const RawBytes raw = ZorvaRawBytes(held_, formAccessorsFrom);
        form.pointer = raw.bytes;
        form.length = raw.length;
        return static_cast<const char*>(form.pointer);
    }
    const auto* layout = reinterpret_cast<const ZorvaStringLayout*>(held_);
    // The version is tested before the encoding field, so the string object is not read directly
    // on newer frameworks. Only UTF-8 takes this shortcut; MacRoman is requested with
    // directForASCII false and goes through fill.
    if (directForASCII && HostLink::frameworkVersion() < ownUTF8Before &&
        (layout->encoding == kZorvaEncodingASCII || layout->encoding == kZorvaEncodingUTF8)) {
        const RawBytes raw = ZorvaRawBytes(held_, constructorAccessorsFrom);
        form.pointer = raw.bytes;
        form.length = raw.length;
    } else if (!fill(form, code)) {
        failed_ = true;
        form.pointer = emptyText;
        form.length = 0;
        return emptyText;
    }
    const auto* text = static_cast<const char*>(form.pointer);
    // Callers rely on a 0 after the text. If the host's buffer has another byte there, the text is
    // copied into zeroed memory with four bytes to spare: 3 bytes of text get 7, and the last four
    // stay 0.
    if (text[form.length] != 0) {
        auto* copy = static_cast<char*>(std::calloc(static_cast<std::size_t>(form.length) + 4, 1));
        if (!copy) {
            form.pointer = emptyText;
            form.length = 0;
            return emptyText;
        }
        std::memcpy(copy, text, static_cast<std::size_t>(form.length));
        form.copy = copy;
        form.pointer = copy;
    }
    return static_cast<const char*>(form.pointer);
}

const char* zvText::GetUTF8()
{
    if (utf8_.length != -1)
        return static_cast<const char*>(utf8_.pointer);
    return byteForm(utf8_, kZorvaEncodingUTF8, true);
}

const char* zvText::ConvertMacRoman()
{
    // The old form is dropped first, so a pointer from an earlier call is no longer valid after
    // this one.
    release(macRoman_);
    return byteForm(macRoman_, kZorvaEncodingMacRoman, false);
}

const char16_t* zvText::GetUTF16()
{
    if (utf16_.length != -1)
        return static_cast<const char16_t*>(utf16_.pointer);
    Form& form = utf16_;
    form.length = 0;
    form.pointer = emptyUnits;
    if (!held_)
        return emptyUnits;
    if (raw_) {
        const RawBytes raw = ZorvaRawBytes(held_, formAccessorsFrom);
        // The held string has no known encoding, so one with an encoding is built to convert from.
        // This happens before the unlock below because raw.bytes still points into the old string.
        ZorvaString built = ZorvaBuildUnicodeString(raw.bytes, raw.length, kZorvaEncodingMacRoman);
        unlock(held_);
        held_ = built;
        raw_ = false;
        if (!held_) {
            failed_ = true;
            return emptyUnits;
        }
    }
    if (!fill(form, kZorvaEncodingUTF16)) {
        failed_ = true;
        form.pointer = emptyUnits;
        form.length = 0;
        return emptyUnits;
    }
    // From here on the length counts UTF-16 units, not bytes, and an odd last byte is dropped: 7
    // bytes give 3 units.
    const std::int32_t units = form.length / 2;
    form.length = units;
    const auto* text = static_cast<const char16_t*>(form.pointer);
    const std::size_t bytes = static_cast<std::size_t>(units) * 2 + 4;
    // A copy is made when the units are not terminated or when they need swapping: the framework's buffer
    // is not ours to change.
    const bool swapped = units >= 1 && text[0] == 0xFFFE;
    if (text[units] != 0 || swapped) {
        auto* copy = static_cast<char16_t*>(std::calloc(bytes, 1));
        if (!copy) {
            form.pointer = emptyUnits;
            form.length = 0;
            return emptyUnits;
        }
        // Swapping makes 0x4100 into 0x0041; the cast cuts off what the left shift moves above 16
        // bits. The mark itself becomes 0xFEFF and is skipped below.
        for (std::int32_t i = 0; i < units; ++i)
            copy[i] = swapped ? static_cast<char16_t>((text[i] << 8) | (text[i] >> 8)) : text[i];
        form.copy = copy;
        form.pointer = copy;
        text = copy;
    }
    // The mark is skipped by moving the pointer one unit on. The start of the allocation stays in
    // form.copy, which is what release frees.
    if (form.length >= 1 && text[0] == 0xFEFF) {
        ++text;
        --form.length;
    }
    if (form.length >= 1 && text[0] == 0xFFFE) {
        ++text;
        --form.length;
    }
    form.pointer = text;
    return text;
}
