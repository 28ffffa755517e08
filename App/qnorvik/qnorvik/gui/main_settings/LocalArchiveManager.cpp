#include "main_settings/LocalArchiveManager.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>

#include "main_settings/ArchiveSettings.h"
#include "main_settings/ArchiveValidator.h"
#include "main_settings/RemoveArchiveDialog.h"
#include "startup/Log.h"
#include "ui_LocalArchiveManager.h"

namespace {

const int kIdRole = Qt::UserRole + 1;
const int kBrushRole = Qt::UserRole + 2;
enum Column { kUse = 0, kName, kPath, kSize, kButton };

}  // namespace

std::pair<QString, int> GetAvailableSizeMessage(unsigned sizeLimitGb, const QString& path,
                                                const QString& madeAtFinish) {
    const bool pending = !madeAtFinish.isEmpty() && ArchiveValidator::IsPending(path) &&
                         QFileInfo(path).absoluteFilePath() == QFileInfo(madeAtFinish).absoluteFilePath();
    const int code = pending ? ArchiveValidator::validatePendingPath(path, static_cast<int>(sizeLimitGb))
                             : ArchiveValidator::validatePath(path, static_cast<int>(sizeLimitGb));
    if (pending && code == ArchiveValidator::kUsable)
        return {LocalArchiveManager::tr("%1 GB, folder made at Finish").arg(sizeLimitGb), code};
    switch (code) {
    case ArchiveValidator::kNotFolder: return {LocalArchiveManager::tr("Incorrect archive path"), code};
    case ArchiveValidator::kUnreadable: return {LocalArchiveManager::tr("Unreadable archive folder"), code};
    case ArchiveValidator::kUnwritable: return {LocalArchiveManager::tr("Unwritable archive folder"), code};
    default: return {LocalArchiveManager::tr("%1 GB").arg(sizeLimitGb), code};
    }
}

LocalArchiveManager::LocalArchiveManager(const ApplicationSettings& settings, QWidget* parent,
                                         const QString& madeAtFinish)
    : QDialog(parent),
      ui_(new Ui::LocalArchiveManager),
      settings_(settings),
      model_(new QStandardItemModel(this)),
      madeAtFinish_(madeAtFinish) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("Local archive manager"));
    ui_->tableView->setModel(model_);
    connect(ui_->tableView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &LocalArchiveManager::OnSelectionChanged);
    connect(ui_->tableView, &QTableView::doubleClicked, this, &LocalArchiveManager::OnDoubleClicked);
    connect(ui_->pbAdd, &QPushButton::clicked, this, &LocalArchiveManager::AddArchive);
    connect(ui_->pbDelete, &QPushButton::clicked, this, &LocalArchiveManager::RemoveArchive);
    InitArchiveView();
    connect(model_, &QStandardItemModel::itemChanged, this, &LocalArchiveManager::OnItemChanged);
}

LocalArchiveManager::~LocalArchiveManager() = default;

void LocalArchiveManager::InitArchiveView() {
    model_->clear();
    QTableView* view = ui_->tableView;
    view->verticalHeader()->hide();
    model_->setHorizontalHeaderLabels({QString(), tr("Name"), tr("Path"), tr("Size"), QString()});
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(kUse, QHeaderView::Fixed);
    header->resizeSection(kUse, 26);
    header->setSectionResizeMode(kName, QHeaderView::Interactive);
    header->resizeSection(kName, 140);
    header->setSectionResizeMode(kPath, QHeaderView::Stretch);
    header->setSectionResizeMode(kSize, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kButton, QHeaderView::Fixed);
    header->resizeSection(kButton, 30);
    int defaultRow = 0;
    for (const auto& entry : settings_.archives) {
        if (!entry.second.isLocal) continue;
        if (entry.second.IsDefaultArchive()) defaultRow = model_->rowCount();
        InsertArchiveItem(model_->rowCount(), entry.second);
    }
    UpdateDefaultArchiveItem(defaultRow);
}

