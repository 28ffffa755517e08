// The hybrid personalizer: a headless attach that verifies the stored
// account, then attaches by device identity while reading one-time attach
// tokens from QR codes a camera shows; a processor (Lua script or device)
// follows each step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "cc_attach_utils/tasks.h"

namespace cc_attach_utils {

class Processor {
public:
    virtual ~Processor() {}
    virtual void Connecting(bool withToken) = 0;
    virtual void NotAttached(const std::string& reason) = 0;
    virtual void UpdateAccount(const Json::Value& account) = 0;
    virtual void WaitQrCode() = 0;
    // (accepted, token)
    virtual std::pair<bool, std::string> HandleQrCode(const std::string& code) = 0;
};

struct QrOptions {
    void UpdateFromJson(const Json::Value& object);
    int downscale = 0;
    bool autoBinarization = false;
    uint64_t maxSide = 1024;
    bool reserved = false;
};

struct QrConfig {
    QrTask::Params params;
    QrOptions options;
};

class QrParser {
public:
    virtual ~QrParser() {}
    // The text of the QR code in one picture; empty when none was found.
    virtual std::string Parse(const void* data, size_t size) = 0;
};

typedef boost::function<AttachTask*(const Settings&, const ServerSettings&, int)> AttachTaskCreator;
typedef boost::function<std::unique_ptr<QrTask>(const QrTask::Params&, const QrTask::DataCallback&)>
    QrTaskCreator;
typedef boost::function<boost::shared_ptr<QrParser>(const QrOptions&)> QrParserCreator;
typedef boost::function<std::unique_ptr<Processor>(const Json::Value&)> ProcessorCreator;

class HybridPersonalizer {
public:
    HybridPersonalizer(const Settings& settings, const ServerSettings& serverSettings,
                       const Json::Value& configuration, const boost::shared_ptr<TaskCollector>& collector,
                       bool watchStopSignals);
    ~HybridPersonalizer();
    HybridPersonalizer(const HybridPersonalizer&) = delete;
    HybridPersonalizer& operator=(const HybridPersonalizer&) = delete;

    HybridPersonalizer& SetAttachTaskCreator(const AttachTaskCreator& creator);
    HybridPersonalizer& SetQrTaskCreator(const QrTaskCreator& creator);
    HybridPersonalizer& SetQrParserCreator(const QrParserCreator& creator);
    HybridPersonalizer& SetProcessorCreator(const ProcessorCreator& creator);

    Result Run();
    void Cancel();

    struct Private;

private:
    std::unique_ptr<Private> d_;
};

// One run with stop signals watched; with a parser creator, QR codes are read.
Result ExecutePersonalize(const Settings& settings, const ServerSettings& serverSettings,
                          const Json::Value& configuration, const boost::shared_ptr<TaskCollector>& collector,
                          const QrParserCreator& qrParserCreator = QrParserCreator());

AttachTask* CreateHttpAttachTask(const Settings& settings, const ServerSettings& serverSettings, int timeoutMs);
std::unique_ptr<QrTask> CreateDefaultQrTask(const QrTask::Params& params, const QrTask::DataCallback& callback);
// Yields no parser: QR reading needs one handed in.
boost::shared_ptr<QrParser> CreateQrParser(const QrOptions& options);
// A parser over OpenCV's QR detector: pictures of at most 2 MiB and
// 16 megapixels (checked from their header before decoding).
boost::shared_ptr<QrParser> CreateOpenCvQrParser(const QrOptions& options);
std::unique_ptr<Processor> CreateProcessor(const Json::Value& value);
std::unique_ptr<Processor> CreateLuaProcessor(const std::string& path);
// Only a Unix socket ("kdsp-local://") or a loopback address.
std::unique_ptr<Processor> CreateKdspProcessor(const std::string& url);

namespace detail {
// Width and height of a PNG, JPEG or BMP picture, read from its header; false
// for anything else.
bool PictureSizeFromHeader(const void* data, size_t size, uint32_t* width, uint32_t* height);
constexpr size_t kMaxQrPictureBytes = 2 * 1024 * 1024;
constexpr uint64_t kMaxQrPicturePixels = 16ull * 1024 * 1024;
class KdspInteractionError : public std::runtime_error {
public:
    explicit KdspInteractionError(const std::string& what) : std::runtime_error(what) {}
};
}  // namespace detail

}  // namespace cc_attach_utils
