// The desktop settings model on a configuration of 1,000 cameras and 64 DVRs
// of 64 channels, against peers in the same run:
//   model load (file read, parse, model) against the runner's LoadSettings
//   of the same file: goal <= 1.0;
//   model load plus merge-save (to the styled text the saver writes) against
//   jsoncpp's parse and StyledWriter of the same text: goal <= 2.0;
//   the same model work on a tenth of the file (100 cameras, 6 DVRs): its
//   cost grows no faster than the number of cameras, goal <= 1.1 x their
//   ratio (11 for ten times the cameras).
// Prints each figure (median of rounds interleaved between the sides and the
// two files, CPU time of the one thread all sides run on) and the ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>

#include "bench_util.h"
#include "kvtest/kvtest.h"
#include "qnorvik/settings_io.h"
#include "utils/file.h"
#include "utils/json_text.h"
#include "velmora/config_loader.h"

namespace {

using bench::Clock;

const char* const kModelList = R"({"Acme": {"@dvrs": {"NVR": {"video": "rtsp://{|host|}/ch{|channel|}",
                                                              "first_channel": 1, "channels": [64]}}}})";

std::string Document(int cameras, int dvrs, const std::string& dir) {
    Json::Value root(Json::objectValue);
    root["system"]["cwd"] = dir;
    root["logs"]["profile"] = Json::Value(Json::objectValue);
    root["archive"]["path"] = dir + "/archive";
    root["archive"]["useArchive"] = false;
    Json::Value& list = root["cameras"] = Json::Value(Json::arrayValue);
    int id = 1;
    auto camera = [&](const std::string& url) {
        Json::Value c(Json::objectValue);
        c["id"] = id++;
        c["name"] = "Camera " + std::to_string(id);
        c["urlHigh"] = url;
        c["urlLow"] = url + "&q=low";
        c["recordType"] = "schedule";
        c["mdSensitivity"] = 40;
        c["archiveId"] = 0;
        c["streamHigh"]["videoBitrateKbps"] = 2048;
        Json::Value& s = c["schedule"] = Json::Value(Json::arrayValue);
        for (int d = 0; d < 7; ++d) {
            Json::Value t(Json::objectValue);
            t["dayOfWeek"] = std::string("sumotuwethfrsa").substr(2 * d, 2);
            t["begin"] = 0;
            t["end"] = 43200;
            t["action"] = "rec_c";
            s.append(t);
        }
        c["gui"]["desktop"]["manufacturer"] = "Acme";
        list.append(c);
        return c["id"].asInt();
    };
    for (int i = 0; i < cameras; ++i) camera("rtsp://10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "/live?x=1");
    Json::Value& dvrList = root["dvrs"] = Json::Value(Json::arrayValue);
    for (int d = 0; d < dvrs; ++d) {
        Json::Value dvr(Json::objectValue);
        dvr["id"] = d + 1;
        dvr["name"] = "NVR " + std::to_string(d);
        dvr["gui"]["manufacturer"] = "Acme";
        dvr["gui"]["model"] = "NVR";
        dvr["gui"]["channels"] = 64;
        for (int ch = 0; ch < 64; ++ch) {
            const int cam = camera("rtsp://10.1." + std::to_string(d) + ".1/ch" + std::to_string(ch + 1) + "?x=1");
            Json::Value pair(Json::arrayValue);
            pair.append(cam);
            pair.append(ch);
            dvr["streams"].append(pair);
        }
        dvrList.append(dvr);
    }
    return Json::StyledWriter().write(root);
}

// Rounds timed by their parts: each round gives the thread's CPU clock at
// its start, at the end of each part and at its end. Every side runs on this
// one thread: each is timed by the thread's CPU time, which other processes'
// load on the machine does not stretch.
class PartTimes {
public:
    void Add(std::initializer_list<double> marks) {
        const std::vector<double> m(marks);
        if (parts_.size() < m.size() - 1) parts_.resize(m.size() - 1);
        for (size_t k = 0; k + 1 < m.size(); ++k) parts_[k].push_back(m[k + 1] - m[k]);
        total_.push_back(m.back() - m.front());
    }
    double Total() const { return MedianOf(total_); }
    double Part(size_t k) const { return MedianOf(parts_[k]); }

private:
    static double MedianOf(std::vector<double> t) {
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }
    std::vector<std::vector<double>> parts_;
    std::vector<double> total_;
};

struct Figures {
    double modelLoad = 0, modelLoadSave = 0, runnerLoad = 0, jsoncpp = 0, durableWrite = 0;
    // The parts of the load+save rounds (medians each, so they need not add
    // up to its median exactly).
    double loadPart = 0, merge = 0, styled = 0, release = 0;
    // And the peer's: file read and parse, styled text, release.
    double peerParse = 0, peerStyled = 0, peerRelease = 0;
    size_t bytes = 0, savedBytes = 0;
    bool sameText = false;
};

// One configuration file and the rounds of each side on it.
class Subject {
public:
    Subject(int cameras, int dvrs) {
        path_ = dir_.file("camcored.config");
        models_ = dir_.file("camera_list.json");
        kvtest::WriteFile(models_, kModelList);
        text_ = Document(cameras, dvrs, dir_.path());
        kvtest::WriteFile(path_, text_);
        qpath_ = QString::fromStdString(path_);
        f_.bytes = text_.size();
        // Untimed: the text is the library's own writer's.
        Json::Value root;
        ApplicationSettings s;
        orv_settings::LoadSettingsFromFile(qpath_, &root);
        orv_settings::LoadSettings(root, &s, models_);
        orv_settings::SaveSettings(s, &root, models_);
        const std::string saved = utils::StyledJson(root);
        f_.savedBytes = saved.size();
        f_.sameText = saved == Json::StyledWriter().write(root);
    }

    // One round of side k (0 to kSides - 1), timed or not.
    static const int kSides = 4;
    void Round(int k, bool timed) {
        timed_ = timed;
        switch (k) {
            case 0: ModelLoad(); return;
            case 1: ModelLoadSave(); return;
            case 2: RunnerLoad(); return;
            default: Peer();
        }
    }

    Figures Result() {
        f_.modelLoad = modelLoad_.Total();
        f_.modelLoadSave = model_.Total();
        f_.loadPart = model_.Part(0);
        f_.merge = model_.Part(1);
        f_.styled = model_.Part(2);
        f_.release = model_.Part(3);
        f_.runnerLoad = runnerLoad_.Total();
        f_.jsoncpp = peer_.Total();
        f_.peerParse = peer_.Part(0);
        f_.peerStyled = peer_.Part(1);
        f_.peerRelease = peer_.Part(2);
        f_.durableWrite = DurableWrite(5);
        return f_;
    }

private:
    void ModelLoad() {
        const double start = bench::ThreadCpuSeconds();
        {
            Json::Value root;
            ApplicationSettings s;
            orv_settings::LoadSettingsFromFile(qpath_, &root);
            orv_settings::LoadSettings(root, &s, models_);
        }
        if (timed_) modelLoad_.Add({start, bench::ThreadCpuSeconds()});
    }

    // Load, merge and save timed by its parts: the load (file read, parse,
    // model), the merge onto the loaded document, the styled text, and the
    // release of the document, the model and the text at the end of the
    // round (which the peer's rounds pay for theirs as well).
    void ModelLoadSave() {
        const double start = bench::ThreadCpuSeconds();
        double loaded = 0, merged = 0, written = 0;
        {
            Json::Value root;
            ApplicationSettings s;
            orv_settings::LoadSettingsFromFile(qpath_, &root);
            orv_settings::LoadSettings(root, &s, models_);
            loaded = bench::ThreadCpuSeconds();
            orv_settings::SaveSettings(s, &root, models_);
            merged = bench::ThreadCpuSeconds();
            const std::string saved = utils::StyledJson(root);  // the text SaveSettingsToFile writes
            written = bench::ThreadCpuSeconds();
        }
        if (timed_) model_.Add({start, loaded, merged, written, bench::ThreadCpuSeconds()});
    }

    void RunnerLoad() {
        const double start = bench::ThreadCpuSeconds();
        {
            velmora::Settings s;
            velmora::LoadSettings(path_, "", nullptr, &s);
        }
        if (timed_) runnerLoad_.Add({start, bench::ThreadCpuSeconds()});
    }

    void Peer() {
        const double start = bench::ThreadCpuSeconds();
        double parsed = 0, written = 0;
        {
            std::string t;
            utils::ReadFile(path_, &t);
            Json::Value root;
            Json::Reader().parse(t, root, true);
            parsed = bench::ThreadCpuSeconds();
            const std::string saved = Json::StyledWriter().write(root);
            written = bench::ThreadCpuSeconds();
        }
        if (timed_) peer_.Add({start, parsed, written, bench::ThreadCpuSeconds()});
    }

    // Wall time: the fsync waits for the disk.
    double DurableWrite(int rounds) {
        Json::Value root;
        Json::Reader().parse(text_, root, true);
        std::vector<double> t;
        for (int i = 0; i < rounds; ++i) {
            const auto start = Clock::now();
            orv_settings::SaveSettingsToFile(QString::fromStdString(dir_.file("out.config")), root);
            t.push_back(bench::SecondsSince(start));
        }
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

    kvtest::TempDir dir_;
    std::string path_, models_, text_;
    QString qpath_;
    Figures f_;
    PartTimes modelLoad_, model_, runnerLoad_, peer_;
    bool timed_ = false;
};

// The rounds of every side on both files interleaved: round r runs each side
// on each file, the file and the side first in turn changing from round to
// round, so that what other processes do to the machine meanwhile falls on
// all sides alike rather than on whichever was measured at that moment. Each
// timed round follows an untimed one of the same side on the same file, so
// that it finds the heap and the caches as its own work leaves them, not as
// another side or the other file did (the small file's rounds right after
// the large one's would pay for the pages the large one gave back). Each
// figure is the median of its rounds.
void MeasureInterleaved(Subject* big, Subject* small, int rounds) {
    Subject* const subjects[] = {big, small};
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < Subject::kSides; ++k) {
            const int side = (r + k) % Subject::kSides;
            for (int j = 0; j < 2; ++j) {
                Subject* const s = subjects[(r + j) % 2];
                s->Round(side, false);
                s->Round(side, true);
            }
        }
}

}  // namespace

