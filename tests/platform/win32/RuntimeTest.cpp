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
#include <ctime>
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

// 64-bit division, which the 32-bit program does through helper routines: known quotients at
// the edges, then a spread of numbers of every size whose quotient and remainder must give
// the numerator back. The operands pass through volatile variables, so that the compiler
// cannot work the results out itself.
TEST(SmallRuntime, SixtyFourBitDivisionGivesQuotientAndRemainder) {
    const unsigned long long Max = ~0ULL;
    const struct {
        unsigned long long N, D, Q, R;
    } Unsigned[] = {
        {0, 1, 0, 0},
        {100, 7, 14, 2},
        {Max, 1, Max, 0},
        {Max, Max, 1, 0},
        {Max - 1, Max, 0, Max - 1},
        {Max, 1ULL << 32, 0xFFFFFFFFULL, 0xFFFFFFFFULL},
        {Max, 0xFFFFFFFFULL, 0x100000001ULL, 0},
        {1ULL << 63, 3, 3074457345618258602ULL, 2},
        {(1ULL << 63) + 5, (1ULL << 62) + 1, 2, 3},
        {(1ULL << 63) + 5, (1ULL << 63) + 1, 1, 4},
        {123456789012345678ULL, 1000000000ULL, 123456789, 12345678},
        {0x123456789ULL, 0x100000000ULL, 1, 0x23456789},
    };
    for (const auto& C : Unsigned) {
        volatile unsigned long long N = C.N, D = C.D;
        EXPECT_EQ(N / D, C.Q) << C.N << " / " << C.D;
        EXPECT_EQ(N % D, C.R) << C.N << " % " << C.D;
    }
    const long long Min = static_cast<long long>(1ULL << 63);
    const struct {
        long long N, D, Q, R;
    } Signed[] = {
        {100, 7, 14, 2},
        {-100, 7, -14, -2},
        {100, -7, -14, 2},
        {-100, -7, 14, -2},
        {Min, 1, Min, 0},
        {Min, 2, Min / 2, 0},
        {Min, Min, 1, 0},
        {Min + 1, Min, 0, Min + 1},
        {-7000000000LL, 1000, -7000000, 0},
        {-7000000001LL, 1000, -7000000, -1},
    };
    for (const auto& C : Signed) {
        volatile long long N = C.N, D = C.D;
        EXPECT_EQ(N / D, C.Q) << C.N << " / " << C.D;
        EXPECT_EQ(N % D, C.R) << C.N << " % " << C.D;
    }
    // Numbers of every width against divisors of every width, both signs.
    unsigned long long Seed = 0x9E3779B97F4A7C15ULL;
    for (int I = 0; I < 20000; ++I) {
        Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const unsigned long long A = Seed >> (Seed % 64);
        Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const unsigned long long B = (Seed >> (Seed % 64)) | 1;
        volatile unsigned long long N = A, D = B;
        const unsigned long long Q = N / D, R = N % D;
        ASSERT_TRUE(R < B && Q * B + R == A) << A << " / " << B;
        volatile long long SN = static_cast<long long>(A), SD = -static_cast<long long>(B >> 1 | 2);
        const long long SQ = SN / SD, SR = SN % SD;
        ASSERT_TRUE(SQ * SD + SR == SN) << SN << " / " << SD;
        ASSERT_TRUE(SR == 0 || (SR < 0) == (SN < 0)) << SN << " % " << SD;
        ASSERT_TRUE((SR < 0 ? 0 - static_cast<unsigned long long>(SR)
                            : static_cast<unsigned long long>(SR)) <
                    (0 - static_cast<unsigned long long>(SD)))
            << SN << " % " << SD;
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

// The wall clock (Retry-After dates are read against it) counts from 1970 in the library's
// units: it agrees with the C library's time() to the second.
TEST(SmallRuntime, SystemClockIsTheCLibrarysTime) {
    using namespace std::chrono;
    const long long Before = static_cast<long long>(std::time(nullptr));
    const long long Now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const long long After = static_cast<long long>(std::time(nullptr));
    EXPECT_GE(Now, Before);
    EXPECT_LE(Now, After);
    const auto A = system_clock::now();
    Sleep(50);
    EXPECT_GE(duration_cast<milliseconds>(system_clock::now() - A).count(), 30);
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
