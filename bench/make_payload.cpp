// Writes a benchmark payload, the same bytes on every run for the same
// arguments, with a tiny setup.exe beside it:
//   make_payload DIR TOTAL_BYTES         three big files, three kinds of data
//                                        in fixed proportions
//   make_payload --small DIR COUNT       COUNT files of 256 B to 8 KiB, each
//                                        text, program-like or random
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One generator is seeded per run and handed by reference through the writers, so each draw shifts
// all later ones: adding, dropping or reordering a call changes the bytes that follow. The seed
// must not be zero, since shifts and XORs would keep a zero state at zero.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {  // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // The shift leaves the upper 31 bits, which fit the cast. The result runs from 0 to n - 1, and
    // n must not be zero.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() >> 33) % n; }
};

// Gathers output in memory and writes it in blocks of about 1 MiB. A failed open, write or close
// ends the program, so the writers need no error checks of their own.
class Output {
public:
    explicit Output(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")), m_path(path) {
        if (!m_file) Die();
        m_buffer.reserve(1 << 20);
    }
    // The last partial block goes out here. The close is checked too, because the C library may
    // hold bytes until then and report a full disk only now.
    ~Output() {
        Flush();
        if (std::fclose(m_file) != 0) Die();
    }
    void Put(const void* data, size_t size) {
        const char* bytes = static_cast<const char*>(data);
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
        m_written += size;
        if (m_buffer.size() >= (1 << 20)) Flush();
    }
    // Counts bytes as Put takes them, buffered ones included; the writers' loops rely on this to
    // stop at the exact size.
    uint64_t Written() const { return m_written; }

private:
    void Flush() {
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size()) Die();
        m_buffer.clear();
    }
    // exit() does not unwind the stack, so a local Output is not destroyed on the way and its
    // destructor cannot flush a second time.
    void Die() {
        std::perror(m_path.c_str());
        std::exit(1);
    }
    FILE* m_file;
    std::string m_path;
    std::vector<char> m_buffer;
    uint64_t m_written = 0;
};

// The order matters: WriteText favours the front of the list, so common words stand first. Adding
// or moving a word changes the payload.
const char* const kWords[] = {
    "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "with", "was", "on", "be", "by",
    "this", "are", "or", "from", "at", "which", "an", "not", "have", "has", "but", "all", "were", "when",
    "page", "vine", "setup", "install", "folder", "archive", "entry", "reader", "document", "viewer",
    "registry", "shell", "verb", "window", "program", "package", "version", "system", "temporary",
    "compressed", "stream", "directory", "signature", "message", "extract", "file", "files", "number",
    "between", "through", "without", "another", "before", "after", "should", "could", "would", "every",
    "selected", "Windows", "Installer", "component", "feature", "product", "user", "machine", "value"};

// Prose: Zipf-like word choice, sentences and paragraphs.
void WriteText(Output& out, uint64_t size, Random& random) {
    const uint32_t words = sizeof kWords / sizeof kWords[0];
    std::string line;
    while (out.Written() < size) {
        uint32_t a = random.Below(words), b = random.Below(words);
        // The smaller of two draws leans to low indexes. Of the 77 * 77 pairs, 153 give the first
        // word and only one gives the last.
        line += kWords[a < b ? a : b];
        uint32_t r = random.Below(100);
        // 6 in 100 words end a sentence, 3 take a comma and 91 just a space.
        line += r < 6 ? ". " : r < 9 ? ", " : " ";
        if (line.size() > 72) {
            line += random.Below(8) == 0 ? "\n\n" : "\n";
            uint64_t left = size - out.Written();
            // Only whole lines reach the output, the last one cut to the bytes still due. The loop
            // thus ends right after a Put, with exactly `size` bytes written.
            out.Put(line.data(), line.size() < left ? line.size() : left);
            line.clear();
        }
    }
}

