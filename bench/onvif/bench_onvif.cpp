// Two figures of the ONVIF client, each a ratio against a peer measured in
// the same run:
//  - a 1 MiB GetProfiles answer read the way every call reads it (the fault
//    check, then the profile parser) against `xmllint --noout --timing` on the
//    same file: our MB/s over xmllint's (target >= 1.0);
//  - client CPU (user + system) per signed GetProfiles call to the simulated
//    camera against `curl --data @envelope` posting freshly signed envelopes
//    to it: curl's CPU per call over ours (target >= 1.0).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "onvif_utils/media/MediaResponseParsers.h"
#include "onvif_utils/media/media_requests.h"
#include "onvif_utils/onvif_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Profile(int i) {
    const std::string n = std::to_string(i);
    return "<trt:Profiles token=\"Profile_" + n + "\" fixed=\"true\"><tt:Name>profile " + n +
           "</tt:Name><tt:VideoSourceConfiguration token=\"VSC_" + n +
           "\"><tt:Name>source</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>VideoSource_1</tt:SourceToken>"
           "<tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/></tt:VideoSourceConfiguration>"
           "<tt:VideoEncoderConfiguration token=\"VE_" + n +
           "\"><tt:Name>encoder</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution>"
           "<tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
           "<tt:RateControl><tt:FrameRateLimit>25</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
           "<tt:BitrateLimit>4096</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength>"
           "<tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
           "</tt:VideoEncoderConfiguration><tt:PTZConfiguration token=\"PTZ_" + n +
           "\"><tt:Name>ptz</tt:Name><tt:NodeToken>Node_1</tt:NodeToken></tt:PTZConfiguration></trt:Profiles>";
}

std::string BigAnswer(int* count) {
    std::string body;
    *count = 0;
    while (body.size() < 1024 * 1024) body += Profile((*count)++);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/"
           "soap-envelope\" xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:trt=\"http://www.onvif.org/ver10/"
           "media/wsdl\"><env:Body><trt:GetProfilesResponse>" +
           body + "</trt:GetProfilesResponse></env:Body></env:Envelope>";
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Report(const char* what, double ours, double peer, const char* unit, double ratio) {
    std::printf("%-44s ours %10.2f %-8s peer %10.2f %-8s ratio %.2f (target >= 1.00) %s\n", what, ours, unit, peer,
                unit, ratio, ratio >= 1.0 ? "PASS" : "FAIL");
    return ratio >= 1.0;
}

}  // namespace

int main() {
    bool ok = true;
    kvtest::TempDir dir;
    int profiles = 0;
    const std::string answer = BigAnswer(&profiles);
    const std::string file = dir.file("profiles.xml");
    kvtest::WriteFile(file, answer);
    const double megabytes = answer.size() / 1e6;

    // Ours: best of a few rounds, each the fault check and the parser.
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const int n = 10;
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            const std::string text = onvif_utils::AnalyzeAnswerOnErrors("http://camera", {answer, 200}, "GetProfiles");
            if (onvif_utils::media::parser::GetProfilesResponseTokens(text).size() != static_cast<size_t>(profiles)) {
                std::printf("bench_onvif: the parser lost profiles\n");
                return 1;
            }
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / n);
    }
    // xmllint: best of the same number of runs, its own parse time.
    double lintBest = 1e9;
    const std::regex took("Parsing took ([0-9.]+) ms");
    for (int round = 0; round < 5; ++round) {
        std::string output;
        kvtest::Run({kvtest::FindProgram("xmllint"), "--noout", "--timing", file}, &output);
        std::smatch m;
        if (!std::regex_search(output, m, took)) {
            std::printf("bench_onvif: xmllint gave no timing: %s\n", output.c_str());
            return 1;
        }
        lintBest = std::min(lintBest, std::max(std::stod(m[1]) / 1000.0, 1e-4));
    }
    ok &= Report("1 MiB GetProfiles read (MB/s)", megabytes / best, megabytes / lintBest, "MB/s", lintBest / best);

    // CPU per signed call: the same number of calls for both sides.
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}})");
    const std::string url = camera.Url("/onvif/media_service");
    const onvif_utils::UserData user{"admin", "secret", 0};
    const int calls = 100;
    const double ourStart = CpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < calls; ++i)
        if (onvif_utils::media::parser::GetProfilesResponseTokens(onvif_utils::SendRequestAndGetAnswer(
                url, onvif_utils::media::request::GetProfiles(user), 5000, "GetProfiles"))
                .empty()) {
            std::printf("bench_onvif: a signed call failed\n");
            return 1;
        }
    const double ours = (CpuSeconds(RUSAGE_SELF) - ourStart) / calls;
    std::vector<std::string> envelopes;
    for (int i = 0; i < calls; ++i) {
        const onvif_utils::OnvifRequest r = onvif_utils::media::request::GetProfiles(user);
        envelopes.push_back(dir.file("envelope" + std::to_string(i) + ".xml"));
        kvtest::WriteFile(envelopes.back(), r.envelope);
    }
    const std::string action = onvif_utils::media::request::GetProfiles(user).action;
    const std::string curl = kvtest::FindProgram("curl");
    const double curlStart = CpuSeconds(RUSAGE_CHILDREN);
    for (const std::string& envelope : envelopes) {
        std::string output;
        if (kvtest::Run({curl, "-sf", "-o", "/dev/null", "-H",
                         "Content-Type: application/soap+xml; charset=utf-8; action=\"" + action + "\"", "--data",
                         "@" + envelope, url},
                        &output) != 0) {
            std::printf("bench_onvif: curl's call failed: %s\n", output.c_str());
            return 1;
        }
    }
    const double curlCpu = (CpuSeconds(RUSAGE_CHILDREN) - curlStart) / calls;
    ok &= Report("CPU per signed GetProfiles call (ms)", ours * 1000, curlCpu * 1000, "ms", curlCpu / ours);
    return ok ? 0 : 1;
}
