#include "preview/SoundOutput.h"

#include <algorithm>

#include <QAudioOutput>

#include "startup/Log.h"

QAudioFormat SoundOutput::ToQtFormat(const AUDIO_FORMAT& format) {
    QAudioFormat f;
    f.setCodec(QStringLiteral("audio/pcm"));
    f.setSampleRate(static_cast<int>(format.sampleRate));
    f.setChannelCount(static_cast<int>(format.channels));
    f.setByteOrder(QAudioFormat::LittleEndian);
    switch (format.sampleFormat) {
    case 1:
    case 32:
        f.setSampleType(QAudioFormat::UnSignedInt);
        f.setSampleSize(8);
        break;
    case 2:
    case 64:
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(16);
        break;
    case 4:
    case 128:
        f.setSampleType(QAudioFormat::SignedInt);
        f.setSampleSize(32);
        break;
    case 8:
    case 256:
        f.setSampleType(QAudioFormat::Float);
        f.setSampleSize(32);
        break;
    case 16:
    case 512:
        f.setSampleType(QAudioFormat::Float);
        f.setSampleSize(64);
        break;
    default:
        return QAudioFormat();
    }
    return f;
}

void SoundOutput::Reinitialize(const AUDIO_FORMAT& format) {
    Release();
    const QAudioFormat f = ToQtFormat(format);
    if (!f.isValid() || static_cast<int>(format.sampleRate) <= 0 || static_cast<int>(format.channels) <= 0) return;
    output_ = new QAudioOutput(f, owner_);
    output_->setBufferSize(kBufferBytes);
    device_ = output_->start();
    if (!device_ || output_->error() != QAudio::NoError) {
        if (!reported_)
            QNORVIK_LOG(Warning) << "Preview: no sound, the output device does not open (error " << output_->error()
                                 << ")";
        reported_ = true;
        Release();
        return;
    }
    periodSize_ = output_->periodSize();
}

size_t SoundOutput::Write(const uint8_t* data, size_t size) {
    if (!device_ || size == 0) return 0;
    const size_t piece = periodSize_ > 0 ? static_cast<size_t>(periodSize_) : size;
    size_t done = 0;
    int stalled = 0;
    while (done < size && stalled < kStalledWrites) {
        const qint64 n = device_->write(reinterpret_cast<const char*>(data + done),
                                        static_cast<qint64>(std::min(piece, size - done)));
        if (n < 0) break;
        if (n == 0) {
            ++stalled;
            continue;
        }
        stalled = 0;
        done += static_cast<size_t>(n);
    }
    return done;
}

void SoundOutput::Release() {
    device_ = nullptr;
    if (!output_) return;
    if (output_->state() != QAudio::StoppedState) output_->stop();
    delete output_;
    output_ = nullptr;
    periodSize_ = 0;
}
