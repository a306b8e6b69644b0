/*
 * Writes each byte as two hex digits, high half first: 0x0A becomes 0a, so the name's length never
 * varies.
 */
#include "platform/temporary_name.h"

std::string PvTemporaryName(const unsigned char (&random)[8]) {
    static const char kHex[] = "0123456789abcdef";
    std::string name = ".pagevine-pack-";
    for (unsigned char byte : random) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    return name + ".partial";
}
