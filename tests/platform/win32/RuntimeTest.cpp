// The Windows programs replace the library's helpers that throw on a failed check (see
// platform/win32/Runtime.cpp); this program links them too. A failed check must still
// throw something the program can catch, with a text, and never return to the caller.
// The steady clock is replaced as well: it may never go back, and it must count real time.
// So are the exception allocator and the C personality routine: a thrown object must sit
// where the library looks for it, and a throw must pass through C frames with clean-ups. On
// the 32-bit target the unwinder's search for a frame's record is replaced too: every frame
// between a throw and its catch must be found, or clean-ups are skipped and the program ends.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CleanupFrame.h"

extern const std::size_t SmallRuntimeThrowRecordSize;

#if defined(__i386__) && !defined(__SEH__)
// The search that the unwinder calls for each frame (platform/win32/RuntimeFrames.cpp).
struct TUnwindBases {
    void* TextBase;
    void* DataBase;
    void* Function;
};
extern "C" const void* _Unwind_Find_FDE(void* Pc, TUnwindBases* Bases);
#endif

namespace {

// The library finds its record of a thrown object by its own idea of the record's size.
TEST(SmallRuntime, ThrowRecordHasTheLibrarysSize) {
    void* Object = __cxxabiv1::__cxa_allocate_exception(sizeof(int));
    const auto* Record = __cxxabiv1::__cxa_init_primary_exception(Object, nullptr, nullptr);
    EXPECT_EQ(static_cast<char*>(Object) - reinterpret_cast<const char*>(Record),
              static_cast<std::ptrdiff_t>(SmallRuntimeThrowRecordSize));
    __cxxabiv1::__cxa_free_exception(Object);
}

// Every heap of the process, checked block by block: a record written outside its block
// shows here.
bool HeapsAreWhole() {
    HANDLE Heaps[64];
    const DWORD Count = GetProcessHeaps(64, Heaps);
    for (DWORD I = 0; I < Count && I < 64; ++I)
        if (!HeapValidate(Heaps[I], 0, nullptr)) return false;
    return Count > 0;
}

// A thrown object of N bytes whose bytes say who threw it.
template <std::size_t N> struct TPayload {
    unsigned char Bytes[N];
    explicit TPayload(unsigned char Mark) { std::memset(Bytes, Mark, N); }
    bool MarkedWith(unsigned char Mark) const {
        for (unsigned char B : Bytes)
            if (B != Mark) return false;
        return true;
    }
};

// Throws of several sizes, caught, rethrown, nested inside a handler, and carried to another
// place as an exception_ptr; returns the number of checks that failed.
int ThrowAndCatchEverything(unsigned char Mark) {
    int Failures = 0;
    try {
        throw TPayload<1>(Mark);
    } catch (const TPayload<1>& P) {
        Failures += !P.MarkedWith(Mark);
    }
    try {
        try {
            throw TPayload<300>(Mark);
        } catch (const TPayload<300>&) {
            // A second exception while the first is being handled.
            try {
                throw std::runtime_error(std::string(100, static_cast<char>('a' + Mark % 26)));
            } catch (const std::exception& E) {
                Failures += std::string(E.what()).size() != 100;
            }
            throw; // the first one again
        }
    } catch (const TPayload<300>& P) {
        Failures += !P.MarkedWith(Mark);
    }
    std::exception_ptr Carried;
    try {
        throw TPayload<40>(Mark);
    } catch (...) {
        Carried = std::current_exception();
    }
    for (int Twice = 0; Twice < 2; ++Twice) {
        try {
            std::rethrow_exception(Carried);
        } catch (const TPayload<40>& P) {
            Failures += !P.MarkedWith(Mark);
        }
    }
    Failures += std::uncaught_exceptions() != 0;
    return Failures;
}

DWORD WINAPI ThrowingThread(void* Argument) {
    auto* Failures = static_cast<int*>(Argument);
    for (int I = 0; I < 200; ++I)
        *Failures += ThrowAndCatchEverything(static_cast<unsigned char>(I));
    return 0;
}

TEST(SmallRuntime, ThrownObjectsOnSeveralThreadsKeepTheHeapWhole) {
    int Failures[4] = {};
    HANDLE Threads[4];
    for (int I = 0; I < 4; ++I)
        Threads[I] = CreateThread(nullptr, 0, ThrowingThread, &Failures[I], 0, nullptr);
    for (HANDLE Thread : Threads) {
        ASSERT_NE(Thread, nullptr);
        WaitForSingleObject(Thread, INFINITE);
        CloseHandle(Thread);
    }
    for (int F : Failures)
        EXPECT_EQ(F, 0);
    EXPECT_TRUE(HeapsAreWhole());
}

// Each thread has its own exceptions in hand: a thread started from inside a handler sees
// none, and the handler still has its own after that thread threw and caught one.
struct TOtherThread {
    bool SawNone = false;
    bool CaughtItsOwn = false;
};

DWORD WINAPI OtherThread(void* Argument) {
    auto* Other = static_cast<TOtherThread*>(Argument);
    Other->SawNone = !std::current_exception() && std::uncaught_exceptions() == 0;
    try {
        throw TPayload<8>(2);
    } catch (const TPayload<8>& P) {
        Other->CaughtItsOwn = P.MarkedWith(2) && std::current_exception() != nullptr;
    }
    return 0;
}

TEST(SmallRuntime, EachThreadHandlesItsOwnExceptions) {
    TOtherThread Other;
    bool StillOwn = false;
    try {
        throw TPayload<8>(1);
    } catch (const TPayload<8>&) {
        HANDLE Thread = CreateThread(nullptr, 0, OtherThread, &Other, 0, nullptr);
        ASSERT_NE(Thread, nullptr);
        WaitForSingleObject(Thread, INFINITE);
        CloseHandle(Thread);
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const TPayload<8>& P) {
            StillOwn = P.MarkedWith(1);
        }
    }
    EXPECT_TRUE(Other.SawNone);
    EXPECT_TRUE(Other.CaughtItsOwn);
    EXPECT_TRUE(StillOwn);
}