void LocalArchiveManager::InsertArchiveItem(int row, const ApplicationSettings::Archive& archive) {
    const QBrush normal = ui_->tableView->palette().brush(QPalette::Current, QPalette::WindowText);
    auto* use = new QStandardItem;
    use->setCheckable(true);
    use->setCheckState(archive.useArchive ? Qt::Checked : Qt::Unchecked);
    use->setData(QVariant::fromValue(archive.id), kIdRole);
    auto* path = new QStandardItem(archive.path);
    auto* size = new QStandardItem;
    path->setData(normal, kBrushRole);
    size->setData(normal, kBrushRole);
    model_->insertRow(row, {use, new QStandardItem(archive.name), path, size, new QStandardItem});
    PaintSizeCheck(row, archive);

    auto* button = new QPushButton(QStringLiteral("..."), this);
    button->setMaximumWidth(30);
    const int id = archive.id.AsInt();
    connect(button, &QPushButton::clicked, this, [this, id] { OpenSettings(id); });
    ui_->tableView->setIndexWidget(model_->index(row, kButton), button);
    ui_->tableView->setRowHeight(row, 24);
}

void LocalArchiveManager::PaintSizeCheck(int row, const ApplicationSettings::Archive& archive) {
    const std::pair<QString, int> size = GetAvailableSizeMessage(archive.sizeLimit, archive.path, madeAtFinish_);
    const bool failed = size.second != ArchiveValidator::kUsable;
    QStandardItem* path = model_->item(row, kPath);
    QStandardItem* sizeItem = model_->item(row, kSize);
    path->setText(archive.path);
    sizeItem->setText(size.first);
    // Why the row is red, on hover over its path or size.
    QString why = failed ? ArchiveValidator::Problem(archive.path, static_cast<int>(archive.sizeLimit)) : QString();
    if (failed && why.isEmpty()) why = ArchiveValidator::Why(size.second, archive.path);
    for (QStandardItem* item : {path, sizeItem}) {
        item->setForeground(failed ? QBrush(Qt::red, Qt::SolidPattern) : item->data(kBrushRole).value<QBrush>());
        item->setToolTip(why);
    }
    path->setIcon(failed ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
}

int LocalArchiveManager::RowOf(const utils::EntityId& id) const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (IdOf(r) == id) return r;
    return -1;
}

utils::EntityId LocalArchiveManager::IdOf(int row) const {
    const QStandardItem* item = model_->item(row, kUse);
    return item ? item->data(kIdRole).value<utils::EntityId>() : utils::EntityId();
}

void LocalArchiveManager::UpdateArchiveItem(const ApplicationSettings::Archive& archive) {
    const int row = RowOf(archive.id);
    if (row < 0) return;
    model_->item(row, kUse)->setCheckState(archive.useArchive ? Qt::Checked : Qt::Unchecked);
    model_->item(row, kName)->setText(archive.name);
    PaintSizeCheck(row, archive);
}

void LocalArchiveManager::UpdateDefaultArchive(const utils::EntityId& id) {
    for (auto& entry : settings_.archives)
        if (entry.first != id) entry.second.isDefault = false;
    const int row = RowOf(id);
    if (row >= 0) UpdateDefaultArchiveItem(row);
}

void LocalArchiveManager::UpdateDefaultArchiveItem(int row) {
    for (int r = 0; r < model_->rowCount(); ++r) {
        for (int c = kName; c <= kSize; ++c) {
            QStandardItem* item = model_->item(r, c);
            QFont font = item->font();
            font.setWeight(r == row ? 75 : 50);
            item->setFont(font);
        }
        model_->item(r, kUse)->setEnabled(r != row);
    }
    OnSelectionChanged(model_->index(row, 0), QModelIndex());
}

void LocalArchiveManager::OnSelectionChanged(QModelIndex current, QModelIndex) {
    if (!current.isValid()) return;
    const auto it = settings_.archives.find(IdOf(current.row()));
    ui_->pbDelete->setEnabled(it == settings_.archives.end() || !it->second.IsDefaultArchive());
}

