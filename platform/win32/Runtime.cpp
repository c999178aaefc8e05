// For the size of Setup.exe (README, "Size tactics"): parts of the C++ runtime, smaller.
//
// Linked as objects of the program, they take the place of the library's own, which bring in
// far more than they do: the demangler of the default terminate handler, the library's
// exception classes with the second string type they carry, the exception allocator's
// emergency pool with its lock, the per-thread exception state in emulated thread-local
// storage, the C personality routine, the start-up's patcher of imported data, the C
// runtime's wall clock and its math error report. Together that is about a third of the
// program. The tests of tests/platform/win32/RuntimeTest.cpp check them in both Windows
// lanes, and every Windows test program links them.

#include <windows.h>

#include <bits/functexcept.h>
#include <cxxabi.h>
#include <unwind.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

// The C runtime's hook for a TLS slot's clean-up at thread exit.
extern "C" int __mingwthr_key_dtor(DWORD Key, void (*Destructor)(void*));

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

// The record the library keeps in front of every thrown object (its reference count, the
// handlers, the unwinder's header), in the library's layout: the unwinder's header is
// aligned as strictly as anything can be, which pads the records on both targets. The
// library finds the record by subtracting its size from the object's address, so the size
// here must be its size; the tests compare the two. A rethrown std::exception_ptr travels in
// a record of the same fields without the count, the first one pointing at the original
// object instead of naming its type.
struct TThrowRecord {
    void* TypeOrPrimaryObject;
    void (*Destructor)(void*);
    void (*UnexpectedHandler)();
    void (*TerminateHandler)();
    void* Next;
    int HandlerCount;
    int HandlerSwitchValue;
    const unsigned char* ActionRecord;
    const unsigned char* LanguageSpecificData;
    void* CatchTemp;
    void* AdjustedPtr;
    _Unwind_Exception UnwindHeader;
};
struct TCountedThrowRecord {
    int ReferenceCount;
    TThrowRecord Record;
};

// The library's allocator falls back to an emergency pool, with a lock and the thread
// library behind it, when the heap is exhausted. The program throws only small objects (a
// text's pointer, a shared string), so where even those cannot be had it ends, as the
// library does once its pool is used up.
void* ZeroedBlock(std::size_t Size, std::size_t Zeroed) {
    void* Block = std::malloc(Size);
    if (!Block) std::terminate();
    std::memset(Block, 0, Zeroed);
    return Block;
}

// The library's per-thread exception state: the exceptions being handled, innermost first,
// and how many were thrown and not yet caught. Its own copy lives in a compiler-emulated
// thread-local variable, which brings the emulation's object along; this one hangs off a
// system TLS slot, its block allocated at a thread's first exception and freed when the
// thread ends (the C runtime's thread-exit hook, which the program carries anyway).
struct TThreadExceptions {
    void* Caught;
    unsigned int Uncaught;
};

// The slot's index plus one; 0 until the first exception of the process.
volatile LONG ExceptionSlotPlusOne = 0;

void FreeThreadExceptions(void* Block) {
    HeapFree(GetProcessHeap(), 0, Block);
}

DWORD ExceptionSlot() {
    const LONG Known = ExceptionSlotPlusOne;
    if (Known != 0) return static_cast<DWORD>(Known - 1);
    const DWORD Slot = TlsAlloc();
    if (Slot == TLS_OUT_OF_INDEXES) std::terminate();
    // Two threads may race to the first exception: one slot wins, the other goes back.
    const LONG Won =
        InterlockedCompareExchange(&ExceptionSlotPlusOne, static_cast<LONG>(Slot + 1), 0);
    if (Won != 0) {
        TlsFree(Slot);
        return static_cast<DWORD>(Won - 1);
    }
    __mingwthr_key_dtor(Slot, FreeThreadExceptions);
    return Slot;
}

} // namespace

// The size the exception allocator reserves in front of each thrown object.
extern const std::size_t SmallRuntimeThrowRecordSize = sizeof(TCountedThrowRecord);

namespace __cxxabiv1 {

extern "C" void* __cxa_allocate_exception(std::size_t Size) noexcept {
    void* Block = ZeroedBlock(Size + sizeof(TCountedThrowRecord), sizeof(TCountedThrowRecord));
    return static_cast<char*>(Block) + sizeof(TCountedThrowRecord);
}

extern "C" void __cxa_free_exception(void* Object) noexcept {
    std::free(static_cast<char*>(Object) - sizeof(TCountedThrowRecord));
}

extern "C" __cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept {
    return static_cast<__cxa_dependent_exception*>(
        ZeroedBlock(sizeof(TThrowRecord), sizeof(TThrowRecord)));
}

extern "C" void __cxa_free_dependent_exception(__cxa_dependent_exception* Record) noexcept {
    std::free(Record);
}

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
    const DWORD Slot = ExceptionSlot();
    void* State = TlsGetValue(Slot);
    if (!State) {
        State = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(TThreadExceptions));
        if (!State || !TlsSetValue(Slot, State)) std::terminate();
    }
    return static_cast<__cxa_eh_globals*>(State);
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
    return __cxa_get_globals();
}

} // namespace __cxxabiv1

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
// Only a failed dynamic_cast or typeid asks for these, which the program (built without type
// information) has none of; the library's classes for them would come along for nothing.
void __throw_bad_cast() {
    throw TLibraryFault("bad cast");
}
void __throw_bad_typeid() {
    throw TLibraryFault("bad typeid");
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
// A call through an empty std::function: the library's class for it would come along.
void __throw_bad_function_call() {
    throw TLibraryFault("bad function call");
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

// The C runtime's start calls this to patch the references to data that a program imports
// from DLLs (pseudo-relocations). The program imports functions only, so the linker writes
// none, and the patcher with its section walker stays out. A program that had some would
// stop here, at its start, rather than run with references left unpatched.
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST_END__[];
extern "C" __attribute__((used)) void _pei386_runtime_relocator() {
    if (&__RUNTIME_PSEUDO_RELOC_LIST__[0] != &__RUNTIME_PSEUDO_RELOC_LIST_END__[0]) std::abort();
}

// The library's wall clock goes through the C runtime's gettimeofday, which brings its time
// zone and precise-time helpers along; the system's file time is the same clock. Microseconds,
// as the library gives them.
std::chrono::system_clock::time_point std::chrono::system_clock::now() noexcept {
    FILETIME Now;
    GetSystemTimeAsFileTime(&Now);
    const long long Ticks = static_cast<long long>(
        (static_cast<unsigned long long>(Now.dwHighDateTime) << 32) | Now.dwLowDateTime);
    // From 1601 to 1970 in 100-nanosecond ticks.
    const long long UnixMicroseconds = (Ticks - 116444736000000000LL) / 10;
    return time_point(duration(UnixMicroseconds * 1000));
}

// The C runtime's start installs this as the handler of math errors. The runtime's own
// writes a line to the standard error, which a program with a window does not have; 0 asks
// for the default handling, as after that line.
extern "C" __attribute__((used)) int _matherr(struct _exception*) {
    return 0;
}