// A C++ exception through a C frame: its clean-up runs once and the catch gets the object.
TEST(SmallRuntime, ThrowsPassThroughCleanupsOfCFrames) {
    struct TThrower {
        static void Throw(void* Text) { throw std::runtime_error(static_cast<const char*>(Text)); }
        static void Return(void*) {}
    };
    int Cleanups = 0;
    std::string Caught;
    try {
        CallThroughCleanupFrame(TThrower::Throw, const_cast<char*>("through C"), &Cleanups);
    } catch (const std::exception& E) {
        Caught = E.what();
    }
    EXPECT_EQ(Caught, "through C");
    EXPECT_EQ(Cleanups, 1);
    CallThroughCleanupFrame(TThrower::Return, nullptr, &Cleanups);
    EXPECT_EQ(Cleanups, 2);
    EXPECT_TRUE(HeapsAreWhole());
}

// Every address inside a function finds that function's record, whichever part of the
// program the function came from; an address outside the code finds none.
TEST(SmallRuntime, EachCodeAddressFindsTheRecordOfItsFunction) {
#if defined(__i386__) && !defined(__SEH__)
    const struct {
        const char* Name;
        void* Start;
    } Functions[] = {
        {"a C function", reinterpret_cast<void*>(&CallThroughCleanupFrame)},
        {"a stand-in", reinterpret_cast<void*>(&__cxxabiv1::__cxa_allocate_exception)},
        {"the library's", reinterpret_cast<void*>(&std::rethrow_exception)},
        {"the test framework's", reinterpret_cast<void*>(&testing::Test::HasFailure)},
    };
    const void* Previous = nullptr;
    for (const auto& F : Functions) {
        for (int Offset : {0, 1, 4}) {
            TUnwindBases Bases = {};
            const void* Record = _Unwind_Find_FDE(static_cast<char*>(F.Start) + Offset, &Bases);
            ASSERT_NE(Record, nullptr) << F.Name << " +" << Offset;
            EXPECT_EQ(Bases.Function, F.Start) << F.Name << " +" << Offset;
            EXPECT_EQ(Bases.TextBase, nullptr);
            EXPECT_EQ(Bases.DataBase, nullptr);
            if (Offset == 0) {
                EXPECT_NE(Record, Previous) << F.Name;
            }
            Previous = Record;
        }
    }
    static const int Data = 0;
    TUnwindBases Bases = {};
    EXPECT_EQ(_Unwind_Find_FDE(const_cast<int*>(&Data), &Bases), nullptr);
#else
    GTEST_SKIP() << "the 64-bit target unwinds through the system's tables";
#endif
}

