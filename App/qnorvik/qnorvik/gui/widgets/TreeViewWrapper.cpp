#include "widgets/TreeViewWrapper.h"

#include <QMouseEvent>

TreeViewWrapper::TreeViewWrapper(QWidget* parent) : QTreeView(parent) {}

void TreeViewWrapper::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->localPos().toPoint());
    if (index.isValid()) emit DoubleClickOnIndex(index);
    QTreeView::mouseDoubleClickEvent(event);
}

void TreeViewWrapper::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->localPos().toPoint());
    if (index.isValid() && event->button() == Qt::RightButton)
        emit OnContextMenu(event->screenPos().toPoint(), index);
    QTreeView::mouseReleaseEvent(event);
}
