#pragma once
// The sources of one file: the address the caller gave and the mirrors that hold the same
// file. Each is a server of its own: it has its own probe answer, its own validators (and so
// its own check of the answers it sends), and its own connection slots, since a cap,
// Retry-After and refusals are one server's and say nothing of another's. A source joins
// the run once its probe has answered 200 with the run's size; one that cannot serve is set
// aside for the run, with the reason, so that the run's end can say what each source did.
//
// Numbers and texts only: the job decides which part asks which source.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/AnswerCheck.h"
#include "download/ConnectionSlots.h"
#include "download/HttpProbe.h"
#include "http/HttpCli.h"

enum class TSourceState : std::uint8_t {
    Probing,  // its HEAD is out, or waits to be sent again after one that got no answer
    Serving,  // answered 200 with the run's size: parts may ask it for ranges
    NoRanges, // answered a range with the whole file: it is not asked for ranges
    Dropped,  // refused the file for good or holds another: not used for the rest of the run
};

struct TDownloadSource {
    std::string Address; // without its pin; every request of its parts asks it afresh
    TSourceState State = TSourceState::Probing;
    std::string Why; // why it was set aside or dropped
    THttpFileInfo Info;
    TAnswerCheck Answers;
    TConnectionSlots Slots;
    std::int64_t BytesServed = 0; // bytes of its answers that went into the file
    // A probe that got no answer is sent again at ProbeAgainAt; the pause doubles each time.
    std::chrono::steady_clock::time_point ProbeAgainAt;
    unsigned ProbeDelayMs = 0;
    unsigned ProbeTries = 0;
    std::unique_ptr<THttpProbe> Probe; // the probe asked again; the first is the job's
    // Connections opened ahead for its next requests (download/OpenAhead.cpp).
    std::vector<std::unique_ptr<THttpCli>> Opened;
    // It refused or reset connections, not only requests: one opened ahead would fare the
    // same, so none is.
    bool RefusesConnections = false;

    bool Serving() const { return State == TSourceState::Serving; }
    // The source may still serve ranges, now or once its probe answers.
    bool Left() const { return State == TSourceState::Probing || Serving(); }
    // Its first probe is still out: the first split may keep ranges for it.
    bool FirstAnswerDue() const { return State == TSourceState::Probing && ProbeTries == 0; }
};

class TSourceList {
public:
    // A new run over Addresses (without pins), none of them asked yet. The sources of the
    // last run go from the loop: a handler of one of their probes may be running.
    void Reset(const std::vector<std::string>& Addresses, unsigned TrialMs);
    std::size_t size() const { return FSources.size(); }
    TDownloadSource& operator[](std::size_t I) const { return *FSources[I]; }

    // Source's probe answered 200 with Info: it serves the file of FileSize bytes, or is set
    // aside when it holds another size. True when it joined.
    static bool Join(TDownloadSource& Source, const THttpFileInfo& Info, std::int64_t FileSize);
    // Sets Source aside for the run with the reason; a dropped source stays as it was.
    static void SetAside(TDownloadSource& Source, TSourceState State, const std::string& Why);

    // The first serving source after After in address order, wrapping; any serving one
    // when After is null. Null when none serves.
    TDownloadSource* NextServing(const TDownloadSource* After) const;
    std::size_t ServingCount() const;
    // Some source may still serve ranges.
    bool AnyLeft() const;
    // More than one source put bytes into the file.
    bool Mixed() const;
    // Where a source stands, for a report: empty while it serves; "set aside: why" once it
    // is; "no answer: why" while its probe is asked again, "no answer yet" before.
    static std::string StateText(const TDownloadSource& Source);
    // What each source did, one clause each: "http://a/f: 404 Not Found; http://b/f: served
    // 12 bytes".
    std::string WhatEachDid() const;

private:
    std::vector<std::unique_ptr<TDownloadSource>> FSources; // stable: parts point at them
};
