/*
 * Holds each source of one file in its own heap object, so pointers to a source stay valid while
 * the vector grows. Reset replaces the list for a new run, Join and SetAside move a source between
 * states as its probe and requests answer, and the queries read those states to pick the next
 * source in turn and to build the run's report.
 */
#include "download/Sources.h"

#include <algorithm>

#include "platform/Lifetime.h"
#include "platform/Text.h"

void TSourceList::Reset(const std::vector<std::string>& Addresses, unsigned TrialMs) {
    ReleaseLater(std::move(FSources));
    // The moved-from vector's contents are unspecified, so it is emptied before the new sources go
    // in.
    FSources.clear();
    for (const std::string& Address : Addresses) {
        auto Source = std::make_unique<TDownloadSource>();
        Source->Address = Address;
        Source->Slots.Reset(TrialMs);
        FSources.push_back(std::move(Source));
    }
}

bool TSourceList::Join(TDownloadSource& Source, const THttpFileInfo& Info, std::int64_t FileSize) {
    Source.Info = Info;
    // An unknown size (-1) matches no run size, so such a source is dropped with "no size".
    if (Info.FileSize != FileSize) {
        const std::string Size = Info.FileSize < 0 ? "no size" : IntToStr(Info.FileSize) + " bytes";
        SetAside(Source, TSourceState::Dropped,
                 "another file: " + Size + " instead of " + IntToStr(FileSize));
        return false;
    }
    Source.State = TSourceState::Serving;
    Source.Answers.Begin(FileSize, Info.ETag, Info.LastModified);
    return true;
}

void TSourceList::SetAside(TDownloadSource& Source, TSourceState State, const std::string& Why) {
    // A dropped source keeps its first reason and state.
    if (Source.State == TSourceState::Dropped) return;
    Source.State = State;
    Source.Why = Why;
}

TDownloadSource* TSourceList::NextServing(const TDownloadSource* After) const {
    std::size_t From = 0;
    for (std::size_t I = 0; I < FSources.size(); ++I)
        if (FSources[I].get() == After) From = I + 1;
    for (std::size_t N = 0; N < FSources.size(); ++N) {
        // With three sources and After at index 2, From is 3 and the scan visits 0, 1, 2: After
        // itself comes last, so it is returned only when no other serves.
        TDownloadSource& Source = *FSources[(From + N) % FSources.size()];
        if (Source.Serving()) return &Source;
    }
    return nullptr;
}

std::size_t TSourceList::ServingCount() const {
    return static_cast<std::size_t>(std::count_if(FSources.begin(), FSources.end(),
                                                  [](const auto& S) { return S->Serving(); }));
}

bool TSourceList::AnyLeft() const {
    return std::any_of(FSources.begin(), FSources.end(), [](const auto& S) { return S->Left(); });
}

bool TSourceList::Mixed() const {
    // Counts sources by bytes served, not by state: a source set aside after serving still counts.
    return std::count_if(FSources.begin(), FSources.end(),
                         [](const auto& S) { return S->BytesServed > 0; }) > 1;
}

std::string TSourceList::StateText(const TDownloadSource& Source) {
    switch (Source.State) {
    case TSourceState::Serving:
        return std::string();
    case TSourceState::Probing:
        return Source.Why.empty() ? "no answer yet" : "no answer: " + Source.Why;
    case TSourceState::NoRanges:
    // NoRanges and Dropped fall through to the set-aside text.
    case TSourceState::Dropped:
        break;
    }
    return "set aside: " + Source.Why;
}

std::string TSourceList::WhatEachDid() const {
    std::string Text;
    for (const auto& Source : FSources) {
        if (!Text.empty()) Text += "; ";
        Text += Source->Address + ": served " + IntToStr(Source->BytesServed) + " bytes";
        const std::string State = StateText(*Source);
        if (!State.empty()) Text += ", " + State;
    }
    return Text;
}
