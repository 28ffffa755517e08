#include "device_settings/PtzWidget.h"

#include <cmath>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>

#include "preview/AsyncPreviewCtl.h"
#include "preview/CameraPreviewManager.h"
#include "startup/Log.h"
#include "startup/Resources.h"

namespace GUI {

PtzMovePrivate::PtzMovePrivate(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

double PtzMovePrivate::getAngle(const QPointF& p) const {
    const double pi = 3.141592653589793, k = 57.2958;
    if (p.x() > 0) return (std::atan(p.y() / p.x()) + (p.y() < 0 ? 2 * pi : 0)) * k;
    if (p.x() < 0) return (std::atan(p.y() / p.x()) + pi) * k;
    return p.y() > 0 ? pi * 0.5 * k : 3 * pi * 0.5 * k;
}

int PtzMovePrivate::SectorFlags(int sector) {
    static const int kFlags[9] = {0, PtzUp, PtzUp | PtzRight, PtzRight, PtzDown | PtzRight, PtzDown,
                                  PtzDown | PtzLeft, PtzLeft, PtzUp | PtzLeft};
    return sector >= 0 && sector <= 8 ? kFlags[sector] : 0;
}

void PtzMovePrivate::mouseMoveEvent(QMouseEvent* event) {
    const int x = qRound(event->localPos().x()) - (width() - 1) / 2;
    const int y = (height() - 1) / 2 - qRound(event->localPos().y());
    const int d = static_cast<int>(static_cast<double>(x) * x + static_cast<double>(y) * y);
    sector_ = 0;
    if (d >= 289 && d <= 2025) {
        const int t = qRound(getAngle(QPointF(x, y)) + 22.5);
        const int r = t % 360;
        const int q = (360 - r) / 45;
        sector_ = ((q + 3) % 8) + 1;
    }
    update();
    QWidget::mouseMoveEvent(event);
}

void PtzMovePrivate::mouseReleaseEvent(QMouseEvent*) {
    if (sector_ >= 1 && sector_ <= 8) emit clicked(PtzMoveDirections(SectorFlags(sector_)));
}

void PtzMovePrivate::leaveEvent(QEvent* event) {
    sector_ = 0;
    update();
    QWidget::leaveEvent(event);
}

void PtzMovePrivate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    QPainterPath arrow;
    arrow.moveTo(0, -35);
    arrow.lineTo(6, -28);
    arrow.lineTo(-6, -28);
    arrow.lineTo(0, -35);
    p.translate((width() - 1) / 2 + 1, (height() - 1) / 2 + 1);
    for (int i = 1; i <= 8; ++i) {
        p.rotate(45);
        p.fillPath(arrow, (i % 8) + 1 == sector_ ? QColor(58, 63, 72) : QColor(123, 125, 130));
    }
}

}  // namespace GUI

namespace Ui {

// The pad's form, built in code.
class PtzWidget {
public:
    QWidget* ptzMoveWidget;
    GUI::PtzMovePrivate* ptzMove;
    QWidget* ptzZoom;
    QPushButton* ptzZoomInButton;
    QPushButton* ptzZoomOutButton;
    QWidget* ptzPatrols;
    QPushButton* ptzPatrolsButton;

