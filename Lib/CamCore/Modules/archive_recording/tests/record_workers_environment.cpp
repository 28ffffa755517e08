// The record steps' threads are joined at the core's end; these tests make
// records without a core, so the test program joins them itself before it
// ends (a thread that ended unjoined is a leak the sanitizers report).
#include <gtest/gtest.h>

#include "archive_recording/archive_record_stream.h"

namespace {

class RecordWorkersEnd : public ::testing::Environment {
public:
    void TearDown() override { cc_archive::StopRecordWorkers(); }
};

const ::testing::Environment* const kRecordWorkersEnd = ::testing::AddGlobalTestEnvironment(new RecordWorkersEnd);

}  // namespace
