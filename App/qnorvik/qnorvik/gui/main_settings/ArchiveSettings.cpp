#include "main_settings/ArchiveSettings.h"

#include <QFileInfo>
#include <QMessageBox>

#include "main_settings/ArchiveValidator.h"
#include "ui_ArchiveSettings.h"

std::pair<int, ApplicationSettings::Archive> ArchiveSettings::ExecArchiveSettings(
    const ArchiveMap& archives, const ApplicationSettings::Archive& archive, bool askFolderFirst, QWidget* parent) {
    QString folder = archive.path;
    if (askFolderFirst) {
        folder = ChooseArchiveFolder(parent, folder);
        if (folder.isNull()) return {QDialog::Rejected, archive};
    }
    ApplicationSettings::Archive edited = archive;
    edited.path = folder;
    ArchiveSettings dialog(archives, edited, parent);
    const int code = dialog.exec();
    return {code, dialog.GetArchiveSettings()};
}

ArchiveSettings::ArchiveSettings(const ArchiveMap& archives, const ApplicationSettings::Archive& archive,
                                 QWidget* parent)
    : QDialog(parent), ui_(new Ui::ArchiveSettings), archives_(archives), archive_(archive) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    UpdateTitle();
    ui_->pbMakeDefault->setText(tr("Use archive \"%1\" as default").arg(archive.name));
    connect(ui_->pbMakeDefault, &QPushButton::clicked, this, &ArchiveSettings::MakeArchiveDefault);
    new ArchiveValidator(ui_->leLocation, ui_->tbArchive, ui_->sbSpace, ui_->labelAvailabelSpace, this);
    ui_->leName->setText(archive.name);
    ui_->archiveBox->setChecked(archive.useArchive);
    ui_->leLocation->setText(archive.path);
    ui_->sbSpace->setValue(static_cast<int>(archive.sizeLimit));
    if (archive.IsDefaultArchive()) MakeArchiveDefault();
}

ArchiveSettings::~ArchiveSettings() = default;

ApplicationSettings::Archive ArchiveSettings::GetArchiveSettings() const {
    ApplicationSettings::Archive a = archive_;
    a.name = ui_->leName->text();
    a.path = ui_->leLocation->text();
    a.useArchive = ui_->archiveBox->isChecked();
    a.sizeLimit = static_cast<unsigned>(ui_->sbSpace->value());
    a.isLocal = true;
    return a;
}

void ArchiveSettings::UpdateTitle() {
    setWindowTitle(archive_.IsDefaultArchive() ? tr("Archive settings [default]") : tr("Archive settings"));
}

void ArchiveSettings::MakeArchiveDefault() {
    ui_->pbMakeDefault->hide();
    ui_->archiveBox->setProperty("always_enabled", true);
    archive_.isDefault = true;
    UpdateTitle();
    update();
    ui_->archiveBox->update();
}

bool ArchiveSettings::ValidateArchiveName() const { return ui_->leName->text().isEmpty(); }

int ArchiveSettings::ValidateArchiveLocation() const {
    const QString text = ui_->leLocation->text();
    if (text.isEmpty() || !ApplicationSettings::Archive::IsLocalArchive(text)) return ArchiveValidator::kNotFolder;
    return ArchiveValidator::validatePath(text, ui_->sbSpace->value());
}

std::pair<bool, ApplicationSettings::Archive> ArchiveSettings::ValidateDublicates() const {
    const QString mine = QFileInfo(ui_->leLocation->text()).absoluteFilePath();
    for (const auto& entry : archives_) {
        const ApplicationSettings::Archive& other = entry.second;
        if (!other.isLocal || other.id == archive_.id) continue;
        if (QFileInfo(other.path).absoluteFilePath() == mine) return {true, other};
    }
    return {false, ApplicationSettings::Archive()};
}

void ArchiveSettings::Warn(const QString& text) {
    QMessageBox::warning(this, QStringLiteral("Koravel Server"), text, QMessageBox::Ok);
}

void ArchiveSettings::done(int r) {
    if (r != QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    if (ValidateArchiveName()) {
        Warn(tr("No archive name was specified."));
        return;
    }
    const int code = ValidateArchiveLocation();
    if (code >= ArchiveValidator::kNoParent && code <= ArchiveValidator::kUnwritable) {
        Warn(tr("Invalid local archive path"));
        return;
    }
    const std::pair<bool, ApplicationSettings::Archive> dup = ValidateDublicates();
    if (dup.first) {
        Warn(tr("The folder \"%1\" is already being used for the archive <b>%2</b>. Please choose another folder.")
                 .arg(ui_->leLocation->text().toHtmlEscaped(), dup.second.name.toHtmlEscaped()));
        return;
    }
    if (code == ArchiveValidator::kSizeTooLarge &&
        !ArchiveValidator::ConfirmRiskyValues(this, ui_->leLocation->text(), ui_->sbSpace->value()))
        return;
    QDialog::done(QDialog::Accepted);
}
