// Stream sniffers: copies of the encoded frames one live stream receives,
// with its codec parameters, written as pkst packets into a dump file. The
// operator configures one per camera and quality; the stream reports to it.
//
// Configured dump files go only into the manager's dump folder: the
// configured name is reduced to its base name, and an existing file (or
// link) of that name is never opened: the next free numbered name
// ("name-1.pkst") is used instead. The stream recorder's file, which a user
// names on the command line, is written where it is named (AddFile).
//
// Threading: every sniffer operation may come from any thread; video and
// audio frames from different threads are written whole, in arrival order,
// under the sniffer's own lock. Manager calls take the manager's lock;
// sniffer writes do not. A sniffer still held by a stream after RemoveAll
// writes on until the stream lets it go.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

#include <cc_streams/stream_key.h>
#include <cc_streams/stream_params.h>
#include <utils/entity_id.h>
#include <utils/mutex.h>

namespace cc_sniffer {

struct VideoFrame {
    const uint8_t* data = nullptr;  // not owned
    int32_t size = 0;
    uint64_t time = 0;  // as the stream stamps it
    bool key = false;
};

struct Frame {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    uint64_t time = 0;
};

struct AudioParams {
    int32_t codec = -1;  // -1: no audio
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t sampleFormat = 0;
};

class SnifferBase {
public:
    virtual ~SnifferBase() = default;
    virtual void SetVideoParams(int codec) = 0;
    virtual void SetVideoParams(unsigned width, unsigned height) = 0;
    virtual void WriteVideoFrame(const VideoFrame& frame) = 0;
    virtual void SetAudioParams(const AudioParams& params) = 0;
    virtual void WriteAudioFrame(const Frame& frame) = 0;
};

class PkstSniffer : public SnifferBase {
public:
    // {"pkstFile": name}; throws std::runtime_error "empty filename" for a
    // missing or empty name, and the folder's or file's open error.
    static std::shared_ptr<PkstSniffer> FromJson(const Json::Value& config, const std::string& dumpDir);
    // Opens a new file for the base name of 'name' in dumpDir (created when
    // missing); throws when that fails.
    PkstSniffer(const std::string& name, const std::string& dumpDir);
    // Writes the file at `path` itself (made, or emptied when it exists);
    // throws its open error.
    explicit PkstSniffer(const std::string& path);
    ~PkstSniffer() override;

    void SetVideoParams(int codec) override;
    void SetVideoParams(unsigned width, unsigned height) override;
    void WriteVideoFrame(const VideoFrame& frame) override;
    void SetAudioParams(const AudioParams& params) override;
    void WriteAudioFrame(const Frame& frame) override;

    // The file actually written.
    const std::string& Path() const;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

class Manager {
public:
    // Dump files go into "dumps" under the current directory, the work
    // directory of a running server.
    Manager();
    explicit Manager(const std::string& dumpDir);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Replaces the stream's sniffer for this quality. Throws what building
    // the sniffer throws; the manager is then unchanged.
    void Add(const utils::StreamId& stream, StreamQuality quality, const Json::Value& config);
    // The same with a sniffer that writes the file at `path` (see PkstSniffer).
    void AddFile(const utils::StreamId& stream, StreamQuality quality, const std::string& path);
    std::shared_ptr<SnifferBase> GetSniffer(const utils::StreamId& stream, StreamQuality quality) const;
    void RemoveAll();
    // The folder of the sniffers added from now on.
    void SetDumpDir(const std::string& dumpDir);
    std::string DumpDir() const;

private:
    void Put(const utils::StreamId& stream, StreamQuality quality, const std::shared_ptr<SnifferBase>& sniffer);

    std::string dumpDir_;
    mutable utils::ThreadMutex mutex_;
    std::map<cc_stream::StreamKey, std::shared_ptr<SnifferBase>> sniffers_;
};

}  // namespace cc_sniffer
