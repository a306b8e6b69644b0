#include "common/memory_reserve.h"

#include <cstdlib>

namespace {

// Enough for the rest of one file's unpacking and for the clean-up and the
// message after it: paths, a handle, the message text.
const size_t kSpareBytes = 256 * 1024;

// The new handler takes no argument: the one reserve of the process lives here.
struct ReserveState {
    void* spare = nullptr;
    bool ranShort = false;
};

ReserveState& State() {
    static ReserveState state;
    return state;
}

}  // namespace

CMemoryReserve::CMemoryReserve() {
    ReserveState& state = State();
    state.ranShort = false;
    state.spare = std::malloc(kSpareBytes);
    if (state.spare == nullptr) state.ranShort = true;
    m_previous = std::set_new_handler(&CMemoryReserve::GiveBackSpare);
}

CMemoryReserve::~CMemoryReserve() {
    std::set_new_handler(m_previous);
    ReserveState& state = State();
    std::free(state.spare);
    state.spare = nullptr;
}

bool CMemoryReserve::RanShort() { return State().ranShort; }

bool CMemoryReserve::CanAllocate(size_t bytes) {
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    std::free(block);
    return block != nullptr;
}

void CMemoryReserve::GiveBackSpare() {
    ReserveState& state = State();
    state.ranShort = true;
    if (state.spare != nullptr) {
        std::free(state.spare);
        state.spare = nullptr;
        return;
    }
    // Nothing left to give: as the runtime does without a handler.
    std::abort();
}
