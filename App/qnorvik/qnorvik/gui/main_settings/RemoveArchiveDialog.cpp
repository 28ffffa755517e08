#include "main_settings/RemoveArchiveDialog.h"

#include <QPushButton>
#include <QStyle>

#include "ui_RemoveArchiveDialog.h"

RemoveArchiveDialog::RemoveArchiveDialog(const ApplicationSettings::Archive& archive,
                                         const ApplicationSettings& settings, QWidget* parent)
    : QDialog(parent), ui_(new Ui::RemoveArchiveDialog) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const QString name = archive.name.toHtmlEscaped();
    ui_->warnIconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    ui_->warnLabel->setText(tr("Are you sure you want to delete the archive <b>%1</b>?").arg(name));
    if (IsUsed(archive, settings)) {
        ui_->migrateLabel->setText(tr("Migrate cameras from the archive <b>%1</b> to").arg(name));
        for (const auto& entry : settings.archives) {
            const ApplicationSettings::Archive& other = entry.second;
            if (other.id == archive.id || !other.isLocal) continue;
            ui_->comboBox->addItem(other.name, QVariant::fromValue(other.id));
            if (other.IsDefaultArchive()) ui_->comboBox->setCurrentIndex(ui_->comboBox->count() - 1);
        }
    } else {
        ui_->migrateLabel->hide();
        ui_->comboBox->hide();
    }
    ui_->removeCheckBox->setChecked(false);
    ui_->removeCheckBox->setText(tr("Remove the folder \"%1\"").arg(archive.path));
    ui_->buttonBox->button(QDialogButtonBox::No)->setFocus(Qt::OtherFocusReason);
}

RemoveArchiveDialog::~RemoveArchiveDialog() = default;

bool RemoveArchiveDialog::IsUsed(const ApplicationSettings::Archive& archive, const ApplicationSettings& settings) {
    for (const ApplicationSettings::IpCamera& c : settings.ipCameras)
        if (c.archiveId == archive.id || c.localArchiveId == archive.id) return true;
    for (const ApplicationSettings::WebCamera& w : settings.webCameras)
        if (w.archiveId == archive.id) return true;
    return false;
}

utils::EntityId RemoveArchiveDialog::MirgateToArchiveId() const {
    if (ui_->comboBox->currentIndex() < 0) return utils::EntityId();
    return ui_->comboBox->currentData(Qt::UserRole).value<utils::EntityId>();
}

bool RemoveArchiveDialog::RemoveArchiveData() const { return ui_->removeCheckBox->isChecked(); }
