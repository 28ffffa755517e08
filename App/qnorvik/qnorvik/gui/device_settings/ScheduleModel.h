// ScheduleModel: a weekly recording schedule as a grid of 7 weekday rows
// (Monday first) by `width` columns per day (96 quarter hours for every
// caller), with the selection being dragged and the hovered cells, and the
// conversion between the grid and a set of day intervals (each interval's
// tag is its record type). Out-of-grid coordinates are programming errors:
// they assert, and in a release build writes outside the grid are dropped
// and reads give 0. Plain value, no threads.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "utils/day_interval.h"

class ScheduleModel {
public:
    // 0 no recording, 1 detector triggered, 2 continuous, 3 camera off, 4
    // shown but never painted by a button.
    typedef int RecordType_t;

    struct CellRange {
        std::uint64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        RecordType_t value = 0;
        bool operator==(const CellRange& o) const {
            return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && value == o.value;
        }
        bool operator!=(const CellRange& o) const { return !(*this == o); }
    };

    ScheduleModel(std::uint64_t width, std::uint64_t height);

    void Reset(std::uint64_t width, std::uint64_t height);
    std::uint64_t Width() const { return width_; }
    std::uint64_t Height() const { return height_; }

    void SetValue(std::uint64_t x, std::uint64_t y, RecordType_t value);
    void SetValue(const CellRange& range);
    RecordType_t Value(std::uint64_t x, std::uint64_t y) const;
    bool ValidateRange(const CellRange& range) const;

    bool IsSelectionInitiated() const { return anchor_.x1 != width_; }
    void InitiateSelection(const CellRange& range);
    void UpdateSelection(const CellRange& range);
    bool GetSelectionInfo(CellRange* out) const;
    void CommitSelection();
    void CancelSelection() { ResetSelection(); }
    void ResetSelection();

    bool IsHover() const { return hoverInfo_.x1 != width_; }
    void SetHover(const CellRange& range);
    bool GetHoverInfo(CellRange* out) const;
    void ResetHover();

    // Replaces the grid by the intervals that fit it (width columns a day);
    // the rest are skipped.
    void LoadFromTaskList(const std::set<utils::DayInterval>& tasks, std::uint64_t width);
    // Replaces *out by the grid's runs of equal non-zero cells.
    void SaveToSchedulerTaskList(std::set<utils::DayInterval>* out) const;

    // Weekday of an interval (0 Sunday .. 6 Saturday) to row (0 Monday) and
    // back; 7 and -1 outside the week.
    static std::uint64_t DayToRow(int day);
    static int RowToDay(std::uint64_t row);

private:
    std::uint64_t width_ = 0, height_ = 0;
    CellRange anchor_, current_, hoverInfo_;
    std::vector<RecordType_t> cells_;
};
