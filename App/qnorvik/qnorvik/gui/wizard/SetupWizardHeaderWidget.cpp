#include "wizard/SetupWizardHeaderWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

namespace {

const char* const kWizardResources = ":/qnorvik/wizard/app_resources/wizard/";

QString Resource(const char* name) { return QLatin1String(kWizardResources) + QLatin1String(name); }

const char* const kIconNumbersWhite[3] = {"first_step_white_26x26px.png", "second_step_white_26x26px.png",
                                          "third_step_white_26x26px.png"};
const char* const kIconNumbersBlue[3] = {"first_step_light_blue_26x26px.png", "second_step_light_blue_26x26px.png",
                                         "third_step_light_blue_26x26px.png"};

}  // namespace

SetupWizardHeaderWidget::SetupWizardHeaderWidget(QWidget* parent) : QWidget(parent) {}

QLabel* SetupWizardHeaderWidget::makeLabelWithPixmap(const QString& path, QWidget* parent) {
    QLabel* label = new QLabel(parent);
    label->setPixmap(QPixmap(path));
    return label;
}

void SetupWizardHeaderWidget::init(const QString& title, const QPixmap& pixmap, unsigned short stepCount,
                                   unsigned short step, bool animate) {
    if (initialized_) return;
    initialized_ = true;

    QVBoxLayout* strip = new QVBoxLayout(this);
    strip->setContentsMargins(40, 0, 40, 0);
    strip->setSpacing(9);
    strip->addStretch();

    QHBoxLayout* titleRow = new QHBoxLayout;
    if (!pixmap.isNull()) {
        QLabel* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("headerIcon"));
        icon->setPixmap(pixmap);
        titleRow->addWidget(icon);
    }
    QLabel* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("headerTitle"));
    titleLabel->setStyleSheet(
        QStringLiteral("color: white;font-family: \"Arial\";font-size: 18px;font-weight: 600;"));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch();
    strip->addLayout(titleRow);

    if (stepCount >= 1 && stepCount <= 4 && step <= stepCount) {
        QHBoxLayout* stepRow = new QHBoxLayout;
        QWidget* row = new QWidget(this);
        row->setObjectName(QStringLiteral("headerSteps"));
        stepRow->setContentsMargins(0, 0, 0, 0);
        row->setLayout(stepRow);
        // Each mark is read out as its step; the dots between them are not.
        auto add = [&](const QString& path, unsigned short mark = 0) {
            QLabel* l = makeLabelWithPixmap(path, row);
            l->setObjectName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
            if (mark > 0) l->setAccessibleName(tr("Step %1").arg(mark));
            stepRow->addWidget(l);
            return l;
        };
        if (step > 0) row->setAccessibleName(tr("Step %1 of %2").arg(step).arg(stepCount));
        for (unsigned short i = 1; i < step; ++i) {
            add(Resource(kIconNumbersWhite[(i - 1) % 3]), i);
            add(Resource("dots_white_18x2px.png"));
        }
        if (step == stepCount) {
            add(Resource("finish_white_26x26px.png"), stepCount);
        } else {
            if (step > 0) add(Resource(kIconNumbersWhite[(step - 1) % 3]), step);
            if (animate) {
                QLabel* dots = add(Resource("dots_white_18x2px.png"));
                QMovie* movie = new QMovie(Resource("dots_18x2px.gif"), QByteArray(), dots);
                dots->setMovie(movie);
                movie->start();
            } else {
                add(Resource("dots_light_blue_18x2px.png"));
            }
            for (unsigned short j = step + 1; j < stepCount; ++j) {
                add(Resource(kIconNumbersBlue[(j - 1) % 3]), j);
                add(Resource("dots_light_blue_18x2px.png"));
            }
            add(Resource("finish_light_blue_26x26px.png"), stepCount);
        }
        stepRow->addStretch();
        strip->addWidget(row);
    }
    strip->addStretch();
    setFixedHeight(120);
    // Scoped to the strip itself: its labels draw no copy of the picture.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(
        QStringLiteral("SetupWizardHeaderWidget { background-image: url(:/customization/wizard/server_header.png); }"));
}
