// What a live preview hands over from the core: PreviewStreamCallback is
// the core's preview callback; it keeps the latest picture, PCM chunk,
// motion grid and sound level in one record (PreviewFrameData) under the
// record's mutex and announces each arrival with a signal that carries no
// data. The core calls it on its preview reader and sound detector
// threads; readers lock FrameData() for as long as they look at the
// record and copy what they keep. A stream info above kMaxPictureSide
// pixels a side is refused (logged, nothing stored).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>

#include "cc_streams/preview_stream.h"
#include "cc_streams/stream_params.h"
#include "mediacodec/audio_codec.h"
#include "utils/threadsafe_data.h"

// The motion grid of one picture: one byte per cell, row after row,
// non-zero where there is motion.
class MotionDetectionZones {
public:
    bool IsMotion(unsigned col, unsigned row) const { return cells_[col + row * width_] != 0; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }

    std::vector<uint8_t> cells_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

struct PreviewFrameData {
    PreviewFrameData() : audioFormat{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 0} {}

    std::vector<uint8_t> picture;  // RGB24, width x height x 3 bytes once a stream info came
    std::vector<uint8_t> audio;    // the last PCM chunk
    MotionDetectionZones motion;
    uint32_t width = 0;
    uint32_t height = 0;
    AUDIO_FORMAT audioFormat;  // rate and channels -1 until announced
    double soundLevel = 0;      // fraction of full scale
    double soundThreshold = 0;  // same scale
    cc_stream::VideoParams videoParams;
    cc_stream::AudioParams audioParams;
    // The preview session the stream info came from.
    unsigned long session = 0;
};

class PreviewStreamCallback : public QObject, public CPreviewStreamCallback {
    Q_OBJECT

public:
    static constexpr uint32_t kMaxPictureSide = 16384;

    explicit PreviewStreamCallback(QObject* parent = nullptr) : QObject(parent) {}

    utils::ThreadsafeData<PreviewFrameData>& FrameData() { return frameData_; }
    // The camera named in log lines (set before a preview starts).
    void SetCameraName(const std::string& name);
    // A new preview session begins (no reader of an earlier one runs): the
    // picture size is forgotten. What the record holds from now on carries
    // the session's number, counted from 1.
    void BeginSession();

    void OnPreviewVideoStreamInfo(const cc_stream::VideoRawParams& raw, const cc_stream::VideoParams& video,
                                  const cc_stream::AudioParams& audio) override;
    void OnPreviewAudioStreamInfo(const AUDIO_FORMAT& format) override;
    void OnPreviewStreamVideoFrame(const unsigned char* picture, const unsigned char* motion, unsigned gridWidth,
                                   unsigned gridHeight) override;
    void OnPreviewStreamAudioFrame(const unsigned char* data, unsigned long size) override;
    void OnPreviewAudioDetection(double level, double threshold) override;

    // true: the camera relies on the server's motion detector, whose grid is
    // taken as it is (the core's detector state does not widen it).
    bool serverMotionDetection() const { return noDetectorState; }
    void setServerMotionDetection(bool on) { noDetectorState = on; }

signals:
    void NewVideoFrame();
    void NewAudioFrame();
    void NewStreamInfo();
    void NewAudioDetectionInfo();

private:
    utils::ThreadsafeData<PreviewFrameData> frameData_;
    utils::ThreadsafeData<std::string> name_;
    unsigned long session_ = 0;  // under the record's mutex
};
