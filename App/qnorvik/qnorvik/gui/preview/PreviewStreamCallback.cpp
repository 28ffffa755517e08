#include "preview/PreviewStreamCallback.h"

#include <cstring>

#include "startup/Log.h"

typedef utils::ThreadsafeData<PreviewFrameData>::Lock RecordLock;

void PreviewStreamCallback::SetCameraName(const std::string& name) {
    utils::ThreadsafeData<std::string>::Lock lock(name_);
    name_.data = name;
}

void PreviewStreamCallback::BeginSession() {
    RecordLock lock(frameData_);
    PreviewFrameData& d = frameData_.data;
    d.session = ++session_;
    d.picture.clear();
    d.width = d.height = 0;
}

void PreviewStreamCallback::OnPreviewVideoStreamInfo(const cc_stream::VideoRawParams& raw,
                                                     const cc_stream::VideoParams& video,
                                                     const cc_stream::AudioParams& audio) {
    const uint64_t w = raw.width > 0 ? static_cast<uint64_t>(raw.width) : 0;
    const uint64_t h = raw.height > 0 ? static_cast<uint64_t>(raw.height) : 0;
    if (w > kMaxPictureSide || h > kMaxPictureSide) {
        utils::ThreadsafeData<std::string>::Lock lock(name_);
        QNORVIK_LOG(Warning) << "Preview of \"" << name_.data << "\": picture size " << raw.width << "x" << raw.height
                             << " refused (at most " << kMaxPictureSide << " a side)";
    } else if (const uint64_t n = w * h * 3) {
        RecordLock lock(frameData_);
        PreviewFrameData& d = frameData_.data;
        d.picture.resize(static_cast<size_t>(n));
        d.width = static_cast<uint32_t>(w);
        d.height = static_cast<uint32_t>(h);
        d.videoParams = video;
        d.audioParams = audio;
    }
    emit NewStreamInfo();
}

void PreviewStreamCallback::OnPreviewAudioStreamInfo(const AUDIO_FORMAT& format) {
    {
        RecordLock lock(frameData_);
        frameData_.data.audioFormat = format;
    }
    emit NewStreamInfo();
}

void PreviewStreamCallback::OnPreviewStreamVideoFrame(const unsigned char* picture, const unsigned char* motion,
                                                      unsigned gridWidth, unsigned gridHeight) {
    {
        RecordLock lock(frameData_);
        PreviewFrameData& d = frameData_.data;
        if (d.picture.empty() || !picture) return;
        MotionDetectionZones& grid = d.motion;
        if (!motion) gridWidth = gridHeight = 0;
        if (gridWidth != grid.width_ || gridHeight != grid.height_ || gridWidth == 0 || gridHeight == 0) {
            grid.width_ = gridWidth;
            grid.height_ = gridHeight;
            if (gridWidth == 0 || gridHeight == 0) {
                grid.width_ = grid.height_ = 0;
                grid.cells_.clear();
            } else {
                grid.cells_.resize(static_cast<size_t>(gridWidth) * gridHeight);
            }
        }
        if (!grid.cells_.empty()) std::memcpy(grid.cells_.data(), motion, grid.cells_.size());
        std::memcpy(d.picture.data(), picture, d.picture.size());
    }
    emit NewVideoFrame();
}

void PreviewStreamCallback::OnPreviewStreamAudioFrame(const unsigned char* data, unsigned long size) {
    if (size == 0 || !data) return;
    {
        RecordLock lock(frameData_);
        frameData_.data.audio.assign(data, data + size);
    }
    emit NewAudioFrame();
}

void PreviewStreamCallback::OnPreviewAudioDetection(double level, double threshold) {
    {
        RecordLock lock(frameData_);
        frameData_.data.soundLevel = level;
        frameData_.data.soundThreshold = threshold;
    }
    emit NewAudioDetectionInfo();
}
