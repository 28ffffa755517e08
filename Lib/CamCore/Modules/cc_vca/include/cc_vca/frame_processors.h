// Two built-in legacy processors: "frame_fwd" pushes every analysed picture
// into the out frame stream of the camera named by its output "fwd" (a
// "viewport" camera, which then plays those pictures as its own stream), and
// "frame_saver" writes every analysed picture as a JPEG file into
// <output_directory>/frame_saver/<stream id>/, deleting the oldest files
// when the folder grows past its quota.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "cc_vca/image_saver.h"
#include "cc_vca/processor_impl_base.h"

namespace cc_vca {

std::string MakeSubDirPath(const std::string& folder, const std::string& name);
bool CheckIfDirExists(const std::string& path);
bool CreateDirIfDoesNotExist(const std::string& path);
// <base>/<processor>/<stream id as a number>, made level by level (0770)
// below base, which must exist; empty on failure.
std::string CreateOutDirectory(const std::string& base, const std::string& processor, const utils::StreamId& stream);

namespace frame_fwd {

class Processor : public ProcessorImplBase {
public:
    static const char* ClassNameStatic() { return "frame_fwd"; }
    Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
              const Json::Value& settings, const CoreAccess& core);
    ~Processor() override;
    int SupportedColorspaces() override { return -1; }
    int DefaultColorspace() override { return 2; }
    const char* ClassName() override { return ClassNameStatic(); }
    void OnNewFrame(void* picture, int64_t timeMs) override;

private:
    std::shared_ptr<OutFrameStream> out_;
};

}  // namespace frame_fwd

namespace frame_saver {

struct Settings {
    std::string outputDirectory;  // absolute, an existing folder
    std::string filePrefix;       // [A-Za-z0-9_-]*
    uint64_t quotaBytes = uint64_t(1) << 30;
};

// Throws std::runtime_error naming the camera for a setting that cannot be
// used: "output_directory" not an absolute path of an existing folder,
// "file_prefix" with other characters than letters, digits, '_' and '-',
// "quota_bytes" not a positive integer, or a value of the wrong type.
Settings ReadSettings(const Json::Value& global, const Json::Value& stream, const utils::StreamId& camera,
                      bool checkFolder = true);

class Processor : public ProcessorImplBase {
public:
    static boost::shared_ptr<ProcessorBase> New(const utils::StreamId& stream,
                                                const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                const ModuleSettings& settings, const std::string& name,
                                                const CoreAccess& core);
    Processor(const utils::StreamId& stream, const boost::shared_ptr<utils::mbus::MsgBus>& bus,
              const Json::Value& global, const Json::Value& settings, const CoreAccess& core);
    ~Processor() override;
    int SupportedColorspaces() override { return 255; }
    int DefaultColorspace() override { return 2; }
    const char* ClassName() override { return "frame_saver"; }
    void OnNewFrame(void* picture, int64_t timeMs) override;
    bool OnReadyToStart() override;
    const std::string& OutputFolder() const { return folder_; }

private:
    void ScanFolder();
    void Account(const std::string& path, uint64_t size);

    std::string folder_;
    std::string prefix_;
    uint64_t counter_ = 0;
    boost::shared_ptr<ImageSaver> saver_;
    uint64_t quota_ = 0;
    uint64_t used_ = 0;
    std::deque<std::pair<std::string, uint64_t>> files_;  // oldest first
};

}  // namespace frame_saver
}  // namespace cc_vca
