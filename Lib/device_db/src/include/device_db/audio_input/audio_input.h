// The "audio-input" driver: a local microphone through PortAudio, named by
// the device name PortAudio reports (audio-input://?name=<device name>).
// One PortAudio stream per device is shared by every source naming it;
// samples go out raw: mono, 32-bit float, 44100 Hz, in packets of the
// largest callback size seen.
//
// Threading: PortAudio calls back on its own audio thread, which hands each
// packet to every handler of the stream while holding the stream's lock, so
// a Start or Stop on another thread waits for a delivery in progress.
// Starting and stopping the PortAudio stream are serialised by a second
// lock that the audio thread never takes: a stop racing a start leaves the
// stream either running with its handler or stopped without one. A start
// that PortAudio gives up on (its audio thread slow to come up on a loaded
// machine) is tried once more on a fresh stream of the device. Handlers
// must not throw from WriteMedia.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/mutex.h>

#include "device_db/media.h"

struct PaStreamCallbackTimeInfo;

namespace device_db {
namespace audio_input {

class Stream {
public:
    // Opens the device named exactly so; throws "<portaudio> device not
    // found, name = ..." or "<portaudio> failed to open stream: ...".
    explicit Stream(const std::string& name);
    // A stream without a device, fed through HandleData (tests).
    Stream(const std::string& name, std::nullptr_t);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Adds a handler (starting PortAudio for the first) after announcing the
    // audio parameters to it; throws "<portaudio> handler is null" and
    // "<portaudio> failed to start stream: ...".
    void Start(const boost::shared_ptr<media::Handler>& handler);
    // Removes it; the last one stops PortAudio.
    void Stop(const boost::shared_ptr<media::Handler>& handler);

    static int StreamCallback(const void* input, void* output, unsigned long frameCount,
                              const PaStreamCallbackTimeInfo* timeInfo, unsigned long statusFlags, void* userData);
    void HandleData(const uint8_t* data, size_t frames);
    void WriteData(const uint8_t* data, size_t size, int64_t time);

    static media::StreamParams AudioParams();

private:
    // Under control_ (Open also in the constructor): open the device's
    // PortAudio stream, and start it (a PaError), opening it again when
    // PortAudio gave up on its own start; they throw what the constructor
    // throws.
    void Open();
    int StartDevice();
    void Reopen();

    std::string name_;
    int device_ = -1;         // PortAudio's index; -1 without a device
    void* stream_ = nullptr;  // PaStream
    // Touched only by the audio thread while PortAudio runs, and by Start
    // while it does not.
    std::vector<uint8_t> buffer_;
    size_t chunkBytes_ = 0;
    int64_t startTime_;
    int64_t samplesWritten_ = 0;

    utils::ThreadMutex mutex_;  // guards handlers_; held while delivering
    std::set<boost::shared_ptr<media::Handler>> handlers_;
    std::mutex control_;        // serialises PortAudio start and stop
    bool running_ = false;
};

// The protocol's use of PortAudio (one initialisation) and its open streams.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The stream of the device, opened on first use.
    boost::shared_ptr<Stream> GetStream(const std::string& name);

private:
    std::map<std::string, boost::shared_ptr<Stream>> streams_;
    utils::ThreadMutex mutex_;
};

class MediaSource : public media::Source {
public:
    MediaSource(const boost::shared_ptr<Context>& context, const std::string& name);
    ~MediaSource() override;
    // Throws "<portaudio> already in use" while started.
    void Start(const boost::shared_ptr<media::Handler>& handler) override;
    void Stop() override;

private:
    boost::shared_ptr<media::Handler> handler_;
    boost::shared_ptr<Context> context_;
    boost::shared_ptr<Stream> stream_;
};

class Protocol : public MediaOnlyProtocol {
public:
    Protocol();
    // Throws "<portaudio> invalid url: ..." for a URL that does not parse.
    boost::shared_ptr<media::Source> GetMediaSource(const media::SourceSettings& settings) override;

private:
    // Made with the first source: PortAudio starts only when a microphone
    // is used, not when the protocol is registered.
    std::mutex contextLock_;
    boost::shared_ptr<Context> context_;
};

struct DeviceInfo {
    std::string name;
    int index;
};

// The input devices, in PortAudio's order.
std::vector<DeviceInfo> GetDeviceInfoList();

}  // namespace audio_input
}  // namespace device_db
