#pragma once
// The parts of a run in file order: their ranges tile the file from its first byte to its
// last, which is the order the resume state is written in and read back. The list owns the
// parts; a part it lets go is released later from the loop, as it may be the very client
// whose handler is running (platform/Application.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "download/PartHttp.h"

class TPartList {
public:
    using TParts = std::vector<std::unique_ptr<TPartHttp>>;

    TPartList() = default;
    TPartList(const TPartList&) = delete;
    TPartList& operator=(const TPartList&) = delete;
    // Parts still running are cut off without a word: nobody is left to hear it.
    ~TPartList();

    TParts::const_iterator begin() const { return FParts.begin(); }
    TParts::const_iterator end() const { return FParts.end(); }
    std::size_t size() const { return FParts.size(); }
    bool empty() const { return FParts.empty(); }
    TPartHttp* operator[](std::size_t I) const { return FParts[I].get(); }

    // Puts Part at the end of the list, or right after Before.
    TPartHttp* Add(std::unique_ptr<TPartHttp> Part);
    TPartHttp* InsertAfter(const TPartHttp* Before, std::unique_ptr<TPartHttp> Part);
    // The part is one of the list (and not one let go).
    bool Holds(const TPartHttp* Part) const;
    // The parts as they are now, for a walk that may change the list.
    std::vector<TPartHttp*> Snapshot() const;
    // Lets every part go, silenced with Silence when asked.
    void Discard(bool Silence = false);
    // Lets every part but Keeper go, silenced.
    void KeepOnly(const TPartHttp* Keeper);
    // The part right after Part in the file; null for the last.
    TPartHttp* After(const TPartHttp* Part) const;
    // Lets Part go, silenced: its range now belongs to another part.
    void Drop(const TPartHttp* Part);
    // Every finished range that has a range after it becomes the front of that range: the
    // received bytes of a range are counted from its start, and a finished range followed by
    // received bytes is just more received bytes. The next byte each part asks for stays
    // the same.
    void JoinFinished();

    // The ranges follow each other from byte 0 to the last byte of a file of FileSize, each
    // with no more received than its length: what the resume state records.
    bool TileFile(std::int64_t FileSize) const;
    bool AllDone() const;
    bool AllComplete() const;
    // Parts whose answer's body goes into the file.
    unsigned Transferring() const;
    // Requests under way and parts whose next request is only waiting for its time.
    unsigned InFlight() const;
    // The waiting part (only parked ones with ParkedOnly) with the most bytes left whose
    // earliest request is due by ReadyBy; none when no part waits. A part already handed a
    // connection (Woken) is not one that waits: two connections that end together go to
    // two parts.
    TPartHttp* LargestWaiting(bool ParkedOnly, std::chrono::steady_clock::time_point ReadyBy) const;

private:
    static void Release(TParts Parts, bool Silence);
    TParts FParts;
};
