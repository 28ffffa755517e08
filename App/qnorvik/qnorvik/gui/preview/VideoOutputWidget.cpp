#include "preview/VideoOutputWidget.h"

#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QMovie>
#include <QPainter>
#include <QStyle>

#include "startup/Resources.h"

// ------------------------------------------------------------------ info label

OpacityLabel::OpacityLabel(QWidget* parent) : QLabel(parent), effect_(new QGraphicsOpacityEffect(this)) {
    effect_->setOpacity(0.5);
    setGraphicsEffect(effect_);
}

OpacityLabel::~OpacityLabel() {
    if (cursorReplaced_ && parentWidget()) parentWidget()->setCursor(savedCursor_);
}

void OpacityLabel::enterEvent(QEvent* event) {
    effect_->setOpacity(1.0);
    if (QWidget* p = parentWidget()) {
        savedCursor_ = p->cursor().shape();
        p->setCursor(Qt::WhatsThisCursor);
        cursorReplaced_ = true;
    }
    QLabel::enterEvent(event);
}

void OpacityLabel::leaveEvent(QEvent* event) {
    effect_->setOpacity(0.5);
    if (cursorReplaced_ && parentWidget()) parentWidget()->setCursor(savedCursor_);
    cursorReplaced_ = false;
    QLabel::leaveEvent(event);
}

// ------------------------------------------------------------------ video

