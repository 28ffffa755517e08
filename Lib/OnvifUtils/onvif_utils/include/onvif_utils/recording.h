// The recording service: a device's recordings and its recording jobs with
// the media source each job records. Stateless; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "onvif_utils/onvif_request.h"

namespace onvif_utils {
namespace recording {

struct RecordingJob {
    enum SourceType : int32_t { Profile = 0, Receiver = 1, Other = 2 };
    std::string jobToken;
    std::string recordingToken;
    std::string sourceToken;
    SourceType sourceType = Other;
};

namespace request {

OnvifRequest GetRecordings(const UserData& user);
OnvifRequest GetRecordingJobs(const UserData& user);

}  // namespace request

namespace parser {

std::vector<std::string> GetRecordingsResponse(const std::string& answer);
std::vector<RecordingJob> GetRecordingJobsResponse(const std::string& answer);

}  // namespace parser
}  // namespace recording
}  // namespace onvif_utils
