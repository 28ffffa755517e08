#include "device_settings/ScheduleModel.h"

#include <algorithm>
#include <utility>

#include <QtGlobal>

ScheduleModel::ScheduleModel(std::uint64_t width, std::uint64_t height) { Reset(width, height); }

void ScheduleModel::Reset(std::uint64_t width, std::uint64_t height) {
    width_ = width;
    height_ = height;
    cells_.assign(width * height, 0);
    ResetSelection();
    ResetHover();
}

void ScheduleModel::SetValue(std::uint64_t x, std::uint64_t y, RecordType_t value) {
    Q_ASSERT_X(x < width_ && y < height_, "ScheduleModel", "x < width_ && y < height_");
    if (x < width_ && y < height_) cells_[x + y * width_] = value;
}

void ScheduleModel::SetValue(const CellRange& range) {
    if (!ValidateRange(range)) return;
    for (std::uint64_t y = std::min(range.y1, range.y2); y <= std::max(range.y1, range.y2); ++y)
        for (std::uint64_t x = range.x1; x <= range.x2; ++x) SetValue(x, y, range.value);
}

ScheduleModel::RecordType_t ScheduleModel::Value(std::uint64_t x, std::uint64_t y) const {
    Q_ASSERT_X(x < width_ && y < height_, "ScheduleModel", "x < width_ && y < height_");
    return x < width_ && y < height_ ? cells_[x + y * width_] : 0;
}

bool ScheduleModel::ValidateRange(const CellRange& range) const {
    Q_ASSERT_X(range.x1 < width_ && range.x2 < width_, "ScheduleModel", "range.x1 < width_ && range.x2 < width_");
    Q_ASSERT_X(range.y1 < height_ && range.y2 < height_, "ScheduleModel", "range.y1 < height_ && range.y2 < height_");
    return range.x1 < width_ && range.x2 < width_ && range.y1 < height_ && range.y2 < height_;
}

void ScheduleModel::InitiateSelection(const CellRange& range) {
    if (!ValidateRange(range)) return;
    anchor_ = range;
    current_ = range;
}

void ScheduleModel::UpdateSelection(const CellRange& range) {
    if (ValidateRange(range)) current_ = range;
}

bool ScheduleModel::GetSelectionInfo(CellRange* out) const {
    if (!IsSelectionInitiated()) return false;
    out->x1 = std::min({anchor_.x1, anchor_.x2, current_.x1, current_.x2});
    out->x2 = std::max({anchor_.x1, anchor_.x2, current_.x1, current_.x2});
    out->y1 = std::min({anchor_.y1, anchor_.y2, current_.y1, current_.y2});
    out->y2 = std::max({anchor_.y1, anchor_.y2, current_.y1, current_.y2});
    out->value = anchor_.value;
    return true;
}

void ScheduleModel::CommitSelection() {
    CellRange box;
    if (GetSelectionInfo(&box)) SetValue(box);
    ResetSelection();
}

void ScheduleModel::ResetSelection() {
    anchor_ = CellRange();
    anchor_.x1 = width_;
    current_ = anchor_;
}

void ScheduleModel::SetHover(const CellRange& range) {
    Q_ASSERT_X(range.x1 < width_ && range.x2 < width_, "ScheduleModel", "hoverInfo.x1 < width_ && hoverInfo.x2 < width_");
    Q_ASSERT_X(range.y1 < height_ && range.y2 < height_, "ScheduleModel",
               "hoverInfo.y1 < height_ && hoverInfo.y2 < height_");
    hoverInfo_ = range;
}

bool ScheduleModel::GetHoverInfo(CellRange* out) const {
    if (!IsHover()) return false;
    *out = hoverInfo_;
    return true;
}

void ScheduleModel::ResetHover() {
    hoverInfo_ = CellRange();
    hoverInfo_.x1 = width_;
    hoverInfo_.y1 = height_;
}

std::uint64_t ScheduleModel::DayToRow(int day) {
    if (day < 0 || day > 6) return 7;
    return day == 0 ? 6 : static_cast<std::uint64_t>(day - 1);
}

int ScheduleModel::RowToDay(std::uint64_t row) {
    if (row > 6) return -1;
    return row == 6 ? 0 : static_cast<int>(row) + 1;
}

void ScheduleModel::LoadFromTaskList(const std::set<utils::DayInterval>& tasks, std::uint64_t width) {
    Reset(width, 7);
    if (width == 0 || width > 86400) return;
    const std::int64_t step = static_cast<std::int64_t>(86400 / width);
    for (const utils::DayInterval& t : tasks) {
        const std::uint64_t row = DayToRow(t.day);
        if (row >= height_ || t.begin < 0 || t.end < 0) continue;
        const std::int64_t first = t.begin / step;
        std::int64_t last = t.end / step;
        if (t.end > 0 && t.end % step == 0) --last;
        if (first >= static_cast<std::int64_t>(width_) || last >= static_cast<std::int64_t>(width_) || last < first)
            continue;
        if (t.tag < 1 || t.tag > 4) continue;
        for (std::int64_t c = first; c <= last; ++c) cells_[static_cast<std::uint64_t>(c) + row * width_] = t.tag;
    }
}

void ScheduleModel::SaveToSchedulerTaskList(std::set<utils::DayInterval>* out) const {
    std::set<utils::DayInterval> fresh;
    if (width_ > 0 && width_ <= 86400) {
        const std::int32_t step = static_cast<std::int32_t>(86400 / width_);
        for (std::uint64_t y = 0; y < height_; ++y) {
            const int day = RowToDay(y);
            RecordType_t run = 0;
            utils::DayInterval open;
            for (std::uint64_t x = 0; x < width_; ++x) {
                const RecordType_t v = cells_[x + y * width_];
                const std::int32_t col = static_cast<std::int32_t>(x);
                if (v != run) {
                    if (run != 0) fresh.insert(open);
                    run = v;
                    if (v != 0) open = utils::DayInterval(day, step * col, step * (col + 1), v >= 1 && v <= 4 ? v : 0);
                } else if (v != 0) {
                    open.end = step * (col + 1);
                }
            }
            if (run != 0) fresh.insert(open);
        }
    }
    out->swap(fresh);
}
