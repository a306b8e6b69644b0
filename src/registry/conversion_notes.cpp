/*
 * Asks for the length first, then fetches the text into a buffer with room for the terminating
 * null, and splits it at newlines.
 */
#include "registry/conversion_notes.h"

#include "platform/registry.h"

std::vector<std::string> TakeConversionNotes() {
    std::vector<std::string> lines;
    const DWORD length = PvRegistryConversionNotes(nullptr, 0);
    if (length == 0) return lines;
    std::string text(length + 1, '\0');
    PvRegistryConversionNotes(&text[0], length + 1);
    text.resize(length);
    // A final newline adds no empty entry, but a blank line in the middle is kept.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}
