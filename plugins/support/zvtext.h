#pragma once
// One framework string in the forms plug-in code needs: MacRoman, UTF-8 and UTF-16, each zero-terminated and
// owned by the object, computed at first use (MacRoman at every use) and valid while the object lives.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

class zvText {
public:
    explicit zvText(ZorvaString string);
    ~zvText();
    zvText(const zvText&) = delete;
    zvText& operator=(const zvText&) = delete;

    const char* ConvertMacRoman();
    const char* GetUTF8();
    const char16_t* GetUTF16();

    // Lengths of the forms computed so far: bytes for the 8-bit forms, units for UTF-16; -1 while not
    // computed.
    std::int32_t macRomanLength() const { return macRoman_.length; }
    std::int32_t utf8Length() const { return utf8_.length; }
    std::int32_t utf16Length() const { return utf16_.length; }
    bool failed() const { return failed_; }

private:
    struct Form {
        std::int32_t length = -1;
        const void* pointer = nullptr;
        ZorvaString converted = nullptr; // frameworks before 2012
        ZorvaStringData data{};          // 2012 and later
        bool dataFilled = false;
        void* copy = nullptr;
    };

    const char* byteForm(Form& form, std::uint32_t code, bool directForASCII);
    bool fill(Form& form, std::uint32_t code);
    void release(Form& form);
    void clear();

    ZorvaString held_ = nullptr;
    bool raw_ = false;
    bool failed_ = false;
    Form macRoman_, utf8_, utf16_;
};
