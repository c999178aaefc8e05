// Pieces of the C++ runtime that the Windows program carries in a smaller form. Linked as
// objects of the program, they take the place of the library's own, which bring in far more
// than they do: the demangler of the default terminate handler, and the library's exception
// classes with the second string type they carry. Together that is about a third of the
// program.

#include <windows.h>

#include <bits/functexcept.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

namespace {

// What the library's own checks throw (a position out of range, a length too large): the
// check's text, which is always a literal.
class TLibraryFault : public std::exception {
public:
    explicit TLibraryFault(const char* What) : FWhat(What) {}
    const char* what() const noexcept override { return FWhat; }

private:
    const char* FWhat;
};

} // namespace

namespace __gnu_cxx {

// An escaped exception ends the program. The library's handler first writes the
// exception's type to a console that a windows program does not have.
void __verbose_terminate_handler() {
    std::abort();
}

} // namespace __gnu_cxx

namespace std {

void __throw_bad_exception() {
    throw bad_exception();
}
void __throw_bad_alloc() {
    throw bad_alloc();
}
void __throw_bad_array_new_length() {
    throw bad_array_new_length();
}
void __throw_bad_cast() {
    throw bad_cast();
}
void __throw_bad_typeid() {
    throw bad_typeid();
}
void __throw_logic_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_domain_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_invalid_argument(const char* What) {
    throw TLibraryFault(What);
}
void __throw_length_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_out_of_range(const char* What) {
    throw TLibraryFault(What);
}
void __throw_runtime_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_range_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_overflow_error(const char* What) {
    throw TLibraryFault(What);
}
void __throw_underflow_error(const char* What) {
    throw TLibraryFault(What);
}
// The format's arguments are left out: the text names the check, which is what counts.
void __throw_out_of_range_fmt(const char* Format, ...) {
    throw TLibraryFault(Format);
}

// What make_shared's control block asks when the program has no type information of its
// own. The library's copy shares its object with the locks of the atomic shared_ptr
// functions, which the program never calls; this file is built with type information.
bool _Sp_make_shared_tag::_S_eq(const type_info& Type) noexcept {
    return Type == typeid(_Sp_make_shared_tag);
}

} // namespace std

// The library's steady clock on this thread model is the wall clock (GetSystemTimeAsFileTime
// through gettimeofday), which jumps when the user or the time service sets the time; stall
// timers and save intervals want the performance counter, which only moves forward.
std::chrono::steady_clock::time_point std::chrono::steady_clock::now() noexcept {
    LARGE_INTEGER Count, Frequency;
    QueryPerformanceCounter(&Count);
    QueryPerformanceFrequency(&Frequency);
    // Whole seconds first: the count times 10^9 would overflow within days.
    const long long Seconds = Count.QuadPart / Frequency.QuadPart;
    const long long Rest = Count.QuadPart % Frequency.QuadPart;
    return time_point(duration(Seconds * 1000000000LL + Rest * 1000000000LL / Frequency.QuadPart));
}
