// Sound detection of camera streams: one processing thread wakes every
// 500 ms, drains the decoded audio each running detector received since its
// last pass, brings it to 8000 Hz mono 16-bit, takes the peak and raises a
// "sound" event when peak / 32768 reaches the stream's threshold
// (max(level, 2) / 100). A detector runs while its stream has clients
// (StartSoundDetector / StopSoundDetector, counted) and its high-quality
// stream is connected.
//
// Threading: every public operation may be called from any thread; one
// recursive mutex guards the maps. The connection handler runs on the bus
// context "SoundManCtx"; the pass holds the mutex except while it hands an
// event to the event handler. Destroy joins the thread; it must not be
// called from a preview callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/shared_ptr.hpp>
#include <cc_streams/media_reader.h>
#include <utils/entity_id.h>

class CPreviewStreamCallback;

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

class CSoundDetectorManager {
public:
    typedef std::function<std::shared_ptr<cc_stream::MediaReader<cc_stream::EncodedStream>>(
        const cc_stream::StreamKey&)>
        AudioReaderSource;
    static const char* const kContextName;  // "SoundManCtx"

    // readers gives the decoded-audio reader of a stream key (may be empty).
    CSoundDetectorManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, AudioReaderSource readers);
    ~CSoundDetectorManager();
    CSoundDetectorManager(const CSoundDetectorManager&) = delete;
    CSoundDetectorManager& operator=(const CSoundDetectorManager&) = delete;

    bool Create();
    void Destroy();
    bool StartSoundDetector(const utils::StreamId& stream);
    void StopSoundDetector(const utils::StreamId& stream);
    // False for a level outside 0..100. The callback is held weakly.
    bool UpdateSoundDetector(const utils::StreamId& stream, int level,
                             const std::weak_ptr<CPreviewStreamCallback>& callback = {});
    void StopAllSoundDetectors();

    // Tests: the pass period (500 ms).
    void SetPeriodForTests(int ms);

    class Private;

private:
    std::unique_ptr<Private> d_;
};
