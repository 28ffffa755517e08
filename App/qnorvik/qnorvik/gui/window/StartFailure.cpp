#include "window/StartFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "main_settings/ArchiveValidator.h"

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
