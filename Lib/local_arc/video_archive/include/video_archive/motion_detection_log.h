// The motion records of the legacy archive's event log: one message of type 1
// per motion event, whose body is {i64 duration ms, i32 width, i32 height,
// width x height level bytes, rows from the top}, at most 102400 bytes.
// The search callback belongs to one search call on one thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <utils/binary_log.h>

const int32_t kMotionDetectionInfoType = 1;
const int32_t kMaxMotionRecordSize = 102400;

// The record body of one event; empty when the arguments cannot make one.
std::vector<unsigned char> BuildMotionRecord(int64_t length, int width, int height, const unsigned char* levels);

class MotionDetectionInfoSearchCallback : public utils::AbstractBinaryLogSearchCallback {
public:
    typedef std::vector<std::pair<int64_t, int64_t> > Intervals;

    // Zone bounds are percentages 0..100 with x1 <= x2 and y1 <= y2 (checked by the caller).
    MotionDetectionInfoSearchCallback(int32_t srcId, int x1, int y1, int x2, int y2, int minLevel, Intervals* result);

    int32_t ProcessMessage(utils::BinaryLogMessage* message) override;
    int32_t ProcessMessageData(utils::BinaryLogMessage* message) override;

private:
    int32_t srcId_;
    int x1_, y1_, x2_, y2_, minLevel_;
    Intervals* result_;
    std::vector<unsigned char> data_;
};