    void setupUi(QWidget* form) {
        form->setObjectName(QStringLiteral("PtzWidget"));
        form->setWindowTitle(QStringLiteral("Form"));
        form->resize(172, 156);
        form->setMouseTracking(true);
        auto* grid = new QGridLayout(form);
        grid->setSpacing(4);
        grid->setContentsMargins(0, 0, 0, 0);
        auto box = [&](const char* name, int w, int h) {
            auto* b = new QWidget(form);
            b->setObjectName(QLatin1String(name));
            b->setFixedSize(w, h);
            b->setMouseTracking(true);
            b->setAttribute(Qt::WA_StyledBackground);
            return b;
        };
        auto button = [&](QWidget* parent, const char* name) {
            auto* b = new QPushButton(parent);
            b->setObjectName(QLatin1String(name));
            b->setFocusPolicy(Qt::NoFocus);
            b->setMouseTracking(true);
            return b;
        };
        ptzMoveWidget = box("ptzMoveWidget", 100, 100);
        auto* moveLayout = new QHBoxLayout(ptzMoveWidget);
        moveLayout->setContentsMargins(0, 0, 0, 0);
        ptzMove = new GUI::PtzMovePrivate(ptzMoveWidget);
        ptzMove->setObjectName(QStringLiteral("ptzMove"));
        moveLayout->addWidget(ptzMove);
        ptzZoom = box("ptzZoom", 100, 32);
        auto* zoomLayout = new QHBoxLayout(ptzZoom);
        zoomLayout->setSpacing(3);
        zoomLayout->setContentsMargins(3, 3, 3, 3);
        ptzZoomInButton = button(ptzZoom, "ptzZoomInButton");
        ptzZoomOutButton = button(ptzZoom, "ptzZoomOutButton");
        zoomLayout->addWidget(ptzZoomInButton);
        zoomLayout->addWidget(ptzZoomOutButton);
        ptzPatrols = box("ptzPatrols", 48, 32);
        auto* patrolLayout = new QHBoxLayout(ptzPatrols);
        patrolLayout->setContentsMargins(3, 3, 3, 3);
        ptzPatrolsButton = button(ptzPatrols, "ptzPatrolsButton");
        patrolLayout->addWidget(ptzPatrolsButton);
        grid->addWidget(ptzMoveWidget, 0, 0);
        grid->addWidget(ptzZoom, 1, 0);
        grid->addWidget(ptzPatrols, 1, 1);
        // The buttons show pictures only: a screen reader says these. The
        // catalogues file them under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::PtzWidget", text); };
        ptzZoomInButton->setAccessibleName(tr("Zoom in"));
        ptzZoomOutButton->setAccessibleName(tr("Zoom out"));
        ptzPatrolsButton->setAccessibleName(tr("Patrol"));
        const QString res = GetFileInResourceDirectory(QString());
        form->setStyleSheet(
            QStringLiteral("#ptzMoveWidget { background: rgba(39, 40, 44, 102); border-radius: 50px; }\n"
                           "#ptzZoom, #ptzPatrols { background: rgba(39, 40, 44, 102); border-radius: 16px; }\n"
                           "#ptzMove { background-image: url(%1ptz_circle.png); }\n"
                           "QPushButton { background: rgba(255, 255, 255, 204); border: none; border-radius: 13px; }\n"
                           "#ptzZoomInButton { border-top-right-radius: 0; border-bottom-right-radius: 0; padding: 5px;"
                           " image: url(%1ptz_plus.png); }\n"
                           "#ptzZoomInButton:hover { image: url(%1ptz_plus_hover.png); }\n"
                           "#ptzZoomOutButton { border-top-left-radius: 0; border-bottom-left-radius: 0; padding: 5px;"
                           " image: url(%1ptz_min.png); }\n"
                           "#ptzZoomOutButton:hover { image: url(%1ptz_min_hover.png); }\n"
                           "#ptzPatrolsButton { image: url(%1iconPatrol.png); }\n"
                           "#ptzPatrolsButton:hover { image: url(%1iconPatrol_hover.png); }\n")
                .arg(res));
    }
};

}  // namespace Ui

PtzWidget::PtzWidget(QWidget* parent) : QWidget(parent), ui_(new Ui::PtzWidget) {
    ui_->setupUi(this);
    ui_->ptzPatrols->hide();
    connect(ui_->ptzMove, &GUI::PtzMovePrivate::clicked, this, &PtzWidget::PtzMove);
    connect(ui_->ptzZoomInButton, &QPushButton::clicked, this, &PtzWidget::PtzZoomIn);
    connect(ui_->ptzZoomOutButton, &QPushButton::clicked, this, &PtzWidget::PtzZoomOut);
    connect(ui_->ptzPatrolsButton, &QPushButton::clicked, this, &PtzWidget::PtzPatrols);
}

PtzWidget::~PtzWidget() = default;

void PtzWidget::SetPreview(CameraPreviewManager* preview) { preview_ = preview; }

GUI::PtzMovePrivate* PtzWidget::pad() const { return ui_->ptzMove; }

void PtzWidget::PtzMove(GUI::PtzMoveDirections direction) {
    auto send = [this](int move) {
        REQUEST_PTZ_CONTROL c;
        c.stream = stream_;
        c.move = move;
        c.zoom = 0;
        SendPtzCommand(c);
    };
    const int flags = static_cast<int>(direction);
    switch (flags) {
    case GUI::PtzUp: send(2); break;
    case GUI::PtzDown: send(3); break;
    case GUI::PtzLeft: send(0); break;
    case GUI::PtzRight: send(1); break;
    case GUI::PtzUp | GUI::PtzLeft:
    case GUI::PtzUp | GUI::PtzRight:
    case GUI::PtzDown | GUI::PtzLeft:
    case GUI::PtzDown | GUI::PtzRight:
        send(flags & GUI::PtzUp ? 2 : 3);
        send(flags & GUI::PtzLeft ? 0 : 1);
        break;
    case GUI::PtzPatrol: send(4); break;
    default: send(-1); break;
    }
}

void PtzWidget::PtzZoomIn() {
    REQUEST_PTZ_CONTROL c;
    c.stream = stream_;
    c.move = -1;
    c.zoom = 100;
    SendPtzCommand(c);
}

void PtzWidget::PtzZoomOut() {
    REQUEST_PTZ_CONTROL c;
    c.stream = stream_;
    c.move = -1;
    c.zoom = -100;
    SendPtzCommand(c);
}

void PtzWidget::SendPtzCommand(const REQUEST_PTZ_CONTROL& command) {
    if (!command.stream.IsValid()) return;
    const boost::shared_ptr<CamCoreSessionPreview> core =
        preview_ ? preview_->Session() : boost::shared_ptr<CamCoreSessionPreview>();
    if (!core) {
        QNORVIK_LOG(Info) << "SendPtzCommand: no preview runs; dropped for " << command.stream.AsInt();
        return;
    }
    if (!core->RunPtzCommand(command)) QNORVIK_LOG(Info) << "SendPtzCommand failed! " << command.stream.AsInt();
}
