#pragma once
// The raw bytes of one framework string, held locked for the life of the object.
#include "platform/sys/zorvaplugin.h"
#include <cstdint>

class zvData {
public:
    explicit zvData(ZorvaString string);
    ~zvData();
    zvData(const zvData&) = delete;
    zvData& operator=(const zvData&) = delete;

    const char* bytes() const { return bytes_; }
    std::int32_t length() const { return length_; }

private:
    ZorvaString string_ = nullptr;
    const char* bytes_ = nullptr;
    std::int32_t length_ = 0;
};
