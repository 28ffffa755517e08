#include "startup/Resources.h"

#include "qnorvik/desktop_startup.h"
#include "utils/system.h"

QString GetFileInResourceDirectory(const QString& name) { return GetResourceDirectory() + QLatin1Char('/') + name; }

QString GetDiskResourceDirectory() { return QString::fromStdString(utils::GetProgramResourceDir()); }

QIcon GetWindowIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/customization/koravel_%1.png").arg(size), QSize(size, size));
    return icon;
}