VideoOutputWidget::VideoOutputWidget(QWidget* parent)
    : QWidget(parent), info_(new OpacityLabel(this)), movie_(new QMovie(this)), sound_(this) {
    info_->setStyleSheet(QStringLiteral(
        "QToolTip { padding: 4px; color: #000000; background-color: #F4F4F4; border: 1px solid #C0C0C0; }"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    QHBoxLayout* row = new QHBoxLayout;
    row->addWidget(info_);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    movie_->setFileName(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")));
    connect(movie_, &QMovie::frameChanged, this, [this] { update(); });
    setAutoFillBackground(true);
}

VideoOutputWidget::~VideoOutputWidget() = default;

void VideoOutputWidget::SetVideoFrameDataRGB(QImage&& image) {
    if (image.width() > 0 && image.height() > 0 && image.width() % 4 == 0)
        picture_ = std::move(image);
    else
        picture_ = QImage();
    fresh_ = !picture_.isNull();
}

void VideoOutputWidget::SetFrameMotionDetectionInfo(const MotionDetectionZones& zones) { motion_ = zones; }

void VideoOutputWidget::ResetVideoFrame() {
    picture_ = QImage();
    info_->hide();
}

void VideoOutputWidget::SetErrorText(const QString& text) {
    errorText_ = text;
    update();
}

void VideoOutputWidget::StartWaitAnimation() {
    movie_->start();
    waiting_ = true;
    update();
}

void VideoOutputWidget::StopWaitAnimation() {
    movie_->stop();
    waiting_ = false;
    update();
}

QString VideoOutputWidget::VideoCodecName(int codec) {
    switch (codec) {
    case -1: return QStringLiteral("none");
    case 0: return QStringLiteral("xvide");
    case 1: return QStringLiteral("xvidf");
    case 2: return QStringLiteral("thr");
    case 3: return QStringLiteral("flv");
    case 4: return QStringLiteral("mpeg4");
    case 5: return QStringLiteral("h263");
    case 6: return QStringLiteral("jpeg");
    case 7: return QStringLiteral("mjpeg");
    case 8: return QStringLiteral("h264");
    case 9: return QStringLiteral("h265");
    case 32000: return QStringLiteral("raw");
    default: return QStringLiteral("unknown");
    }
}

QString VideoOutputWidget::AudioCodecName(int codec) {
    switch (codec) {
    case 0: return QStringLiteral("amrnb");
    case 1: return QStringLiteral("amrwb");
    case 3: return QStringLiteral("aac");
    case 4: return QStringLiteral("mp3");
    case 5: return QStringLiteral("g726_16");
    case 6: return QStringLiteral("g726_24");
    case 7: return QStringLiteral("g726_32");
    case 8: return QStringLiteral("g726_40");
    case 20: return QStringLiteral("opus");
    case 100: return QStringLiteral("pcmu");
    case 101: return QStringLiteral("pcma");
    case 102: return QStringLiteral("pcmu16le");
    case 103: return QStringLiteral("pcms16le");
    case 104: return QStringLiteral("adpcm_ima_wav");
    case 500: return QStringLiteral("pcm16");
    case 501: return QStringLiteral("pcms16be");
    case 32000: return QStringLiteral("raw");
    default: return QStringLiteral("unknown");
    }
}

QString VideoOutputWidget::SampleFormatName(unsigned format) {
    switch (format) {
    case 1: return QStringLiteral("unsigned 8 bits");
    case 2: return QStringLiteral("signed 16 bits");
    case 4: return QStringLiteral("signed 32 bits");
    case 8: return QStringLiteral("float");
    case 16: return QStringLiteral("double");
    case 64: return QStringLiteral("signed 16 bits planar");
    case 128: return QStringLiteral("signed 32 bits planar");
    case 256: return QStringLiteral("float planar");
    case 512: return QStringLiteral("double planar");
    default: return QString::number(format);
    }
}

void VideoOutputWidget::SetSourceStreamParams(const cc_stream::VideoParams& video, const cc_stream::AudioParams& audio) {
    QString text = QStringLiteral("%1\n    %2 %3\n    %4 %5 x %6\n")
                       .arg(tr("Video"), tr("codec:"), VideoCodecName(video.codec), tr("resolution:"))
                       .arg(video.width)
                       .arg(video.height);
    if (audio.codec == -1) {
        text += QStringLiteral("\n%1").arg(tr("No audio"));
    } else {
        const QString format = audio.sampleFormat == 0 ? QString()
                                                       : QStringLiteral("\n    %1 %2").arg(tr("sample format:"),
                                                                                           SampleFormatName(audio.sampleFormat));
        text += QStringLiteral("\n%1\n    %2 %3\n    %4 %5%6\n    %7 %8")
                    .arg(tr("Audio"), tr("codec:"), AudioCodecName(audio.codec), tr("sample rate:"),
                         QString::number(audio.sampleRate), format, tr("channels:"), QString::number(audio.channels));
    }
    const bool h264 = video.codec == 8;
    const QIcon icon = style()->standardIcon(h264 ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning);
    info_->setPixmap(icon.pixmap(32, 32));
    if (!h264)
        text = QString::fromUtf8("\xe2\x9a\xa0 ") +
               tr("Using video codec different from %1 could add CPU load.").arg(QStringLiteral("h264")) +
               QStringLiteral("\n\n") + text;
    info_->setToolTip(text);
    info_->setVisible(true);
}

void VideoOutputWidget::ReinitializeAudioOutput(const AUDIO_FORMAT& format) { sound_.Reinitialize(format); }

void VideoOutputWidget::SetAudioFrameDataPcm(const uint8_t* data, size_t size) { sound_.Write(data, size); }

void VideoOutputWidget::Release() { sound_.Release(); }

QRect VideoOutputWidget::GetFrameRect() const {
    const int w = width(), h = height();
    if (picture_.isNull() || w == 0 || h == 0) return QRect();
    const double r = static_cast<double>(picture_.width()) / picture_.height();
    if (std::fabs(r) < 0.05) return QRect();
    if (r > static_cast<double>(w) / h) {
        const int fh = static_cast<int>(w / r);
        return QRect(0, (h - fh) / 2, w, fh);
    }
    const int fw = static_cast<int>(r * h);
    return QRect((w - fw) / 2, 0, fw, h);
}

void VideoOutputWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect frame = GetFrameRect();
    if (!picture_.isNull()) {
        painter.drawImage(frame, picture_);
        if (fresh_) ++painted_;
        fresh_ = false;
        OnDrawFrame(&painter, frame);
    } else if (!errorText_.isEmpty()) {
        painter.save();
        QFont font = painter.font();
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, errorText_);
        painter.restore();
    }
    if (waiting_) {
        const QPixmap pixmap = movie_->currentPixmap();
        painter.drawPixmap((width() - pixmap.width()) / 2, (height() - pixmap.height()) / 2, pixmap);
    }
}

// ------------------------------------------------------------------ audio

AudioOutputWidget::AudioOutputWidget(QWidget* parent, unsigned historySize)
    : QWidget(parent), levels_(historySize, 0), sound_(this) {
    setAutoFillBackground(false);
}

void AudioOutputWidget::AddSample(unsigned threshold, unsigned level) {
    hasSamples_ = true;
    threshold_ = threshold;
    if (levels_.empty()) return;
    levels_.erase(levels_.begin());
    levels_.push_back(level);
}

void AudioOutputWidget::Clear() {
    hasSamples_ = false;
    std::fill(levels_.begin(), levels_.end(), 0u);
    threshold_ = 0;
    update();
}

void AudioOutputWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int W = width(), H = height();
    painter.fillRect(rect(), Qt::white);
    const bool enabled = isEnabled();
    const unsigned t = hasSamples_ ? threshold_ : defaultThreshold_;
    if (!levels_.empty()) {
        const double w = static_cast<double>(W) / levels_.size();
        for (size_t i = 0; i < levels_.size(); ++i) {
            const int x1 = static_cast<int>(i * w + 1), x2 = static_cast<int>((i + 1) * w - 1);
            const int y1 = static_cast<int>(H * (1 - levels_[i] / 100.0));
            if (y1 > H - 1 || x2 < x1) continue;
            const QColor colour = !enabled ? Qt::darkGray : levels_[i] < t ? Qt::darkGreen : Qt::red;
            painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2, H - 1)), colour);
        }
    }
    if (enabled) {
        painter.setPen(Qt::darkGray);
        const int y = static_cast<int>(H * (1 - t / 100.0));
        painter.drawLine(0, y, W, y);
    }
    painter.setPen(enabled ? Qt::black : Qt::darkGray);
    painter.drawRect(0, 0, W - 1, H - 1);
}