// A throw from deep inside, through frames of every kind between it and the catch: plain
// functions, a callback held in a std::function, a lambda, a C frame. Each frame's
// clean-up runs exactly once, so each frame's record was found on the way.
int UnwoundFrames = 0;
struct TFrameGuard {
    ~TFrameGuard() { ++UnwoundFrames; }
};
__attribute__((noinline)) void Descend(int Depth) {
    TFrameGuard Guard;
    if (Depth == 0) throw TPayload<16>(7);
    const std::function<void(int)> Next = [](int D) { Descend(D); };
    Next(Depth - 1);
}
void DescendThroughC(void* Depth) {
    Descend(*static_cast<int*>(Depth));
}

TEST(SmallRuntime, AThrowRunsTheCleanUpOfEveryFrameOnItsWay) {
    for (int Depth : {0, 1, 5, 40}) {
        UnwoundFrames = 0;
        int Cleanups = 0;
        bool Caught = false;
        try {
            CallThroughCleanupFrame(DescendThroughC, &Depth, &Cleanups);
        } catch (const TPayload<16>& P) {
            Caught = P.MarkedWith(7);
        }
        EXPECT_TRUE(Caught) << Depth;
        EXPECT_EQ(UnwoundFrames, Depth + 1) << Depth;
        EXPECT_EQ(Cleanups, 1) << Depth;
    }
}

TEST(SmallRuntime, FailedLibraryChecksThrowCatchableExceptions) {
    const std::size_t Huge = static_cast<std::size_t>(-1) / 2;
    const struct {
        const char* Name;
        std::function<void()> Fault;
    } Cases[] = {
        {"substr past the end", [] { (void)std::string("abc").substr(5); }},
        {"at past the end", [] { (void)std::vector<int>(2).at(2); }},
        {"string too long", [Huge] { std::string().reserve(Huge); }},
        {"vector too long", [Huge] { (void)std::vector<double>(Huge); }},
    };
    for (const auto& C : Cases) {
        bool Caught = false;
        try {
            C.Fault();
        } catch (const std::exception& E) {
            Caught = true;
            EXPECT_STRNE(E.what(), "") << C.Name;
        }
        EXPECT_TRUE(Caught) << C.Name;
    }
}

TEST(SmallRuntime, AllocationFailureIsBadAlloc) {
    EXPECT_THROW(
        {
            std::vector<char> Block;
            Block.reserve(static_cast<std::size_t>(-1) / 4); // more than any address space
        },
        std::bad_alloc);
}

TEST(SmallRuntime, SteadyClockMovesForwardWithRealTime) {
    using namespace std::chrono;
    auto Last = steady_clock::now();
    for (int I = 0; I < 10000; ++I) {
        const auto Now = steady_clock::now();
        ASSERT_GE(Now.time_since_epoch().count(), Last.time_since_epoch().count());
        Last = Now;
    }
    const auto Before = steady_clock::now();
    Sleep(50);
    // Sleep may end up to a timer tick early on some systems.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - Before).count(), 30);
}

} // namespace
