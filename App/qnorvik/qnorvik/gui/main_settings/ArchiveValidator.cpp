#include "main_settings/ArchiveValidator.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSpinBox>

#include "sqlite3xx/sqlite3xx.h"
#include "startup/Log.h"
#include "utils/system.h"
#include "velmora/settings.h"
#include "video_archive/rec_store_settings.h"

namespace {

// A live archive's database may be locked by its writer for a moment; the
// size is then taken as 0 rather than stalling the typing in the field.
const int kArchiveDbBusyMs = 50;
const qint64 kGiB = qint64(1) << 30;

qint64 RecordedBytes(const QString& path) {
    const QString db = QDir(path).filePath(QStringLiteral("archive.db"));
    const QFileInfo info(db);
    if (!info.exists() || !info.isReadable()) return 0;
    try {
        sqlite3xx::Database database(db.toStdString(), sqlite3xx::Database::ReadOnly{kArchiveDbBusyMs});
        sqlite3xx::Statement sum("SELECT SUM(fragmentSize) FROM archive", &database);
        double bytes = 0;
        if (!sum.Step()) return 0;
        sum.Column(0, &bytes);
        return bytes > 0 ? static_cast<qint64>(bytes) : 0;
    } catch (const std::exception& e) {
        QNORVIK_LOG(Error) << "ArchiveValidator::validatePath: Failed to get archive size: " << e.what()
                           << " (" << db.toStdString() << ")";
    }
    return 0;
}

// The free space the server keeps on the archive's disk (its default
// "criticalAvailDiskSpace"), as it scales it on a disk too small for it.
qint64 KeptFree(qint64 totalBytes, qint64 roomBytes) {
    return FreeSpaceFloorBytes(velmora::Settings::Archive().criticalAvailDiskSpace, totalBytes, roomBytes);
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
    qint64 total = 0, available = 0;
    const int code = validatePathBytes(path, sizeLimitGb, &total, &available);
    if (code == kUsable || code == kSizeTooLarge) {
        if (totalGb) *totalGb = static_cast<int>(total / kGiB);
        if (availableGb) *availableGb = static_cast<int>(available / kGiB);
    }
    return code;
}

int ArchiveValidator::validatePathBytes(const QString& path, int sizeLimitGb, qint64* totalBytes,
                                        qint64* availableBytes) {
    static QString cachedArchivePath;
    static qint64 cachedArchiveSize = 0;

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
        cachedArchiveSize = RecordedBytes(path);
    }
    const qint64 availableOut = cachedArchiveSize + available;
    if (totalBytes) *totalBytes = total;
    if (availableBytes) *availableBytes = availableOut;
    return LargestFittingGb(availableOut, total) < sizeLimitGb ? kSizeTooLarge : kUsable;
}

qint64 ArchiveValidator::LargestFittingGb(qint64 availableBytes, qint64 totalBytes) {
    const qint64 room = availableBytes - KeptFree(totalBytes, availableBytes);
    return room < 0 ? -1 : room / kGiB;
}

bool ArchiveValidator::IsPending(const QString& path) {
    const QFileInfo folder(path);
    return !path.isEmpty() && !folder.exists() && folder.dir().exists();
}

int ArchiveValidator::validatePendingPath(const QString& path, int sizeLimitGb, qint64* totalBytes,
                                          qint64* availableBytes) {
    return validatePathBytes(IsPending(path) ? QFileInfo(path).absolutePath() : path, sizeLimitGb, totalBytes,
                             availableBytes);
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

QString ArchiveValidator::SizeInWords(qint64 bytes) {
    if (bytes < kGiB) return tr("%1 MB").arg(std::max<qint64>(bytes, 0) >> 20);
    const double gb = static_cast<double>(bytes) / static_cast<double>(kGiB);
    if (gb >= 10) return tr("%1 GB").arg(bytes / kGiB);
    const double tenths = std::floor(gb * 10) / 10;
    return tr("%1 GB").arg(QLocale().toString(tenths, 'f', tenths == std::floor(tenths) ? 0 : 1));
}

QString ArchiveValidator::Describe(int code, qint64 availableBytes, qint64 totalBytes, const QString& path) {
    const QString capacity = tr("%1 of %2 available").arg(SizeInWords(availableBytes), SizeInWords(totalBytes));
    switch (code) {
    case kUsable: return capacity;
    case kSizeTooLarge: return Red(capacity);
    default: return Red(Why(code, path));
    }
}

bool ArchiveValidator::Update() {
    qint64 total = 0;
    qint64 available = 0;
    const int code = validatePathBytes(folder_->text(), sizeGb_->value(), &total, &available);
    info_->setText(Describe(code, available, total, folder_->text()));
    return code == kUsable;
}

bool ArchiveValidator::Check() {
    return Update() || ConfirmRiskyValues(parent_, folder_->text(), sizeGb_->value());
}

QString ArchiveValidator::Problem(const QString& path, int sizeLimitGb) {
    qint64 total = 0, available = 0;
    // A folder still to be made is judged by the folder it goes in.
    const int code = validatePendingPath(path, sizeLimitGb, &total, &available);
    QString what, change;
    if (code == kSizeTooLarge) {
        const QString folder = QDir::toNativeSeparators(path).toHtmlEscaped();
        what = tr("The archive's storage space, %1, does not fit in the %2 available on the disk of %3 (%4 in all), "
                  "of which the server keeps %5 free.")
                   .arg(tr("%1 GB").arg(sizeLimitGb), SizeInWords(available), folder, SizeInWords(total),
                        SizeInWords(KeptFree(total, available)));
        const qint64 most = LargestFittingGb(available, total);
        change = most >= 1 ? tr("Set \"Storage space\" to %1 or less, or choose a folder on a larger disk.")
                                 .arg(tr("%1 GB").arg(most))
                           : tr("Choose a folder on a disk with more free space, or free space on this disk.");
    } else if (code != kUsable) {
        what = Why(code, path);
        change = tr("Choose a folder that exists and that Koravel Server may read and write.");
    } else {
        return QString();
    }
    return QStringLiteral("<p>%1</p><p>%2</p>").arg(what, change);
}

QString ArchiveValidator::RiskyValuesQuestion(const QString& path, int sizeLimitGb) {
    return Problem(path, sizeLimitGb) + QStringLiteral("<p>%1</p>").arg(tr("Apply these settings anyway?"));
}

bool ArchiveValidator::ConfirmRiskyValues(QWidget* parent, const QString& path, int sizeLimitGb) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Koravel Server"), RiskyValuesQuestion(path, sizeLimitGb),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int ArchiveValidator::OnChangeArchivePath() {
    const QString chosen = ChooseArchiveFolder(parent_, folder_->text());
    if (!chosen.isEmpty()) folder_->setText(chosen);
    Update();
    return chosen.isEmpty() ? QDialog::Rejected : QDialog::Accepted;
}
