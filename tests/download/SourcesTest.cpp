// The sources of one file as numbers and texts: which join, which the next part asks, and
// what the report says of each.

#include <gtest/gtest.h>

#include "download/Sources.h"

namespace {

// A 200 probe answer with the given size and the strong ETag "v1".
THttpFileInfo Answer(std::int64_t Size) {
    THttpFileInfo Info;
    Info.Status = 200;
    Info.FileSize = Size;
    Info.ETag = "\"v1\"";
    return Info;
}

} // namespace

// Join compares the answer's FileSize with the run's size of 1000. A differing size or -1 (no
// size) sets the source aside, with a reason that StateText reports.
TEST(SourcesTest, ASourceJoinsOnlyWithTheRunsSize) {
    struct TCase {
        std::int64_t Size;
        bool Joins;
        const char* Said;
    } Cases[] = {
        {1000, true, ""},
        {999, false, "set aside: another file: 999 bytes instead of 1000"},
        {-1, false, "set aside: another file: no size instead of 1000"},
    };
    for (const TCase& Case : Cases) {
        TDownloadSource Source;
        EXPECT_EQ(Case.Joins, TSourceList::Join(Source, Answer(Case.Size), 1000)) << Case.Size;
        EXPECT_EQ(Case.Joins, Source.Serving());
        EXPECT_EQ(Case.Said, TSourceList::StateText(Source));
        // A source that joined checks ranges against its own validators.
        if (Case.Joins) {
            EXPECT_EQ("\"v1\"", Source.Answers.IfRangeValue());
        }
    }
}

TEST(SourcesTest, TheNextServingSourceWrapsAndSkipsThoseSetAside) {
    TSourceList List;
    List.Reset({"http://a/f", "http://b/f", "http://c/f"}, 10000);
    // No source has joined yet, so none is serving.
    EXPECT_EQ(nullptr, List.NextServing(nullptr));
    EXPECT_TRUE(List.AnyLeft()); // all three still being asked
    TSourceList::Join(List[0], Answer(10), 10);
    TSourceList::Join(List[2], Answer(10), 10);
    TSourceList::SetAside(List[1], TSourceState::Dropped, "the server answered 404 Not Found");
    // NextServing looks past the given source in list order, wraps at the end and skips sources
    // that are not serving. Starting from the dropped List[1] still gives List[2].
    EXPECT_EQ(&List[2], List.NextServing(&List[0]));
    EXPECT_EQ(&List[0], List.NextServing(&List[2]));
    EXPECT_EQ(&List[2], List.NextServing(&List[1]));
    // A dropped source stays dropped, with its first reason.
    TSourceList::SetAside(List[1], TSourceState::NoRanges, "later");
    EXPECT_EQ("set aside: the server answered 404 Not Found", TSourceList::StateText(List[1]));
    TSourceList::SetAside(List[0], TSourceState::Dropped, "gone");
    TSourceList::SetAside(List[2], TSourceState::NoRanges, "whole file");
    // Once every source is set aside, none is left to ask.
    EXPECT_FALSE(List.AnyLeft());
}

TEST(SourcesTest, BytesFromTwoSourcesMakeAMixedFileAndTheReportNamesEach) {
    TSourceList List;
    List.Reset({"http://a/f", "http://b/f"}, 10000);
    TSourceList::Join(List[0], Answer(10), 10);
    List[0].BytesServed = 10;
    EXPECT_FALSE(List.Mixed());
    List[1].Why = "cannot connect to b:80: connection refused";
    // Each source is reported as "URL: served N bytes", separated by "; ". A source that never
    // joined adds ", no answer: " and its Why.
    EXPECT_EQ("http://a/f: served 10 bytes; http://b/f: served 0 bytes, no answer: cannot "
              "connect to b:80: connection refused",
              List.WhatEachDid());
    TSourceList::Join(List[1], Answer(10), 10);
    List[1].BytesServed = 1;
    // Mixed becomes true only once a second source has served bytes.
    EXPECT_TRUE(List.Mixed());
}
