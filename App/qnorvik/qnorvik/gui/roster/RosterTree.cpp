#include "roster/RosterTree.h"

#include <QCoreApplication>
#include <QTreeWidget>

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

QString RosterTree::DvrSettingsTitle() { return QCoreApplication::translate("RosterTreeDvrCategory", "DVR/NVR settings"); }
