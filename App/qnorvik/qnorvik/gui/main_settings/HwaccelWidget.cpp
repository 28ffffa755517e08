#include "main_settings/HwaccelWidget.h"

#include <QMessageBox>
#include <QMovie>

#include "ui_HwaccelWidget.h"

HwaccelWrapper::HwaccelWrapper(HwaccelWrapperCallback* callback, QObject* parent)
    : QObject(parent), callback_(callback) {}

HwaccelWrapper::~HwaccelWrapper() {
    if (timer_.isActive()) timer_.stop();
    benchmark_.reset();
}

void HwaccelWrapper::GetHwaccelAvailability() { callback_->HwaccelNotSupproted(); }

struct HwaccelWidget::Private {
    HwaccelWidget::State state = HwaccelWidget::kNotSupported;
    std::unique_ptr<QMovie> movie;
    std::unique_ptr<HwaccelWrapper> wrapper;
    Json::Value configuration;
};

namespace {

bool IsEmptyConfiguration(const Json::Value& v) { return v.isNull() || ((v.isObject() || v.isArray()) && v.empty()); }

}  // namespace

HwaccelWidget::HwaccelWidget(QWidget* parent) : QWidget(parent), d_(new Private), ui_(new Ui::HwaccelWidget) {
    ui_->setupUi(this);
    d_->movie.reset(new QMovie(QStringLiteral(":/qnorvik/app_resources/animated_progress.gif")));
    ChangeState(kNotSupported, true);
    d_->wrapper.reset(new HwaccelWrapper(this, nullptr));
    d_->wrapper->GetHwaccelAvailability();
    connect(ui_->groupBox, &QGroupBox::clicked, this, &HwaccelWidget::HwaccelOn);
    connect(ui_->updateButton, &QPushButton::clicked, this, &HwaccelWidget::UpdateHwaccel);
    connect(d_->movie.get(), &QMovie::frameChanged, this, &HwaccelWidget::OnUpdateButtonIcon);
}

HwaccelWidget::~HwaccelWidget() = default;

HwaccelWidget::State HwaccelWidget::CurrentState() const { return d_->state; }

void HwaccelWidget::ShowConfigureLabel(bool show) {
    ui_->configuredLabel->setVisible(show);
    ui_->configuredIcon->setVisible(show);
}
void HwaccelWidget::ShowNotConfiguredLabel(bool show) { ui_->notConfiguredLabel->setVisible(show); }
void HwaccelWidget::ShowNotSupportedLabel(bool show) { ui_->notSupportedLabel->setVisible(show); }
void HwaccelWidget::ShowUpdateButton(bool show) { ui_->updateButton->setVisible(show); }

void HwaccelWidget::ChangeState(HwaccelWidget::State state, bool force) {
    if (!force && state == d_->state) return;
    d_->state = state;
    emit StateChanged(state);
    d_->movie->stop();
    ui_->groupBox->setEnabled(true);
    ShowNotConfiguredLabel(state == kNotConfigured);
    ShowNotSupportedLabel(state == kNotSupported);
    ShowConfigureLabel(state == kConfigured);
    ShowUpdateButton(state == kConfigurationRunning || state == kConfigured);
    switch (state) {
    case kNotSupported:
        ui_->groupBox->setChecked(false);
        ui_->groupBox->setEnabled(false);
        break;
    case kNotConfigured: ui_->groupBox->setChecked(false); break;
    case kConfigurationRunning:
        ui_->updateButton->setEnabled(false);
        ui_->updateButton->setText(tr("Testing hardware capabilities..."));
        ui_->updateButton->setIcon(QIcon(d_->movie->currentPixmap()));
        d_->movie->start();
        ui_->groupBox->setEnabled(false);
        break;
    case kConfigured:
        ui_->updateButton->setText(tr("Update configuration"));
        ui_->updateButton->setIcon(QIcon(QStringLiteral(":/qnorvik/app_resources/update_configuration.png")));
        if (ui_->groupBox->isChecked()) ui_->updateButton->setEnabled(true);
        break;
    }
}

void HwaccelWidget::OnUpdateButtonIcon(int) { ui_->updateButton->setIcon(QIcon(d_->movie->currentPixmap())); }

void HwaccelWidget::Init(const Json::Value& configuration) {
    d_->configuration = configuration;
    if (d_->state == kNotSupported) return;
    if (IsEmptyConfiguration(configuration)) {
        ChangeState(kNotConfigured);
        return;
    }
    ChangeState(kConfigured);
    bool on = true;
    if (configuration.isObject() && configuration.isMember("useHwAccel")) {
        const Json::Value& v = configuration["useHwAccel"];
        on = v.isNull() ? false : (v.isConvertibleTo(Json::booleanValue) ? v.asBool() : true);
    }
    ui_->groupBox->setChecked(on);
}

Json::Value HwaccelWidget::GetHwaccelConfiguration() const {
    return d_->state == kConfigured ? d_->configuration : Json::Value();
}

void HwaccelWidget::HwaccelOn(bool on) {
    if (d_->state == kConfigured) {
        if (!d_->configuration.isObject()) d_->configuration = Json::Value(Json::objectValue);
        d_->configuration["useHwAccel"] = on;
    } else if (d_->state == kNotConfigured && on) {
        ChangeState(kConfigurationRunning);
    }
}

void HwaccelWidget::UpdateHwaccel() { ChangeState(kConfigurationRunning); }

void HwaccelWidget::HwaccelSucces(Json::Value configuration) {
    d_->configuration = configuration;
    ChangeState(kConfigured);
}

void HwaccelWidget::HwaccelFail(bool showMessage) {
    d_->configuration = Json::Value();
    ChangeState(kNotConfigured);
    if (showMessage)
        QMessageBox::critical(this, QStringLiteral("Koravel Server"),
                              tr("An error occurred while configuring GPU transcoding."), QMessageBox::Ok);
}

void HwaccelWidget::HwaccelSupproted() {
    ChangeState(IsEmptyConfiguration(d_->configuration) ? kNotConfigured : kConfigured);
}

void HwaccelWidget::HwaccelNotSupproted() { ChangeState(kNotSupported); }