// Program-like bytes: instruction-ish runs, tables of growing integers,
// zero padding, and short literal strings.
void WriteBinary(Output& out, uint64_t size, Random& random) {
    static const unsigned char kOps[][4] = {{0x55, 0x8B, 0xEC, 0x83}, {0x8B, 0x45, 0x08, 0x50},
                                           {0xE8, 0x00, 0x00, 0x00}, {0x89, 0x45, 0xFC, 0x33},
                                           {0xC3, 0xCC, 0xCC, 0xCC}, {0x6A, 0x00, 0xFF, 0x15}};
    unsigned char block[4096];
    // Lives outside the loop so that a later table goes on from where the previous one stopped.
    uint32_t counter = 0x401000;
    while (out.Written() < size) {
        size_t n = 0;
        // Each case fills the block from its start and leaves in n how many bytes are valid;
        // nothing past n is written out.
        switch (random.Below(4)) {
            case 0:
                while (n + 8 <= sizeof block) {
                    const unsigned char* op = kOps[random.Below(6)];
                    std::copy(op, op + 4, block + n);
                    uint32_t operand = random.Below(256);
                    // Low byte first: an operand of 200 becomes C8 00 00 00. Staying below 256, it
                    // always adds three zero bytes.
                    for (int i = 0; i < 4; ++i) block[n + 4 + i] = static_cast<unsigned char>(operand >> (8 * i));
                    n += 8;
                }
                break;
            case 1:
                while (n + 4 <= sizeof block) {
                    // Steps of 4 to 67 keep neighbouring values close, so their high bytes mostly
                    // repeat.
                    counter += 4 + random.Below(64);
                    for (int i = 0; i < 4; ++i) block[n + i] = static_cast<unsigned char>(counter >> (8 * i));
                    n += 4;
                }
                break;
            case 2:
                // 512 to 4096 bytes, never more than the block holds.
                n = 512 * (1 + random.Below(8));
                std::fill(block, block + n, 0);
                break;
            default:
                while (n + 16 <= sizeof block) {
                    const char* word = kWords[random.Below(sizeof kWords / sizeof kWords[0])];
                    size_t i = 0;
                    // Stopping at 15 leaves at least one zero in each 16-byte slot: "page" gives 4
                    // letters and 12 zeros.
                    for (; word[i] && i < 15; ++i) block[n + i] = static_cast<unsigned char>(word[i]);
                    for (; i < 16; ++i) block[n + i] = 0;
                    n += 16;
                }
        }
        uint64_t left = size - out.Written();
        out.Put(block, n < left ? n : left);
    }
}

void WriteRandom(Output& out, uint64_t size, Random& random) {
    uint64_t block[512];
    while (out.Written() < size) {
        for (uint64_t& word : block) word = random.Next();
        uint64_t left = size - out.Written();
        out.Put(block, sizeof block < left ? sizeof block : left);
    }
}

const uint32_t kSmallLeast = 256, kSmallMost = 8 << 10;

void WriteSetup(const std::string& dir) {
    // Any program that ends at once stands for the real setup.exe.
    Output setup(dir + "/setup.exe");
    const char script[] = "#!/bin/sh\nexit 0\n";
    // Leaves out the string's closing zero byte.
    setup.Put(script, sizeof script - 1);
}

void WriteBig(const std::string& dir, uint64_t total) {
    // The noise takes what rounding down leaves, so the three add up to the total: 101 bytes split
    // into 45, 35 and 21.
    const uint64_t text = total * 45 / 100, binary = total * 35 / 100, noise = total - text - binary;
    // The size is part of the seed, so a smaller payload is not simply the start of a larger one.
    // The three files share the generator and must keep their order.
    Random random(0x9E3779B97F4A7C15ULL ^ total);
    { Output out(dir + "/manual.txt"); WriteText(out, text, random); }
    { Output out(dir + "/program.dll"); WriteBinary(out, binary, random); }
    { Output out(dir + "/media.cab"); WriteRandom(out, noise, random); }
}

// A product's many small files (help pages, icons, scripts): the kinds in
// about the big payload's proportions, each file one kind.
void WriteSmall(const std::string& dir, uint32_t count) {
    Random random(0xC2B2AE3D27D4EB4FULL ^ count);
    for (uint32_t i = 0; i < count; ++i) {
        // The + 1 makes the upper bound reachable: 256 + 0..7936 gives 256..8192.
        const uint64_t size = kSmallLeast + random.Below(kSmallMost - kSmallLeast + 1);
        const uint32_t kind = random.Below(100);
        char name[32];
        // The limits 45 and 80 must match those that pick the writer below, or the extension would
        // not fit the contents.
        std::snprintf(name, sizeof name, "/f%05u.%s", i, kind < 45 ? "txt" : kind < 80 ? "dll" : "dat");
        Output out(dir + name);
        if (kind < 45) WriteText(out, size, random);
        else if (kind < 80) WriteBinary(out, size, random);
        else WriteRandom(out, size, random);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: make_payload DIR TOTAL_BYTES\n       make_payload --small DIR COUNT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc == 4 && std::string(argv[1]) == "--small";
    if (argc != 3 && !small) return Usage();
    const std::string dir = argv[small ? 2 : 1];
    char* end = nullptr;
    const uint64_t number = std::strtoull(argv[small ? 3 : 2], &end, 10);
    // The limit of 99999 keeps file numbers within the five digits of the name and makes the
    // narrowing cast below lossless.
    if (*end != '\0' || (small && (number == 0 || number > 99999))) return Usage();
    // The folder must exist already: fopen creates none, and the run would end here with exit code
    // 1.
    WriteSetup(dir);
    if (small) WriteSmall(dir, static_cast<uint32_t>(number));
    else WriteBig(dir, number);
    return 0;
}
