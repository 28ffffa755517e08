// A tree view that reports double clicks and right-button releases on an
// item as signals (with the index; the release with the pointer's screen
// position), before its own handling. GUI thread only.
#pragma once

#include <QTreeView>

class TreeViewWrapper : public QTreeView {
    Q_OBJECT

public:
    explicit TreeViewWrapper(QWidget* parent);

signals:
    void DoubleClickOnIndex(const QModelIndex& index);
    void OnContextMenu(const QPoint& pos, const QModelIndex& index);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
