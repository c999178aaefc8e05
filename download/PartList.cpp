/*
 * Keeps the parts of a run as owning pointers in file order and gives the job its queries over
 * them. Removal moves parts out into a separate vector, erases the empty slots left behind, and
 * hands that vector to Release. Release silences the parts when asked and passes them to
 * ReleaseLater. Insertion appends and then rotates the new part into place. JoinFinished merges
 * finished ranges into the range after them, keeping the tiling that TileFile checks.
 */
#include "download/PartList.h"

#include <algorithm>

#include "platform/Lifetime.h"

namespace {

// Bytes the range still lacks. Length asserts that the range has an end, so this is only
// meaningful for ranged parts.
std::int64_t Remaining(const TPartHttp& Part) {
    return Part.Length() - Part.RcvdSize;
}

} // namespace

TPartList::~TPartList() {
    Discard(true);
}

void TPartList::Release(TParts Parts, bool Silence) {
    if (Silence)
        for (auto& Part : Parts)
            Part->Silence();
    ReleaseLater(std::move(Parts));
}

TPartHttp* TPartList::Add(std::unique_ptr<TPartHttp> Part) {
    FParts.push_back(std::move(Part));
    return FParts.back().get();
}

// Added at the end and turned into place: the list only ever grows at its end.
TPartHttp* TPartList::InsertAfter(const TPartHttp* Before, std::unique_ptr<TPartHttp> Part) {
    TPartHttp* Added = Add(std::move(Part));
    auto Position = std::find_if(FParts.begin(), FParts.end(),
                                 [Before](const auto& P) { return P.get() == Before; });
    // With [A,B,C] and a new N after A: appending gives [A,B,C,N], and the rotate moves N to just
    // after A, giving [A,N,B,C]. When Before is not in the list, N stays at the end.
    if (Position != FParts.end()) std::rotate(Position + 1, FParts.end() - 1, FParts.end());
    return Added;
}

bool TPartList::Holds(const TPartHttp* Part) const {
    for (const auto& P : FParts)
        if (P.get() == Part) return true;
    return false;
}

std::vector<TPartHttp*> TPartList::Snapshot() const {
    std::vector<TPartHttp*> Parts;
    for (const auto& Part : FParts)
        Parts.push_back(Part.get());
    return Parts;
}

void TPartList::Discard(bool Silence) {
    Release(std::move(FParts), Silence);
    // A moved-from vector is left in a valid but unspecified state; clearing it guarantees the
    // list is empty.
    FParts.clear();
}

void TPartList::KeepOnly(const TPartHttp* Keeper) {
    TParts Others;
    for (auto& Part : FParts)
        if (Part.get() != Keeper) Others.push_back(std::move(Part));
    // Moving out leaves null slots; erasing them keeps the Keeper and closes the gaps.
    FParts.erase(std::remove(FParts.begin(), FParts.end(), nullptr), FParts.end());
    Release(std::move(Others), true);
}

TPartHttp* TPartList::After(const TPartHttp* Part) const {
    // The bound I + 1 < size means the last part yields null, and an empty list never enters the
    // loop.
    for (std::size_t I = 0; I + 1 < FParts.size(); ++I)
        if (FParts[I].get() == Part) return FParts[I + 1].get();
    return nullptr;
}

void TPartList::Drop(const TPartHttp* Part) {
    TParts Dropped;
    for (auto& P : FParts)
        if (P.get() == Part) Dropped.push_back(std::move(P));
    FParts.erase(std::remove(FParts.begin(), FParts.end(), nullptr), FParts.end());
    Release(std::move(Dropped), true);
}

void TPartList::JoinFinished() {
    TParts Joined;
    for (std::size_t I = 0; I + 1 < FParts.size();) {
        TPartHttp& Finished = *FParts[I];
        if (!Finished.Done() || !Finished.Complete()) {
            ++I;
            continue;
        }
        FParts[I + 1]->TakeFront(Finished);
        Joined.push_back(std::move(FParts[I]));
        FParts.erase(FParts.begin() + static_cast<std::ptrdiff_t>(I));
    }
    Release(std::move(Joined), false);
}

bool TPartList::TileFile(std::int64_t FileSize) const {
    std::int64_t Next = 0;
    for (const auto& Part : FParts) {
        // Each range must start right after the previous one, be at least one byte long, and have
        // between 0 and its length received. An empty list passes.
        if (Part->StartOffset() != Next || Part->Length() < 1 || Part->RcvdSize < 0 ||
            Part->RcvdSize > Part->Length())
            return false;
        Next = Part->EndOffset() + 1;
    }
    return FParts.empty() || Next == FileSize;
}

bool TPartList::AllDone() const {
    return std::all_of(FParts.begin(), FParts.end(), [](const auto& P) { return P->Done(); });
}

bool TPartList::AllComplete() const {
    return std::all_of(FParts.begin(), FParts.end(), [](const auto& P) { return P->Complete(); });
}

unsigned TPartList::Transferring() const {
    unsigned Count = 0;
    for (const auto& Part : FParts)
        if (Part->Accepting()) ++Count;
    return Count;
}

unsigned TPartList::InFlight() const {
    unsigned Count = 0;
    for (const auto& Part : FParts)
        if (Part->RequestOut() || Part->Phase() == TPartPhase::Waiting) ++Count;
    return Count;
}

TPartHttp* TPartList::LargestWaiting(bool ParkedOnly,
                                     std::chrono::steady_clock::time_point ReadyBy) const {
    TPartHttp* Largest = nullptr;
    // Because the comparison is strict, a tie goes to the earlier part in file order.
    for (const auto& Part : FParts)
        if (Part->RetryPending() && !Part->Woken() && (Part->Parked() || !ParkedOnly) &&
            Part->Tries.EarliestRequest <= ReadyBy &&
            (!Largest || Remaining(*Part) > Remaining(*Largest)))
            Largest = Part.get();
    return Largest;
}
