// What every edge-archive kind (recordings kept on a camera or recorder)
// shares: the options of the archive URL's query, the cache folders, the
// disk-space check before a cache file is written, the camera clock offset
// and the parsers of the time texts devices send.
//
// Plain values except CameraTimeShift: its locked members may be called from
// any thread; GetConverter and GetTimezoneDiffMs only from the thread that
// sets the offset.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/optional.hpp>

#include <utils/entity_id.h>
#include <utils/mutex.h>

namespace utils {
class Url;
}

namespace video_arch2 {
namespace utility {

struct EdgeArchiveSettings {
    bool fixTimezone = false;
    bool https = false;
    std::string rtspPort;
    std::map<utils::StreamId, std::string> streamMap;

    // Keys present in the query override the current values.
    void SetFromUrl(const utils::Url& url);
};

class CacheDirSettings {
public:
    // KORAVEL_DISABLE_CACHE (any value) switches caching off; the base folder
    // is "cache/" in the program's work directory, or KORAVEL_CUSTOM_CACHE_DIR
    // when that is an absolute path. Any other value of it switches caching
    // off with a warning rather than writing somewhere unexpected.
    CacheDirSettings& SetFromEnv(const utils::EntityId& id);
    void MakeDirs();
    void MakeDirsIfNotDisabled();

    const std::string& GetCacheDirPath() const { return cacheDir; }
    std::string BuildFilePath(const std::string& name) const { return cacheDir + name; }
    bool IsDisabled() const { return disabled; }

protected:
    bool disabled = false;
    std::string baseDir;
    std::string cacheDir;
};

class FileCacheState : public CacheDirSettings {
public:
    explicit FileCacheState(const std::string& name) : name_(name) {}

    const std::string& Name() const { return name_; }
    // key: the kind's channel key, digits only ("" when it is anything else).
    std::string BuildRecordsPath(const std::string& key) const;
    bool IsNeedToRead() const { return !disabled && !recordsRead; }
    void ClearNeedToRead() { recordsRead = true; }

private:
    std::string name_;
    bool recordsRead = false;
};

// The camera clock offset kept beside a device's record files (decimal ms,
// whole 15-minute steps within a day): empty when missing or damaged. The
// write goes through a flushed temporary file renamed into place.
boost::optional<int64_t> ReadTimeShiftFile(const std::string& path);
bool WriteTimeShiftFile(const std::string& path, int64_t diffMs);

// Whether bytes (replacing the file at filePath) fit on its volume with 1 MiB
// to spare.
bool IsSpaceEnough(const std::string& filePath, int64_t bytes);

// Camera time = host time + diffMs.
struct TimeConverter {
    explicit TimeConverter(int64_t diffMs = 0) : diffMs(diffMs) {}
    int64_t HostMsToCameraSecs(int64_t hostMs) const { return (hostMs + diffMs) / 1000; }
    int64_t CameraSecsToHostMs(int64_t cameraSecs) const { return cameraSecs * 1000 - diffMs; }

    int64_t diffMs;
};

class CameraTimeShift {
public:
    enum Mode : int32_t { Disabled = 0, TimezoneFix = 1, UtcTime = 2 };

    void SetMode(Mode m);
    bool IsUseTimezoneFix() const { return mode_ != Disabled; }
    bool IsUseUtcTime() const { return mode_ == UtcTime; }
    bool IsTimezoneDiffRequered() const;
    Mode GetMode() const { return mode_; }

    void SetTimezoneDiffLocked(int64_t cameraSecs, int64_t hostSecs);
    int64_t GetTimezoneDiffMs() const { return diffMs_; }
    TimeConverter GetConverter() const { return TimeConverter(diffMs_); }
    // Empty while the offset is required but not measured yet.
    boost::optional<TimeConverter> GetConverterLocked() const;

    // (a - b) rounded to whole 15-minute steps, in ms.
    static int64_t CalculateTimeShiftFromSecs(int64_t a, int64_t b);

private:
    Mode mode_ = Disabled;
    bool diffKnown_ = true;
    mutable utils::ThreadMutex mutex_;
    int64_t diffMs_ = 0;
};

// Seconds since 1970 (UTC digits); empty when the text does not parse or the
// time lies outside 1970..2106.
boost::optional<int64_t> ParseTimeString(const std::string& text, const char* format);
boost::optional<int64_t> ParseIso8601Time(const std::string& text);
boost::optional<int64_t> ParseIso8601UtcTime(const std::string& text, bool withZone, bool acceptNoZone);

}  // namespace utility
}  // namespace video_arch2
