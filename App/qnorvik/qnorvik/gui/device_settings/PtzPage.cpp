#include "device_settings/PtzPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "device_settings/PtzWidget.h"
#include "preview/VideoOutputWidget.h"
#include "velmora/paths.h"
#include "widgets/StringRequestDialog.h"

namespace Ui {

// The page's form, built in code.
class PtzPage {
public:
    QCheckBox* usePtzChB;
    QLabel* ptzUrlLabel;
    QLineEdit* ptzUrlEdit;
    QToolButton* ptzEditUrlButton;
    QFrame* line;
    VideoOutputWidget* videoOutputWidget;
    ::PtzWidget* ptzWidget;
    QVBoxLayout* layout;
    bool spacerAdded = false;

    void setupUi(QWidget* page) {
        page->setObjectName(QStringLiteral("PtzPage"));
        page->resize(798, 490);
        layout = new QVBoxLayout(page);
        auto* row = new QHBoxLayout;
        usePtzChB = new QCheckBox(page);
        usePtzChB->setObjectName(QStringLiteral("usePtzChB"));
        row->addWidget(usePtzChB);
        row->addStretch(1);
        layout->addLayout(row);
        auto* urlRow = new QHBoxLayout;
        ptzUrlLabel = new QLabel(page);
        ptzUrlLabel->setObjectName(QStringLiteral("ptzUrlLabel"));
        ptzUrlEdit = new QLineEdit(page);
        ptzUrlEdit->setObjectName(QStringLiteral("ptzUrlEdit"));
        ptzUrlEdit->setEnabled(false);
        ptzEditUrlButton = new QToolButton(page);
        ptzEditUrlButton->setObjectName(QStringLiteral("ptzEditUrlButton"));
        urlRow->addWidget(ptzUrlLabel);
        urlRow->addWidget(ptzUrlEdit, 1);
        urlRow->addWidget(ptzEditUrlButton);
        layout->addLayout(urlRow);
        line = new QFrame(page);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        videoOutputWidget = new VideoOutputWidget(page);
        videoOutputWidget->setObjectName(QStringLiteral("videoOutputWidget"));
        videoOutputWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Below the view's own info row and stretch: the pad's corner.
        auto* over = new QGridLayout;
        if (auto* box = qobject_cast<QBoxLayout*>(videoOutputWidget->layout())) box->addLayout(over);
        over->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0);
        ptzWidget = new ::PtzWidget(videoOutputWidget);
        ptzWidget->setObjectName(QStringLiteral("ptzWidget"));
        over->addWidget(ptzWidget, 1, 0);
        over->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
        layout->addWidget(videoOutputWidget, 1);
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui::PtzPage", text); };
        usePtzChB->setText(tr("Enable PTZ"));
        ptzUrlLabel->setText(tr("URL:"));
        ptzEditUrlButton->setText(QStringLiteral("..."));
        ptzEditUrlButton->setToolTip(tr("Edit URL"));
        ptzEditUrlButton->setAccessibleName(tr("Edit URL"));
        ptzUrlLabel->setBuddy(ptzUrlEdit);
    }
};

}  // namespace Ui

PtzPage::PtzPage(QWidget* parent) : QWidget(parent), ui_(new Ui::PtzPage) {
    ui_->setupUi(this);
    connect(ui_->ptzEditUrlButton, &QToolButton::clicked, this, &PtzPage::OnEditPtzUrl);
    connect(ui_->usePtzChB, &QCheckBox::stateChanged, this, &PtzPage::UpdateUsePtz);
    UpdatePtzControl();
}

PtzPage::~PtzPage() = default;

VideoOutputWidget* PtzPage::videoWidget() const { return ui_->videoOutputWidget; }
PtzWidget* PtzPage::ptzWidget() const { return ui_->ptzWidget; }

void PtzPage::Init(const utils::EntityId& deviceId, const Settings::Ptz& ptz, bool isDvr) {
    isDvr_ = isDvr;
    if (isDvr) {
        for (QWidget* w : std::initializer_list<QWidget*>{ui_->ptzUrlLabel, ui_->ptzUrlEdit, ui_->ptzEditUrlButton,
                                                          ui_->ptzWidget, ui_->videoOutputWidget})
            w->hide();
        if (!ui_->spacerAdded) ui_->layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        ui_->spacerAdded = true;
        ui_->ptzWidget->SetStreamId(utils::StreamId());
    } else {
        ui_->ptzWidget->SetStreamId(utils::StreamId(deviceId));
    }
    ui_->usePtzChB->setTristate(false);
    ui_->usePtzChB->setChecked(ptz.usePtz);
    UpdateUsePtz();
    OnPtzUrlChanged(ptz.ptzUrl);
    mixed_ = false;
    if (ptz.usePtzDiffers) {
        const QSignalBlocker block(ui_->usePtzChB);
        ui_->usePtzChB->setTristate(true);
        ui_->usePtzChB->setCheckState(Qt::PartiallyChecked);
        mixed_ = true;
    }
}

Settings::Ptz PtzPage::GetSettings() const {
    Settings::Ptz out;
    out.usePtzDiffers = mixed_;
    out.usePtz = use_;
    out.ptzUrl = url_;
    return out;
}

void PtzPage::UpdateUsePtz() {
    QCheckBox* box = ui_->usePtzChB;
    if (box->isTristate() && box->checkState() != Qt::PartiallyChecked) box->setTristate(false);
    mixed_ = box->checkState() == Qt::PartiallyChecked;
    const bool use = box->checkState() == Qt::Checked;
    if (use == use_) return;
    use_ = use;
    if (!isDvr_) UpdatePtzControl();
    emit NeedRestartPrevew();
}

void PtzPage::UpdatePtzControl() {
    ui_->ptzWidget->setVisible(!isDvr_ && ui_->usePtzChB->isChecked() && previewState_ == 1);
}

void PtzPage::OnPreviewStateChanged(int state) {
    previewState_ = state;
    UpdatePtzControl();
}

void PtzPage::OnPtzUrlChanged(const QString& url) {
    url_ = url;
    ui_->ptzUrlEdit->setText(QString::fromUtf8(velmora::ConvertToPreviewUrl(url.toUtf8().toStdString()).c_str()));
}

void PtzPage::OnEditPtzUrl() {
    UrlRequestDialog dialog(QStringLiteral("Koravel Server"), tr("URL:"), url_, this);
    QStringList values;
    if (!dialog.Execute(&values, nullptr, nullptr) || values.isEmpty()) return;
    if (values.first() != url_) emit PtzUrlChangedByUser(values.first());
}
