// Fragment files of a local archive: the folder of a fragment id, the four
// file names, the records frames and index entries travel in, and the file
// layer that opens, tests and removes fragment files.
//
// FileManager keeps its constant root and, under a lock of its own, the
// removals a folder refused: it is shared by the archive, its writers,
// readers, cleaners and recovery passes, from any thread. Two writers never
// touch one fragment: every id is handed out once.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/file.h>

namespace local_arc {

typedef boost::function<std::string(long long)> FileNameBuilder;

// The data file: the decimal id.
std::string FragmentFileNameBuilder(long long id);
// The index file: the id and "_idx".
std::string FragmentIndexFileNameBuilder(long long id);
// The codec set-up blob: the id and "_fdata".
std::string FragmentDataFileNameBuilder(long long id);
// The open-fragment file: the id and "~"; present only while the fragment is open.
std::string CurrentFragmentFileNameBuilder(long long id);

// The numbers of the files, little-endian.
template <class T>
void PutLe(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof(v));  // every supported host is little-endian
}

template <class T>
T GetLe(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// A video frame's block of this type holds its presentation time less its
// decoding time (the frame's timestamp): 4 bytes, signed little-endian ms.
// It follows the picture's block and is written only when not 0; readers
// that do not look for it pass over it.
const int32_t kCompositionStreamType = 3;

// One typed byte block of a frame (borrowed).
struct DataFrameStream {
    unsigned char* data;
    int32_t size;
    int32_t type;  // 0 video, 1 audio, 2 meta info, kCompositionStreamType
};

// One frame (borrowed).
struct DataFrame {
    DataFrameStream* streams;
    int32_t streamCount;
    bool isKey;
    int64_t timestamp;  // ms
    int32_t type;       // 0 video, 1 audio, 2 meta info
    // Video: how far after the last frame it may lie and the record still
    // goes on (a camera of few pictures sends them seconds apart); 0 or less:
    // kMaxFrameStepMs.
    int64_t maxStepMs = 0;
};

// Frames further apart than this (ms) begin a new record: the camera was
// silent, or its clock jumped.
const int64_t kMaxFrameStepMs = 3000;

struct VideoFragmentSettings {
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoCodecType = 0;
    int32_t audioCodecType = -1;
    int32_t audioSampleRate = 0;
    int32_t audioChannels = 0;
    int32_t quality = 0;
};

// One 24-byte index entry, read and written as these raw bytes (little-endian host).
struct VideoFragmentIndexItem {
    uint64_t offset;    // where the frame's first stream record begins in the data file
    int64_t timestamp;  // ms
    uint32_t isKey;
    int32_t size;  // bytes in the data file, record headers included
};
static_assert(sizeof(VideoFragmentIndexItem) == 24, "index entries are 24 bytes on disk");

class FileManager {
public:
    // Creates the root (one level) when missing; failures are ignored here.
    explicit FileManager(const std::string& root);

    const std::string& GetPathToArc() const { return root_; }
    // The root, "/" and id / 1000.
    std::string GetFileDir(long long id) const;
    std::string GetFilePath(long long id, const FileNameBuilder& builder) const;
    std::string GetFilePath(const std::string& dir, long long id, const FileNameBuilder& builder) const;

    // Creates the fragment folder when missing (and syncs the root so that a
    // new folder survives a power cut), then opens the file. Throws
    // utils::OpenFileError when the open fails.
    boost::shared_ptr<utils::File> OpenFile(unsigned mode, long long id, const FileNameBuilder& builder) const;
    // true when removed; a failure other than a missing file is logged. One
    // refused for want of rights (the folder unwritable for a while) is kept
    // for RetryRemovals.
    bool RemoveFile(long long id, const FileNameBuilder& builder) const;
    // Removes again the files whose removal was refused for want of rights,
    // once their folder lets it; the number still refused.
    size_t RetryRemovals() const;
    // A regular file of that name exists.
    bool IsExists(long long id, const FileNameBuilder& builder) const;
    // Bytes available to unprivileged users on the root's file system, or -1.
    long long GetArchiveDiskAvailableSpace() const;
    // Total bytes of the root's file system, or -1.
    long long GetArchiveDiskTotalSpace() const;

    // Flushes a folder's entries to disk.
    static bool SyncDirectory(const std::string& dir);

private:
    struct Refused {
        std::mutex lock;
        std::set<std::string> paths;
    };
    std::string root_;
    std::shared_ptr<Refused> refused_ = std::make_shared<Refused>();
};

}  // namespace local_arc
