/*
 * Gives the fuzz targets their disk work: a scratch folder, an archive file made from the fuzzer's
 * bytes, and listing and emptying of folders. ScratchRoot makes its folder on the first call and
 * keeps the path in a static, so later calls return the same one. The other functions take their
 * paths from the caller and share no state.
 */
#include "fuzz_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archive/sfx_format.h"

namespace fs = std::filesystem;

const std::string& ScratchRoot() {
    static const std::string root = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/pv-fuzz-XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("pv-fuzz: mkdtemp");
            std::abort();
        }
        // libFuzzer leaves through exit(), so the folder goes with the process.
        // The path is copied: the string may be destroyed before the handler runs.
        static char removeAtExit[4096];
        // atexit takes a plain function pointer, so the handler can capture nothing and reads the
        // path from static storage.
        std::snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        std::atexit([] {
            std::error_code error;
            fs::remove_all(removeAtExit, error);
        });
        return pattern;
    }();
    return root;
}

bool WriteFuzzArchive(const std::string& path, const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes;
    if (size > 0) bytes.assign(data + 1, data + size);
    // An input of 10 bytes gives a file of 9: the CRC of bytes 0 to 4 goes into bytes 5 to 8. With
    // four bytes or fewer there is nothing to sum.
    if (size > 0 && (data[0] & kFuzzFixCrc) && bytes.size() > 4) {
        uLong crc = crc32(0L, bytes.data(), static_cast<uInt>(bytes.size() - 4));
        WriteLe32(&bytes[bytes.size() - 4], static_cast<uint32_t>(crc));
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    return std::fclose(file) == 0 && ok;
}

std::vector<std::string> ListTree(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(fs::relative(it->path(), folder, error).string());
    std::sort(names.begin(), names.end());
    return names;
}

void EmptyFolder(const std::string& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        fs::remove_all(it->path(), error);
}
