#include "window/StartFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "main_settings/ArchiveValidator.h"

namespace {

// What is wrong with the archive folder or the first part of its path that
// exists, as the settings dialog says it; empty when nothing is.
QString ArchiveFolderInWords(const QString& path) {
    QString at = QDir::cleanPath(path);
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).path();
        if (up == at) break;
        at = up;
    }
    const QFileInfo info(at);
    if (!info.exists()) return QString();
    if (!info.isDir()) return ArchiveValidator::Why(ArchiveValidator::kNotFolder, QDir::toNativeSeparators(at));
    if (!info.isWritable()) return ArchiveValidator::Why(ArchiveValidator::kUnwritable, at);
    return QString();
}

}  // namespace

QString StartFailureInWords(const QString& why, const QString& archivePath) {
    if (why.contains(QLatin1String("create thread")) || why.contains(QLatin1String("Resource temporarily unavailable")))
        return QCoreApplication::translate("RosterWindow",
                                           "The system's limit on threads was reached: the server could not start "
                                           "another one.");
    if (why.contains(QLatin1String("Address already in use")))
        return QCoreApplication::translate("RosterWindow",
                                           "Another program is using the network ports required for local viewing.");
    if (why.contains(QLatin1String("archive"))) return ArchiveFolderInWords(archivePath);
    return QString();
}
