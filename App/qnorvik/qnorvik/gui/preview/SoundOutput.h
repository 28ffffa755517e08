// The sound output of a preview view: PCM chunks written to the default
// output device in push mode (10240-byte buffer, period-sized pieces). A
// device that takes nothing is given up on after a few tries, so a write
// never blocks; a format the device cannot take, or a device that does not
// open, leaves no output (logged once) and chunks are then dropped. GUI
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QAudioFormat>

#include "mediacodec/audio_codec.h"

class QAudioOutput;
class QIODevice;
class QObject;

class SoundOutput {
public:
    static constexpr int kBufferBytes = 10240;
    // Writes in a row that the device takes nothing from before the rest of
    // the chunk is dropped.
    static constexpr int kStalledWrites = 3;

    explicit SoundOutput(QObject* owner) : owner_(owner) {}
    ~SoundOutput() { Release(); }
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // The Qt form of a PCM format; an invalid one for codes Qt has none for.
    static QAudioFormat ToQtFormat(const AUDIO_FORMAT& format);
    void Reinitialize(const AUDIO_FORMAT& format);
    // How many bytes of the chunk the device took.
    size_t Write(const uint8_t* data, size_t size);
    void Release();
    bool IsOpen() const { return device_ != nullptr; }

private:
    QObject* owner_;
    QAudioOutput* output_ = nullptr;
    QIODevice* device_ = nullptr;
    int periodSize_ = 0;
    bool reported_ = false;
};
