#include "roster/RosterTreeObjectCategory.h"

#include <QMessageBox>
#include <QTreeWidget>

#include "roster/RosterTree.h"
#include "startup/Resources.h"
#include "window/RosterWindow.h"

void RosterTreeObjectCategory::Setup() {
    SetupActions();
    SetupTree();
    SetupMore();
}

void RosterTreeObjectCategory::SetupTree() {
    QTreeWidgetItem* group = new QTreeWidgetItem(QStringList(GroupItemName()), groupType_);
    group->setSizeHint(0, QSize(0, RosterTree::kItemHeight));
    group->setIcon(0, QIcon(GetFileInResourceDirectory(QString::fromLatin1(GroupItemIconName()))));
    window_->GetTreeWidget()->addTopLevelItem(group);
}

QTreeWidgetItem* RosterTreeObjectCategory::GetTopLevelItem() const {
    return RosterTree::FindTopLevelItemByType(window_->GetTreeWidget(), groupType_);
}

QTreeWidgetItem* RosterTreeObjectCategory::GetCurrentItem() const { return window_->GetTreeWidget()->currentItem(); }

bool RosterTreeObjectCategory::AskUser(const QString& question) const {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Koravel Server"), question,
                    QMessageBox::Yes | QMessageBox::No, window_);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::NoButton);
    return box.exec() == QMessageBox::Yes;
}

void RosterTreeObjectCategory::OnUpdateTranslations() {
    if (QTreeWidgetItem* group = GetTopLevelItem()) group->setText(0, GroupItemName());
}
