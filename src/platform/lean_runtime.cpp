// Linked into the installer program only. The C++ runtime, linked in
// statically, would otherwise bring its exception machinery into every
// installer although this code throws nothing: operator new throws
// std::bad_alloc, the containers' checks throw through helpers that build
// std::logic_error with a string class of their own, and libstdc++'s ready
// std::string, compiled with exceptions, catches. Each pulls in the unwinder,
// its tables and, with the posix thread model, the threads runtime it locks
// with: about 200 KB of a 270 KB Windows installer. What is defined here takes
// their place with the same outcome for the program: where an exception
// would have gone uncaught and ended it (std::terminate, then abort), it
// ends by abort at once.
#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>

// Allocation failure is the one way the installer could have thrown. As the
// standard asks, the new handler is called and the allocation tried again
// for as long as one is set (CMemoryReserve gives back its spare there);
// without one the process ends, a clear end: no caller is ever handed a null
// pointer it would not expect.
void* operator new(std::size_t size) {
    for (;;) {
        void* block = std::malloc(size != 0 ? size : 1);
        if (block != nullptr) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) std::abort();
        handler();
    }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size != 0 ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// What libstdc++'s headers call where a request cannot be met (a length past
// max_size(), an index past the end in at()). All of them, so that the
// library's own copies, which throw, are never linked beside these.
namespace std {

void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

// The string class compiled here, without exceptions, in place of the
// library's ready copy. Each member is a section of its own, so the program
// keeps only those it calls.
template class basic_string<char>;
template basic_string<char> operator+(const char*, const basic_string<char>&);
template basic_string<char> operator+(char, const basic_string<char>&);
// Wide strings too: the Windows text conversions use them, and the library's
// copy would bring the whole exception runtime along with it.
template class basic_string<wchar_t>;

}  // namespace std
