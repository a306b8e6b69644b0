// The Linux registry's store as a file from anywhere: the registry calls,
// reading (an export of every root) and writing (one value), on a copy of
// the input in a private folder. Either the store is refused with an error
// code or what was written reads back; nothing hangs (libFuzzer's -timeout),
// crashes or trips a sanitizer, and nothing is written beside the store but
// SQLite's own files of it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/platform.h"
#include "registry/reg_file.h"

namespace fs = std::filesystem;

namespace {

const char kStoreName[] = "registry.sqlite3";
const char kWrittenKey[] = "Software\\PvFuzz";
const char kWrittenText[] = "written by the fuzzer";

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "pv-fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The registry opens the store named now; a name where nothing is closes
// the one it had open, as the next command would find it.
void UseStore(const std::string& path) {
    setenv("PAGEVINE_REGISTRY", path.c_str(), 1);
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software", &key) == ERROR_SUCCESS) RegCloseKey(key);
}

void ExportAll() {
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::string text, problem;
        ExportRegKey(root, "", text, problem);
    }
}

void WriteAndReadBack() {
    const LONG written = RegSetValueA(HKEY_LOCAL_MACHINE, kWrittenKey, REG_SZ, kWrittenText, 0);
    if (written != ERROR_SUCCESS) return;
    char text[64] = {};
    LONG size = sizeof text;
    const LONG read = RegQueryValueA(HKEY_LOCAL_MACHINE, kWrittenKey, text, &size);
    // Damage where the write did not look (a page of the table the write did
    // not touch) is told when a read meets it: a refusal, not a wrong answer.
    if (read == ERROR_BADDB || read == ERROR_REGISTRY_CORRUPT) return;
    if (read != ERROR_SUCCESS || std::strcmp(text, kWrittenText) != 0)
        Fail("a value written does not read back", "error " + std::to_string(read) + ", \"" + text + "\"");
}

// Only the store and the files SQLite keeps beside it.
void CheckNothingBeside(const fs::path& sandbox, const fs::path& folder) {
    std::set<std::string> allowed;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) allowed.insert(std::string(kStoreName) + suffix);
    for (const auto& entry : fs::directory_iterator(sandbox))
        if (entry.path() != folder) Fail("a file written beside the store's folder", entry.path().string());
    for (const auto& entry : fs::directory_iterator(folder))
        if (allowed.count(entry.path().filename().string()) == 0)
            Fail("a file written beside the store", entry.path().string());
}

// One private folder for the process: the store's path stays the same from
// run to run, since every new value of an environment variable is memory
// glibc keeps, which would send LeakSanitizer scanning after every run.
const fs::path& Sandbox() {
    static const fs::path sandbox = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pv-fuzz-store-XXXXXX";
        if (!mkdtemp(&pattern[0])) Fail("cannot make a private folder", std::strerror(errno));
        return fs::path(pattern);
    }();
    return sandbox;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder in a folder, both private: a write anywhere but the store shows.
    const fs::path& sandbox = Sandbox();
    const fs::path folder = sandbox / "store";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(0700));
    const fs::path store = folder / kStoreName;
    FILE* file = std::fopen(store.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        Fail("cannot copy the input", store.string());
    UseStore(store.string());
    ExportAll();
    WriteAndReadBack();
    ExportAll();
    UseStore((sandbox / "none" / kStoreName).string());
    if (PvRegistryOpenKeyCount() != 0) Fail("a key handle left open", std::to_string(PvRegistryOpenKeyCount()));
    CheckNothingBeside(sandbox, folder);
    fs::remove_all(folder);
    return 0;
}
