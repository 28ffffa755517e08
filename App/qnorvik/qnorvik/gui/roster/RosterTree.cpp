#include "roster/RosterTree.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QIcon>
#include <QTreeWidget>
#include <QUrl>

#include "qnorvik/desktop_startup.h"
#include "utils/file_ops.h"
#include "widgets/ShownName.h"

QTreeWidgetItem* RosterTree::FindTopLevelItemByType(QTreeWidget* tree, int type) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->type() == type) return tree->topLevelItem(i);
    return nullptr;
}

void RosterTree::ClearItem(QTreeWidgetItem* item) { qDeleteAll(item->takeChildren()); }

QTreeWidgetItem* RosterTree::NewItem(QTreeWidgetItem* parent, TreeItemType_t type, int index) {
    QTreeWidgetItem* item = new QTreeWidgetItem(type);
    item->setData(0, Qt::UserRole, index);
    item->setSizeHint(0, QSize(0, kItemHeight));
    parent->addChild(item);
    return item;
}

QString RosterTree::CameraSettingsTitle() { return QString(); }

ApplicationSettings::IpCamera RosterTree::HandAddedIpCamera() {
    ApplicationSettings::IpCamera camera;
    camera.manufacturer = QStringLiteral("AXIS");
    camera.useSound = false;
    return camera;
}

QString RosterTree::DvrSettingsTitle() { return QCoreApplication::translate("RosterTreeDvrCategory", "DVR/NVR settings"); }

const ApplicationSettings::Archive* RosterTree::FindDefaultArchive(const ApplicationSettings& settings) {
    for (const auto& a : settings.archives)
        if (a.second.IsDefaultArchive()) return &a.second;
    return nullptr;
}

utils::EntityId RosterTree::DefaultArchiveId(ApplicationSettings* settings) {
    if (const ApplicationSettings::Archive* a = FindDefaultArchive(*settings)) return a->id;
    if (!settings->archives.count(ApplicationSettings::kDefaultArchiveId)) {
        ApplicationSettings::Archive archive = ApplicationSettings::Archive::DefaultArchiveSettings();
        archive.id = ApplicationSettings::kDefaultArchiveId;
        settings->archives[archive.id] = archive;
    }
    return ApplicationSettings::kDefaultArchiveId;
}

utils::EntityId RosterTree::NewDeviceArchiveId(ApplicationSettings* settings) {
    utils::EntityId id = settings->general.archiveIds.GenerateId();
    if (id == ApplicationSettings::kDefaultArchiveId) id = settings->general.archiveIds.GenerateId();
    return id;
}

void RosterTree::RemoveArchiveCache(const utils::EntityId& archive) {
    // The default archive's id never names a device's own archive.
    if (!archive.IsValid() || archive == ApplicationSettings::kDefaultArchiveId) return;
    const QString path = GetFileInWorkDirectory(QStringLiteral("cache/") + QString::number(archive.AsInt()));
    utils::RemoveAll(path.toStdString());
}

QString RosterTree::DeviceQuestion(const QString& question, const QString& name) {
    return question.arg(ShownName(name).toHtmlEscaped());
}

QString RosterTree::CauseInWords(const QString& failure, const QString& url) {
    const QUrl parsed(url.trimmed());
    QString address = parsed.host();
    if (address.contains(QLatin1Char(':'))) address = QLatin1Char('[') + address + QLatin1Char(']');
    if (!address.isEmpty() && parsed.port() > 0) address += QLatin1Char(':') + QString::number(parsed.port());
    if (address.isEmpty()) return failure;
    const QString cause = failure.trimmed().toLower();
    const auto say = [&address](const char* text) {
        return QCoreApplication::translate("RosterTree", text).arg(address);
    };
    // The cause first: a row shows its start.
    if (cause.startsWith(QLatin1String("connection refused")))
        //: %1: the camera's address (host:port).
        return say(QT_TRANSLATE_NOOP("RosterTree", "connection refused (%1): check the address and port"));
    if (cause.startsWith(QLatin1String("connection timed out")))
        return say(QT_TRANSLATE_NOOP("RosterTree", "no answer in time (%1): check that the camera is on and reachable"));
    if (cause.startsWith(QLatin1String("connected, but no answer came")))
        return say(QT_TRANSLATE_NOOP("RosterTree", "no answer after connecting (%1): check the port and the path"));
    if (cause.startsWith(QLatin1String("401")))
        return say(QT_TRANSLATE_NOOP("RosterTree",
                                     "user name or password refused (%1): check them in the camera's settings"));
    if (cause.startsWith(QLatin1String("404")))
        return say(QT_TRANSLATE_NOOP("RosterTree", "no stream at that path (%1): check the path in the address"));
    if (cause.startsWith(QLatin1String("connection closed")))
        return say(QT_TRANSLATE_NOOP("RosterTree", "connection closed by the camera (%1): check that it is on"));
    if (cause.contains(QLatin1String("unreachable")) || cause.contains(QLatin1String("no route to host")))
        return say(QT_TRANSLATE_NOOP("RosterTree", "camera unreachable (%1): check the network and the address"));
    return failure;
}

QString RosterTree::NotPlaying(const QString& name, const QString& failure) {
    //: A camera's row in the device list: %1 its name, %2 why it does not play.
    return QCoreApplication::translate("RosterTreeIpcamCategory", "%1 - not playing: %2").arg(name, failure);
}

void RosterTree::MarkFailing(QTreeWidgetItem* item, bool failing) {
    const QColor red(0xc0, 0, 0);
    item->setToolTip(0, failing ? item->text(0) : QString());
    if (failing) {
        item->setForeground(0, QBrush(red));
        QIcon icon = item->icon(0);
        icon.addPixmap(icon.pixmap(kItemHeight), QIcon::Disabled);
        item->setIcon(0, icon);
    } else if (item->data(0, Qt::ForegroundRole).isValid() && item->foreground(0).color() == red) {
        item->setData(0, Qt::ForegroundRole, QVariant());
    }
}
