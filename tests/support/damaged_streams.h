// Entry streams that must never become an unpacked file, whichever inflater
// the installer runs with: one table for the in-process extraction tests and
// the end-to-end installer tests.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

struct DamagedStreamCase {
    std::string what;
    std::string stream;
    bool overrideSize = false;  // the stream is sound; the stored size is not
    uint32_t size = 0;

    // The entry `name` with this case's stream in place of the packed one.
    FakeEntry Entry(const std::string& name, const std::string& data) const {
        FakeEntry entry;
        entry.name = name;
        entry.data = data;
        entry.rawStream = true;
        entry.stream = stream;
        if (overrideSize) {
            entry.overrideSizes = true;
            entry.uncompressedSize = size;
            entry.compressedSize = static_cast<uint32_t>(stream.size());
        }
        return entry;
    }
};

inline std::string FlipBits(std::string bytes, size_t position, unsigned char mask) {
    bytes[position] = static_cast<char>(bytes[position] ^ mask);
    return bytes;
}

// `data` should be a few KiB or more, so that the middle of its stream is
// deflate data and not the header or the check value.
inline std::vector<DamagedStreamCase> DamagedStreamCases(const std::string& data) {
    const std::string good = ZlibCompress(data);
    const std::string body = good.substr(2);
    const uint32_t size = static_cast<uint32_t>(data.size());
    // Headers whose check bits hold: 0x78 0xBB asks for a preset dictionary
    // (its id follows), 0x88 0x1C declares a 64 KiB window.
    const std::string dictionary = std::string("\x78\xBB", 2) + Le32(1) + body;
    const std::string wideWindow = std::string("\x88\x1C", 2) + body;
    return {
        {"corrupt deflate data", FlipBits(good, good.size() / 2, 0x55)},
        {"wrong check value", FlipBits(good, good.size() - 1, 0x55)},
        {"check value missing", good.substr(0, good.size() - 4)},
        {"last byte of the check value missing", good.substr(0, good.size() - 1)},
        {"stream cut short", good.substr(0, good.size() / 2)},
        {"raw deflate without zlib header", body},
        {"header check bits wrong", FlipBits(good, 1, 0x01)},
        {"method other than deflate", FlipBits(good, 0, 0x0F)},
        {"window larger than 32 KiB", wideWindow},
        {"preset dictionary asked for", dictionary},
        {"inflates to less than its size", good, true, size + 1},
        {"inflates to more than its size", good, true, size - 1},
        {"inflates to far more than its size", good, true, 10},
    };
}
