#include "main_settings/ArchiveValidator.h"

#include <cmath>
#include <exception>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "sqlite3xx/sqlite3xx.h"
#include "startup/Log.h"
#include "utils/system.h"

namespace {

// A live archive's database may be locked by its writer for a moment; the
// size is then taken as 0 rather than stalling the typing in the field.
const int kArchiveDbBusyMs = 50;

int RecordedGb(const QString& path) {
    const QString db = QDir(path).filePath(QStringLiteral("archive.db"));
    const QFileInfo info(db);
    if (!info.exists() || !info.isReadable()) return 0;
    try {
        sqlite3xx::Database database(db.toStdString(), sqlite3xx::Database::ReadOnly{kArchiveDbBusyMs});
        sqlite3xx::Statement sum("SELECT SUM(fragmentSize) FROM archive", &database);
        double bytes = 0;
        if (!sum.Step()) return 0;
        sum.Column(0, &bytes);
        const double gb = std::ldexp(bytes, -30);
        return gb > 0 ? static_cast<int>(gb) : 0;
    } catch (const std::exception& e) {
        QNORVIK_LOG(Error) << "ArchiveValidator::validatePath: Failed to get archive size: " << e.what()
                           << " (" << db.toStdString() << ")";
    }
    return 0;
}

QString Red(const QString& text) { return QStringLiteral("<p style=\"color:#FF0000\">%1</p>").arg(text); }

}  // namespace

QString ChooseArchiveFolder(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QString(), QString(), QString());
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}

ArchiveValidator::ArchiveValidator(QLineEdit* folder, QAbstractButton* browse, QSpinBox* sizeGb, QLabel* info,
                                   QWidget* parent)
    : QObject(parent), folder_(folder), browse_(browse), sizeGb_(sizeGb), info_(info), parent_(parent) {
    connect(browse_, &QAbstractButton::clicked, this, &ArchiveValidator::OnChangeArchivePath);
    connect(folder_, &QLineEdit::textChanged, this, &ArchiveValidator::Update);
    connect(sizeGb_, QOverload<int>::of(&QSpinBox::valueChanged), this, &ArchiveValidator::Update);
    Update();
}

int ArchiveValidator::validatePath(const QString& path, int sizeLimitGb, int* totalGb, int* availableGb) {
    static QString cachedArchivePath;
    static int cachedArchiveSizeGB = 0;

    const QFileInfo info(path);
    if (!info.dir().exists()) return kNoParent;
    if (!info.isDir()) return kNotFolder;
    if (!info.isReadable()) return kUnreadable;
    if (!info.isWritable()) return kUnwritable;
    int64_t total = 0;
    int64_t available = 0;
    if (!utils::GetDiskSpaceInfo(path.toUtf8().toStdString(), &total, &available, nullptr)) return kNotFolder;
    if (path != cachedArchivePath) {
        cachedArchivePath = path;
        cachedArchiveSizeGB = RecordedGb(path);
    }
    const int availableOut = cachedArchiveSizeGB + static_cast<int>(available / (int64_t(1) << 30));
    const int totalOut = static_cast<int>(total / (int64_t(1) << 30));
    if (totalGb) *totalGb = totalOut;
    if (availableGb) *availableGb = availableOut;
    return availableOut <= sizeLimitGb ? kSizeTooLarge : kUsable;
}

bool ArchiveValidator::IsPending(const QString& path) {
    const QFileInfo folder(path);
    return !path.isEmpty() && !folder.exists() && folder.dir().exists();
}

int ArchiveValidator::validatePendingPath(const QString& path, int sizeLimitGb, int* totalGb, int* availableGb) {
    return validatePath(IsPending(path) ? QFileInfo(path).absolutePath() : path, sizeLimitGb, totalGb, availableGb);
}

QString ArchiveValidator::Why(int code, const QString& path) {
    const QFileInfo info(path);
    switch (code) {
    case kNoParent:
        return tr("The folder %1 does not exist").arg(QDir::toNativeSeparators(info.absolutePath()).toHtmlEscaped());
    case kNotFolder:
        if (path.isEmpty()) return tr("Incorrect archive path");
        if (!info.exists()) return tr("The folder %1 does not exist").arg(path.toHtmlEscaped());
        if (!info.isDir()) return tr("%1 is not a folder").arg(path.toHtmlEscaped());
        return tr("The free space of %1 cannot be read").arg(path.toHtmlEscaped());
    case kUnreadable: return tr("Unreadable archive folder");
    case kUnwritable: return tr("Unwritable archive folder");
    default: return QString();
    }
}

QString ArchiveValidator::Describe(int code, int availableGb, int totalGb, const QString& path) {
    const QString capacity = tr("%1 of %2 GB available").arg(availableGb).arg(totalGb);
    switch (code) {
    case kUsable: return capacity;
    case kSizeTooLarge: return Red(capacity);
    default: return Red(Why(code, path));
    }
}

bool ArchiveValidator::Update() {
    int total = 0;
    int available = 0;
    const int code = validatePath(folder_->text(), sizeGb_->value(), &total, &available);
    info_->setText(Describe(code, available, total, folder_->text()));
    return code == kUsable;
}

bool ArchiveValidator::Check() { return Update() || ConfirmRiskyValues(parent_); }

bool ArchiveValidator::ConfirmRiskyValues(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Koravel Server"),
                    tr("Your archive settings are incorrect. Using them may destabilize your system. Apply them "
                       "anyway?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int ArchiveValidator::OnChangeArchivePath() {
    const QString chosen = ChooseArchiveFolder(parent_, folder_->text());
    if (!chosen.isEmpty()) folder_->setText(chosen);
    Update();
    return chosen.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
}
