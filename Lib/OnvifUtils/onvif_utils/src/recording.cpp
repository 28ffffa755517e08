#include "onvif_utils/recording.h"

#include "onvif_utils/onvif_xml.h"

namespace onvif_utils {
namespace recording {

namespace request {

OnvifRequest GetRecordings(const UserData& user) {
    return impl::request::ServiceRequest("GetRecordings", Topic::Recording, user, "");
}

OnvifRequest GetRecordingJobs(const UserData& user) {
    return impl::request::ServiceRequest("GetRecordingJobs", Topic::Recording, user, "");
}

}  // namespace request

namespace parser {

using impl::parser::FindText;
using impl::parser::Guarded;
using impl::parser::Tree;
using impl::parser::cutPrefix;
using impl::parser::recursive_find_string;

namespace {

// Runs fn on every direct child of the response element named item.
template <class R, class F>
std::vector<R> Items(const char* parserName, const char* response, const char* item, const std::string& answer,
                     F fn) {
    return Guarded(std::string("onvif_utils::") + parserName + "()", "", answer, std::vector<R>(),
                   [&](Tree& tree) {
                       std::vector<R> out;
                       Tree* r = recursive_find_string(tree, response);
                       if (!r) return out;
                       for (auto& child : *r)
                           if (cutPrefix(child.first) == item) out.push_back(fn(child.second));
                       return out;
                   });
}

}  // namespace

std::vector<std::string> GetRecordingsResponse(const std::string& answer) {
    return Items<std::string>("GetRecordingsResponse", "GetRecordingsResponse", "RecordingItem", answer,
                              [](Tree& item) { return FindText(item, "RecordingToken"); });
}

std::vector<RecordingJob> GetRecordingJobsResponse(const std::string& answer) {
    return Items<RecordingJob>("GetRecordingJobsResponse", "GetRecordingJobsResponse", "JobItem", answer,
                               [](Tree& item) {
                                   RecordingJob job;
                                   job.jobToken = FindText(item, "JobToken");
                                   job.recordingToken = FindText(item, "RecordingToken");
                                   if (Tree* source = recursive_find_string(item, "SourceToken")) {
                                       job.sourceToken = FindText(*source, "Token");
                                       const std::string type = source->get<std::string>("<xmlattr>.Type");
                                       const std::string schema = TopicUrl(Topic::Schema);
                                       if (type == schema + "/Profile") job.sourceType = RecordingJob::Profile;
                                       else if (type == schema + "/Receiver") job.sourceType = RecordingJob::Receiver;
                                   }
                                   return job;
                               });
}

}  // namespace parser
}  // namespace recording
}  // namespace onvif_utils
