#include "window/StartFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "main_settings/ArchiveValidator.h"
#include "utils/system.h"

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

QString ArchiveFaultInWords(const QString& path, const QString& description, bool defaultArchive,
                            const QString& configFile) {
    const QString folder = ArchiveFolderInWords(path);
    if (!folder.isEmpty()) return folder;
    const QString where = QDir::toNativeSeparators(path).toHtmlEscaped();
    // "... has <n> bytes free, under half of the <m> it keeps free": the
    // archive stops writing with room left on the disk, to keep it for the
    // system; "No space left on device" after it is the refusal, not the disk.
    static const QRegularExpression floor(
        QStringLiteral("has (\\d+) bytes free, under half of the (\\d+) it keeps free"));
    const QRegularExpressionMatch low = floor.match(description);
    if (low.hasMatch()) {
        const QString section =
            defaultArchive ? QCoreApplication::translate("RosterWindow", "the \"archive\" section")
                           : QCoreApplication::translate("RosterWindow", "this folder's entry of \"archives\"");
        return QCoreApplication::translate("RosterWindow",
                                           "the disk of %1 is nearly full: %2 free, under half of the %3 the archive "
                                           "keeps free for the system.")
                   .arg(where, ArchiveValidator::SizeInWords(low.captured(1).toLongLong()),
                        ArchiveValidator::SizeInWords(low.captured(2).toLongLong())) +
               QLatin1Char(' ') +
               QCoreApplication::translate("RosterWindow",
                                           "Free space on that disk, or exit Koravel Server, lower "
                                           "\"criticalAvailDiskSpace\" (in MB) in %1 of %2 and start it again.")
                   .arg(section, QDir::toNativeSeparators(configFile).toHtmlEscaped());
    }
    if (description.contains(QLatin1String("No space left on device")) ||
        description.contains(QLatin1String("Disk quota exceeded"))) {
        int64_t total = 0, available = 0;
        if (!utils::GetDiskSpaceInfo(path.toStdString(), &total, &available, nullptr)) return QString();
        return QCoreApplication::translate("RosterWindow",
                                           "the disk of %1 is full: %2 of %3 free. Free space on that disk.")
            .arg(where, ArchiveValidator::SizeInWords(available), ArchiveValidator::SizeInWords(total));
    }
    return QString();
}

QString StartFailureInWords(const QString& why, const QString& archivePath, unsigned localViewPort,
                            const QString& configFile) {
    if (why.contains(QLatin1String("create thread")) || why.contains(QLatin1String("Resource temporarily unavailable")))
        return QCoreApplication::translate("RosterWindow",
                                           "The system's limit on threads was reached: the server could not start "
                                           "another one.");
    if (why.contains(QLatin1String("Address already in use"))) {
        // "cannot listen on 127.0.0.1:8080: ...": the port the server tried.
        static const QRegularExpression listen(QStringLiteral("listen on \\S*:(\\d+)"));
        const QRegularExpressionMatch named = listen.match(why);
        // The file is read at the start and written at the exit: edited
        // while the program runs, it would be written over.
        return QCoreApplication::translate("RosterWindow",
                                           "Another program is using port %1, which local viewing needs. Stop that "
                                           "program, or exit Koravel Server, set another port as \"streamerPort\" in "
                                           "the \"localView\" section of %2 and start it again.")
            .arg(named.hasMatch() ? named.captured(1) : QString::number(localViewPort),
                 QDir::toNativeSeparators(configFile).toHtmlEscaped());
    }
    if (why.contains(QLatin1String("archive"))) return ArchiveFolderInWords(archivePath);
    return QString();
}
