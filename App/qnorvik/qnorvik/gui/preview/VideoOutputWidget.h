// The views of a live preview.
//
// VideoOutputWidget paints the latest picture scaled to fit (aspect ratio
// kept, black bars), a wait animation while a preview starts, an error text
// without a picture, and a semi-transparent info icon whose tooltip tells
// the stream's codecs. It can play the preview's sound itself. Subclasses
// draw over the picture in OnDrawFrame.
//
// AudioOutputWidget plays the sound and draws a level meter: the last
// levels as bars (oldest left) with the detector's threshold as a line.
//
// GUI thread only: the preview manager hands pictures and sound over on it.
#pragma once

#include <vector>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "cc_streams/stream_params.h"
#include "mediacodec/audio_codec.h"
#include "preview/PreviewStreamCallback.h"
#include "preview/SoundOutput.h"

class QGraphicsOpacityEffect;
class QMovie;

class OpacityLabel : public QLabel {
    Q_OBJECT

public:
    explicit OpacityLabel(QWidget* parent);
    ~OpacityLabel() override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QGraphicsOpacityEffect* effect_;
    Qt::CursorShape savedCursor_ = Qt::ArrowCursor;
    bool cursorReplaced_ = false;
};

class VideoOutputWidget : public QWidget {
    Q_OBJECT

public:
    explicit VideoOutputWidget(QWidget* parent);
    ~VideoOutputWidget() override;

    void SetVideoFrameDataRGB(QImage&& image);
    void SetFrameMotionDetectionInfo(const MotionDetectionZones& zones);
    const MotionDetectionZones& GetMotionDetectionZones() const { return motion_; }
    void ResetVideoFrame();
    void SetErrorText(const QString& text);
    QString ErrorText() const { return errorText_; }
    void StartWaitAnimation();
    void StopWaitAnimation();
    bool IsWaiting() const { return waiting_; }
    bool IsEmpty() const { return picture_.width() == 0 || picture_.height() == 0; }
    void SetSourceStreamParams(const cc_stream::VideoParams& video, const cc_stream::AudioParams& audio);
    void ReinitializeAudioOutput(const AUDIO_FORMAT& format);
    void SetAudioFrameDataPcm(const uint8_t* data, size_t size);
    void Release();
    void SetVolume(int) {}
    QRect GetFrameRect() const;
    OpacityLabel* InfoLabel() const { return info_; }
    // Pictures painted so far (each counted at its first paint).
    unsigned long PaintedFrames() const { return painted_; }

    static QString VideoCodecName(int codec);
    static QString AudioCodecName(int codec);
    static QString SampleFormatName(unsigned format);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void OnDrawFrame(QPainter*, const QRect&) {}

private:
    OpacityLabel* info_;
    bool waiting_ = false;
    QMovie* movie_;
    QImage picture_;
    MotionDetectionZones motion_;
    SoundOutput sound_;
    QString errorText_;
    unsigned long painted_ = 0;
    bool fresh_ = false;  // the picture has not been painted yet
};

class AudioOutputWidget : public QWidget {
    Q_OBJECT

public:
    AudioOutputWidget(QWidget* parent, unsigned historySize);

    void AddSample(unsigned threshold, unsigned level);
    void SetDefaultThreshold(unsigned threshold) { defaultThreshold_ = threshold; }
    void Clear();
    void ReinitializeAudioOutput(const AUDIO_FORMAT& format) { sound_.Reinitialize(format); }
    void SetAudioFrameDataPcm(const uint8_t* data, size_t size) { sound_.Write(data, size); }
    void Release() { sound_.Release(); }
    const std::vector<unsigned>& Levels() const { return levels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<unsigned> levels_;
    unsigned threshold_ = 0;
    unsigned defaultThreshold_ = 0;
    bool hasSamples_ = false;
    SoundOutput sound_;
};
