// Writing an installer: the stub program followed by the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackInput {
    std::string path;        // file to pack
    std::string storedName;  // name written into the directory
};

struct PackOptions {
    std::string output;
    std::string stub;
    // Packed once, downloaded many times: the strongest compressor unless
    // zlib at `level` is asked for.
    bool best = true;
    int level = 6;       // zlib's level when `best` is off
    unsigned jobs = 1;   // threads that compress; the output is the same for any number
    bool progress = false;
    // The code page of the Windows the stored names were converted for
    // (ConvertStoredNames), which alone judges them; 0: names stored as given,
    // judged for every code page PackerCodePages() names.
    unsigned nameCodePage = 0;
};

// Problems that make the inputs unfit for the installer, or the output unfit
// to be written (it is one of the files read), one line each; empty when they
// can be packed. `keepPaths` as for StoredNameFor.
std::vector<std::string> CheckPackInputs(const PackOptions& options, const std::vector<PackInput>& inputs,
                                         bool keepPaths);

// The name stored for `path`: its bare file name, or the whole path with
// backslashes between its parts when `keepPaths` is set.
std::string StoredNameFor(const std::string& path, bool keepPaths);

// Writes the installer to a temporary file beside `options.output` and moves
// it into place only once it is complete; every failure, and an interrupting
// signal, removes the temporary file. False with `error` set otherwise.
bool WriteInstaller(const PackOptions& options, const std::vector<PackInput>& inputs, std::string& error);
