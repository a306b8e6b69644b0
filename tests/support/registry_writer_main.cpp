// A process that writes the Linux registry store for the store's tests.
//   churn SEED      writes, overwrites and deletes keys and self-checking
//                   values below HKEY_CURRENT_USER\Software\Churn until killed;
//                   prints "ready" once its first value is written
//   count TAG N     sets N numbered values below Software\Shared\TAG and a
//                   shared value per round; exits 1 at the first failed call
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/registry_payload.h"

namespace {

// One xorshift step: moves the caller's state on and returns the new value. The state must not be
// zero, since zero stays zero under shifts and exclusive or; Churn starts from seed | 1 for that
// reason. A state of 1 becomes 270369.
uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

int Churn(uint32_t seed) {
    uint32_t state = seed | 1;
    bool ready = false;
    for (;;) {
        uint32_t r = Next(state);
        // One draw picks key, leaf, value name and action from different bits. With SEED 1 the
        // first r is 270369: 270369 % 6 gives K3, 1056 % 3 gives L0, 66 % 5 gives v1, and 4 % 10
        // lands in the default case, a write.
        std::string key = "Software\\Churn\\K" + std::to_string(r % 6);
        std::string leaf = key + "\\L" + std::to_string((r >> 8) % 3);
        std::string name = "v" + std::to_string((r >> 12) % 5);
        switch ((r >> 16) % 10) {
            case 6:
                SHDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
                break;
            case 7: {
                HKEY handle = nullptr;
                // Opened, not created, so that deleting a value does not bring back a leaf that an
                // earlier round removed.
                if (RegOpenKeyA(HKEY_CURRENT_USER, leaf.c_str(), &handle) == ERROR_SUCCESS) {
                    RegDeleteValueA(handle, name.c_str());
                    RegCloseKey(handle);
                }
                break;
            }
            case 8:
                RegDeleteKeyA(HKEY_CURRENT_USER, leaf.c_str());
                break;
            default: {
                HKEY handle = nullptr;
                if (RegCreateKeyExA(HKEY_CURRENT_USER, leaf.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                    KEY_ALL_ACCESS, nullptr, &handle, nullptr) != ERROR_SUCCESS)
                    break;
                // C++ leaves open which Next runs first, but the payload's header holds both
                // numbers, so it checks out either way, and the state has moved two steps in both
                // cases.
                std::string data = MakePayload(Next(state), Next(state) % 200000);
                LONG result = RegSetValueExA(handle, name.c_str(), 0, REG_BINARY,
                                             reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
                RegCloseKey(handle);
                // Flushed at once, because the loop ends only with the process being killed, and a
                // line still buffered for a pipe would be lost with it.
                if (result == ERROR_SUCCESS && !ready) {
                    ready = true;
                    std::printf("ready\n");
                    std::fflush(stdout);
                }
            }
        }
    }
}

int Count(const std::string& tag, long rounds) {
    std::string path = "Software\\Shared\\" + tag;
    for (long i = 0; i < rounds; ++i) {
        HKEY handle = nullptr;
        LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &handle, nullptr);
        DWORD value = static_cast<DWORD>(i);
        std::string name = "n" + std::to_string(i);
        if (result == ERROR_SUCCESS)
            result = RegSetValueExA(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        if (handle) RegCloseKey(handle);
        // The n values lie below the writer's own TAG, but this key is the same for every tag, so
        // writers running side by side contend for it.
        if (result == ERROR_SUCCESS)
            result = RegSetValueA(HKEY_CURRENT_USER, "Software\\Shared\\Last", REG_SZ, tag.c_str(), 0);
        if (result != ERROR_SUCCESS) {
            std::fprintf(stderr, "writer %s: round %ld failed with error %ld\n", tag.c_str(), i, static_cast<long>(result));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "churn") == 0)
        return Churn(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    if (argc == 4 && std::strcmp(argv[1], "count") == 0) return Count(argv[2], std::strtol(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: pagevine_registry_writer churn SEED | count TAG N\n");
    return 2;
}
