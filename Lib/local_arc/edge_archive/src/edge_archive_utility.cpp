#include "edge_archive/edge_archive_utility.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <utils/file_ops.h>
#include <utils/split_values.h>
#include <utils/string_pair_list.h>
#include <utils/string_utils.h>
#include <utils/system.h>
#include <utils/time.h>
#include <utils/url.h>

#include "edge_archive/logging.h"

namespace video_arch2 {
namespace utility {

namespace {

const int64_t kDiskReserve = 1048576;
const int64_t kOffsetStepSecs = 900;
const int64_t kLatestTime = 4294967295LL;  // what a 32-bit record time can hold (2106)

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

boost::optional<int64_t> InRange(int64_t secs) {
    if (secs < 0 || secs > kLatestTime) return boost::none;
    return secs;
}

}  // namespace

void EdgeArchiveSettings::SetFromUrl(const utils::Url& url) {
    utils::StringPairList pairs;
    if (!url.DissectQuery(&pairs)) return;
    boost::optional<std::string> map;
    for (size_t i = 0; i < pairs.Size(); ++i) {
        std::string key, value;
        if (!pairs.Value(i, &key, &value)) continue;
        if (key == "fix_timezone")
            fixTimezone = value == "true";
        else if (key == "https")
            https = true;
        else if (key == "rtspPort")
            rtspPort = value;
        else if (key == "stream_map")
            map = value;
    }
    if (!map) return;
    std::vector<std::string> items;
    utils::SplitString(*map, ";", false, &items);
    for (const std::string& item : items) {
        int number = -1;
        std::string name;
        if (!utils::SplitString(item, "=", &number, &name)) continue;
        if (number == -1 || name.empty()) continue;
        streamMap[utils::StreamId::FromInt(number)] = name;
    }
}

CacheDirSettings& CacheDirSettings::SetFromEnv(const utils::EntityId& id) {
    std::string value;
    if (utils::GetEnv("KORAVEL_DISABLE_CACHE", &value)) disabled = true;
    std::string base;
    if (utils::GetEnv("KORAVEL_CUSTOM_CACHE_DIR", &value)) {
        if (value.empty() || value[0] != '/') {
            ORV_LOG_WARNING(archive_edge) << "CacheDirSettings::SetFromEnv: KORAVEL_CUSTOM_CACHE_DIR `" << value
                                          << "' is not an absolute path: record caching is off";
            disabled = true;
        }
        base = value;
    } else {
        const std::string work = utils::GetWorkDirectory();
        base = work.empty() ? std::string("cache") : work + "/cache";
    }
    if (base.empty() || base.back() != '/') base += "/";
    baseDir = base;
    cacheDir = base;
    if (id.IsValid())
        cacheDir += std::to_string(id.AsInt()) + "/";
    else
        disabled = true;  // one device's files must never land in another's folder
    return *this;
}

void CacheDirSettings::MakeDirs() {
    utils::MakeDirectory(baseDir);
    if (cacheDir != baseDir) utils::MakeDirectory(cacheDir);
}

void CacheDirSettings::MakeDirsIfNotDisabled() {
    if (!disabled) MakeDirs();
}

std::string FileCacheState::BuildRecordsPath(const std::string& key) const {
    if (!AllDigits(key)) return std::string();
    return cacheDir + key + "-records-v2";
}

boost::optional<int64_t> ReadTimeShiftFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return boost::none;
    char buf[32] = {0};
    const ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    ::close(fd);
    if (n <= 0) return boost::none;
    int64_t value = 0;
    const char* end = buf + n;
    while (end > buf && (end[-1] == '\n' || end[-1] == ' ')) --end;
    if (!utils::StringToInt(buf, end, &value, true)) return boost::none;
    if (value % (kOffsetStepSecs * 1000) != 0 || value > 86400000 || value < -86400000) return boost::none;
    return value;
}

bool WriteTimeShiftFile(const std::string& path, int64_t diffMs) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = std::to_string(diffMs) + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool IsSpaceEnough(const std::string& filePath, int64_t bytes) {
    int64_t size = 0;
    utils::Status st;
    if (utils::GetStatus(filePath, &st)) size = static_cast<int64_t>(st.size);
    const size_t slash = filePath.rfind('/');
    const std::string dir = slash == std::string::npos ? filePath : filePath.substr(0, slash);
    int64_t available = 0;
    if (!utils::GetDiskSpaceInfo(dir.empty() ? std::string("/") : dir, nullptr, &available, nullptr)) available = 0;
    return size + available >= bytes + kDiskReserve;
}

void CameraTimeShift::SetMode(Mode m) {
    mutex_.Lock();
    mode_ = m;
    diffKnown_ = m == Disabled;
    mutex_.Unlock();
}

bool CameraTimeShift::IsTimezoneDiffRequered() const {
    mutex_.Lock();
    const bool r = mode_ != Disabled && !diffKnown_;
    mutex_.Unlock();
    return r;
}

int64_t CameraTimeShift::CalculateTimeShiftFromSecs(int64_t a, int64_t b) {
    const double d = static_cast<double>(a - b) / kOffsetStepSecs;
    return static_cast<int64_t>(std::round(d)) * kOffsetStepSecs * 1000;
}

void CameraTimeShift::SetTimezoneDiffLocked(int64_t cameraSecs, int64_t hostSecs) {
    const int64_t diff = CalculateTimeShiftFromSecs(cameraSecs, hostSecs);
    mutex_.Lock();
    diffMs_ = diff;
    diffKnown_ = true;
    mutex_.Unlock();
}

boost::optional<TimeConverter> CameraTimeShift::GetConverterLocked() const {
    mutex_.Lock();
    boost::optional<TimeConverter> r;
    if (mode_ == Disabled || diffKnown_) r = TimeConverter(diffMs_);
    mutex_.Unlock();
    return r;
}

boost::optional<int64_t> ParseTimeString(const std::string& text, const char* format) {
    struct tm t = {};
    if (!utils::ParseCustomTimeString(text, format, &t)) return boost::none;
    // Years the 32-bit record times cannot hold are refused before timegm,
    // which would overflow on absurd fields.
    if (t.tm_year < 70 || t.tm_year > 206 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 ||
        t.tm_hour < 0 || t.tm_hour > 24 || t.tm_min < 0 || t.tm_min > 60 || t.tm_sec < 0 || t.tm_sec > 61)
        return boost::none;
    const time_t v = utils::TmToTimeT(&t, true);
    return InRange(static_cast<int64_t>(v));
}

boost::optional<int64_t> ParseIso8601Time(const std::string& text) {
    return ParseTimeString(text, "%4d-%2d-%2dT%2d:%2d:%2d");
}

boost::optional<int64_t> ParseIso8601UtcTime(const std::string& text, bool withZone, bool acceptNoZone) {
    namespace pt = boost::posix_time;
    std::istringstream in(text);
    in.imbue(std::locale(std::locale::classic(), new pt::time_input_facet("%Y-%m-%dT%H:%M:%S")));
    pt::ptime when(boost::date_time::not_a_date_time);
    try {
        in >> when;
    } catch (const std::exception&) {
        return boost::none;
    }
    if (in.fail() || when.is_special()) return boost::none;
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    if (when < epoch) return boost::none;
    int64_t secs = (when - epoch).total_seconds();
    if (!withZone) return InRange(secs);
    std::string word;
    in.clear();
    in >> word;
    if (word.empty() || word == "Z") {
        if (!acceptNoZone) return boost::none;
        return InRange(secs);
    }
    if (word[0] != '+' && word[0] != '-') return boost::none;
    int offset = 0;
    if (!utils::ParseTimezoneString(word, &offset)) return boost::none;
    return InRange(secs - offset);
}

}  // namespace utility
}  // namespace video_arch2
