#include "analytics/AnalyticsPage.h"

#include <QDir>
#include <QFileDialog>

QString ChooseFolder(QWidget* parent, const QString& start) {
    QFileDialog dialog(parent, QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setDirectory(start);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return QDir::toNativeSeparators(QDir(dialog.selectedFiles().first()).absolutePath());
}
