// Value data that tells by itself whether it is whole: a header with its
// length and seed, then bytes that follow from the seed. The writer processes
// of the store tests write it; the tests check every value they find.
#pragma once

#include <cstdint>
#include <string>

inline std::string MakePayload(uint32_t seed, uint32_t length) {
    std::string data;
    for (uint32_t field : {length, seed})
        for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(field >> shift);
    uint32_t state = seed | 1;
    for (uint32_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        data += static_cast<char>(state);
    }
    return data;
}

inline bool IsWholePayload(const std::string& data) {
    if (data.size() < 8) return false;
    uint32_t fields[2] = {0, 0};
    for (int f = 0; f < 2; ++f)
        for (int i = 3; i >= 0; --i) fields[f] = fields[f] << 8 | static_cast<unsigned char>(data[f * 4 + i]);
    return data.size() == 8 + static_cast<uint64_t>(fields[0]) && data == MakePayload(fields[1], fields[0]);
}