int main() {
    // The work directory and the login item a save writes stay in a
    // folder of the run, away from the user's own.
    kvtest::TempDir home;
    ::setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    Subject bigFile(1000, 64);
    Subject smallFile(100, 6);
    MeasureInterleaved(&bigFile, &smallFile, 11);
    const Figures big = bigFile.Result();
    const Figures small = smallFile.Result();
    const double cameraRatio = (1000.0 + 64 * 64) / (100.0 + 6 * 64);
    std::printf("settings model, %zu bytes (1000 cameras, 64 DVRs x 64 channels):\n", big.bytes);
    std::printf("  model load            %8.1f ms | runner LoadSettings %8.1f ms | ratio %.2f (goal <= 1.0)\n",
                big.modelLoad * 1e3, big.runnerLoad * 1e3, big.modelLoad / big.runnerLoad);
    std::printf("  model load+merge+save %8.1f ms | jsoncpp parse+styled %7.1f ms | ratio %.2f (goal <= 2.0)\n",
                big.modelLoadSave * 1e3, big.jsoncpp * 1e3, big.modelLoadSave / big.jsoncpp);
    std::printf("  the merged file the model writes: %zu bytes; of the load+save: load %.1f ms, merge %.1f ms, "
                "styled text %.1f ms, release of document and model %.1f ms\n",
                big.savedBytes, big.loadPart * 1e3, big.merge * 1e3, big.styled * 1e3, big.release * 1e3);
    std::printf("  of jsoncpp's: read and parse %.1f ms, StyledWriter %.1f ms (of the %zu bytes read), release %.1f ms\n",
                big.peerParse * 1e3, big.peerStyled * 1e3, big.bytes, big.peerRelease * 1e3);
    std::printf("  the saved text is byte for byte StyledWriter's: %s\n", big.sameText && small.sameText ? "yes" : "NO");
    std::printf("  durable write of the file (styled text, temporary, fsync, rename; wall time): %.1f ms\n", big.durableWrite * 1e3);
    std::printf("  a tenth of the file (%zu bytes): load+save %.1f ms; cost ratio %.2f for %.2f x the cameras "
                "(goal <= %.2f)\n",
                small.bytes, small.modelLoadSave * 1e3, big.modelLoadSave / small.modelLoadSave, cameraRatio,
                cameraRatio * 1.1);
    // The peer's own growth on the same two files, in the same run: what the
    // larger file costs beyond its size in this machine's caches.
    std::printf("    the same two files, jsoncpp parse+styled: %.1f ms and %.1f ms, ratio %.2f; parts of the "
                "tenth: load %.1f, merge %.1f, styled text %.1f, release %.1f ms\n",
                small.jsoncpp * 1e3, big.jsoncpp * 1e3, big.jsoncpp / small.jsoncpp, small.loadPart * 1e3,
                small.merge * 1e3, small.styled * 1e3, small.release * 1e3);
    return 0;
}
