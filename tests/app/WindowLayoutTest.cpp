// The one layout both windows are drawn from: a control moved or resized there must still
// fit the window and leave the others clear.

#include <gtest/gtest.h>

#include <iterator>

#include "app/WindowLayout.h"

namespace {

struct TNamedRect {
    const char* Name;
    TControlRect Rect;
};

const TNamedRect Controls[] = {{"Label1", Label1Rect},
                               {"SoftTree", SoftTreeRect},
                               {"InstallBtn", InstallBtnRect},
                               {"WebsiteLabel", WebsiteLabelRect},
                               {"StatusBar", StatusBarRect}};

bool Overlap(const TControlRect& A, const TControlRect& B) {
    return A.Left < B.Left + B.Width && B.Left < A.Left + A.Width && A.Top < B.Top + B.Height &&
           B.Top < A.Top + A.Height;
}

TEST(WindowLayout, EveryControlFitsTheClientAreaAndLeavesTheOthersClear) {
    for (const TNamedRect& C : Controls) {
        SCOPED_TRACE(C.Name);
        EXPECT_GT(C.Rect.Width, 0);
        EXPECT_GT(C.Rect.Height, 0);
        EXPECT_GE(C.Rect.Left, 0);
        EXPECT_GE(C.Rect.Top, 0);
        EXPECT_LE(C.Rect.Left + C.Rect.Width, ClientWidth);
        EXPECT_LE(C.Rect.Top + C.Rect.Height, ClientHeight);
    }
    for (const TNamedRect& A : Controls)
        for (const TNamedRect* B = &A + 1; B != std::end(Controls); ++B)
            EXPECT_FALSE(Overlap(A.Rect, B->Rect)) << A.Name << " and " << B->Name;
}

TEST(WindowLayout, StatusBarSpansTheFootAndColumnsFitTheList) {
    EXPECT_EQ(StatusBarRect.Left, 0);
    EXPECT_EQ(StatusBarRect.Width, ClientWidth);
    EXPECT_EQ(StatusBarRect.Top + StatusBarRect.Height, ClientHeight);
    int Widths = 0;
    for (const TListColumn& Column : SoftTreeColumns) {
        EXPECT_NE(Column.Title[0], '\0');
        Widths += Column.Width;
    }
    // No horizontal scroll bar on a list that shows the columns as they start.
    EXPECT_LT(Widths, SoftTreeRect.Width);
    EXPECT_FALSE(SoftTreeColumns[0].AlignRight); // names read from the left
    EXPECT_TRUE(SoftTreeColumns[1].AlignRight);  // percentages line up at their unit
    EXPECT_GE(RowHeight, FontHeight);
}

} // namespace
