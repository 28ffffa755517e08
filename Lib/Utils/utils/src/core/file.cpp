#include "utils/file.h"

#include "utils/logging.h"
#include "utils/system.h"

namespace utils {
namespace file_detail {

const char kFileTag[] = "utils::File";

class LoggingFileTracer final : public file_ops::FileTracer {
public:
    void Opened(const std::string& path, int fd) const override {
        UTILS_LOG_TRACE(kFileTag) << "Open(\"" << path << "\"): fd=" << fd;
    }
    void OpenFailed(const std::string& path, int err) const override {
        UTILS_LOG_TRACE(kFileTag) << "Open(\"" << path << "\") FAILED: " << StrError(err);
    }
    void Closing(int fd) const override { UTILS_LOG_TRACE(kFileTag) << "Close(): fd=" << fd; }
    void SizeRejected(const std::string& path, int64_t size) const override {
        UTILS_LOG_TRACE(kFileTag) << "ReadFile(): failed to determine size of file: filename=`" << path
                                  << "', size=" << size;
    }
    void ReadFailed(const std::string& path) const override {
        UTILS_LOG_TRACE(kFileTag) << "ReadFile(): failed to read file: filename=`" << path << "'";
    }
};

constexpr LoggingFileTracer kTracer;

}  // namespace file_detail

File::File() : file_ops::File(&file_detail::kTracer) {}

File::File(const std::string& path, unsigned mode) : file_ops::File(path, mode, &file_detail::kTracer) {}

bool ReadFile(const std::string& path, std::vector<unsigned char>* data) {
    return file_ops::ReadFile(path, data, &file_detail::kTracer);
}

bool ReadFile(const std::string& path, std::vector<char>* data) {
    return file_ops::ReadFile(path, data, &file_detail::kTracer);
}

bool ReadFile(const std::string& path, std::string* data) {
    return file_ops::ReadFile(path, data, &file_detail::kTracer);
}

bool WriteFile(const std::string& path, const std::string& data) {
    return file_ops::WriteFile(path, data, &file_detail::kTracer);
}

std::string ExpandPath(const std::string& path) {
    if (path.empty() || path[0] != ':') return path;
    return JoinPath(GetProgramExeDir(), path.substr(1));
}

std::string NormalizePath(const std::string& path) { return ExpandPath(NormalizePathSeparators(path)); }

}  // namespace utils
