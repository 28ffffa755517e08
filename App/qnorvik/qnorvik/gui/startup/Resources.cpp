#include "startup/Resources.h"

#include <QHash>

#include "qnorvik/desktop_startup.h"
#include "utils/system.h"

QString GetFileInResourceDirectory(const QString& name) { return GetResourceDirectory() + QLatin1Char('/') + name; }

QIcon GetResourceIcon(const QString& name) {
    static QHash<QString, QIcon> icons;
    auto it = icons.find(name);
    if (it == icons.end()) it = icons.insert(name, QIcon(GetFileInResourceDirectory(name)));
    return *it;
}

QString GetDiskResourceDirectory() { return QString::fromStdString(utils::GetProgramResourceDir()); }

QIcon GetWindowIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) icon.addFile(QStringLiteral(":/customization/koravel_%1.png").arg(size), QSize(size, size));
    return icon;
}