void LocalArchiveManager::OnItemChanged(QStandardItem* item) {
    if (item->column() != kUse) return;
    const auto it = settings_.archives.find(item->data(kIdRole).value<utils::EntityId>());
    if (it != settings_.archives.end()) it->second.useArchive = item->checkState() == Qt::Checked;
}

void LocalArchiveManager::OnDoubleClicked(QModelIndex idx) {
    if (idx.isValid()) OpenSettings(IdOf(idx.row()));
}

void LocalArchiveManager::OpenSettings(utils::EntityId id) {
    const auto it = settings_.archives.find(id);
    if (it == settings_.archives.end()) return;
    const std::pair<int, ApplicationSettings::Archive> result =
        ArchiveSettings::ExecArchiveSettings(settings_.archives, it->second, false, this);
    if (result.first != QDialog::Accepted) return;
    it->second = result.second;
    UpdateArchiveItem(it->second);
    if (it->second.IsDefaultArchive()) UpdateDefaultArchive(id);
}

void LocalArchiveManager::AddArchive() {
    utils::EntityId id = settings_.general.archiveIds.GenerateId();
    if (id == ApplicationSettings::kDefaultArchiveId) id = settings_.general.archiveIds.GenerateId();
    ApplicationSettings::Archive archive;
    archive.id = id;
    archive.useArchive = true;
    archive.sizeLimit = 10;
    archive.sizeToCleanup = ApplicationSettings::Archive::DefaultArchiveSettings().sizeToCleanup;
    archive.webcamBitRate = 2048;
    archive.webcamFrameRate = 30;
    archive.name = tr("Local archive %1").arg(model_->rowCount() + 1);
    const std::pair<int, ApplicationSettings::Archive> result =
        ArchiveSettings::ExecArchiveSettings(settings_.archives, archive, true, this);
    if (result.first != QDialog::Accepted) {
        settings_.general.archiveIds.EraseId(id);
        return;
    }
    settings_.archives[id] = result.second;
    settings_.archives[id].id = id;
    InsertArchiveItem(model_->rowCount(), settings_.archives[id]);
    if (result.second.IsDefaultArchive()) UpdateDefaultArchive(id);
}

void LocalArchiveManager::RemoveArchive() {
    const QModelIndex current = ui_->tableView->currentIndex();
    if (!current.isValid()) return;
    const utils::EntityId id = IdOf(current.row());
    const auto it = settings_.archives.find(id);
    if (!id.IsValid() || it == settings_.archives.end()) return;
    const ApplicationSettings::Archive archive = it->second;
    const bool used = RemoveArchiveDialog::IsUsed(archive, settings_);
    bool otherArchive = false;
    for (const auto& entry : settings_.archives) otherArchive |= entry.first != id && entry.second.isLocal;
    if (used && !otherArchive) {
        // The cameras would be left without an archive.
        QNORVIK_LOG(Warning) << "LocalArchiveManager::RemoveArchive: archive " << id.AsInt() << " `"
                             << archive.name.toStdString() << "' kept: no other archive for its cameras";
        QMessageBox::warning(this, QStringLiteral("Koravel Server"),
                             tr("The archive <b>%1</b> is used by cameras, and there is no other archive to move "
                                "them to.")
                                 .arg(archive.name.toHtmlEscaped()),
                             QMessageBox::Ok);
        return;
    }
    RemoveArchiveDialog dialog(archive, settings_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const utils::EntityId target = dialog.MirgateToArchiveId();
    if (used && !target.IsValid()) return;
    if (dialog.RemoveArchiveData() && !archive.path.isEmpty()) removedFolders_ << archive.path;
    // An edge-storage camera keeps its remote archive id.
    for (ApplicationSettings::IpCamera& c : settings_.ipCameras) {
        if (c.archiveId == id) c.archiveId = target;
        if (c.localArchiveId == id) c.localArchiveId = target;
    }
    for (ApplicationSettings::WebCamera& w : settings_.webCameras)
        if (w.archiveId == id) w.archiveId = target;
    settings_.archives.erase(it);
    settings_.general.archiveIds.EraseId(id);
    model_->removeRow(current.row());
}
