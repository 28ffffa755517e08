#include "wizard/WebcamListDeligate.h"

#include <QComboBox>

#include "startup/Resources.h"

namespace {

WebcamListDeligate::AudioInputList g_audioInputs;

// The item of the first device named so, or of a later one of that name
// whose index is the stored one; -1 when none is.
int Match(const QComboBox* box, int first, const QString& name, int index) {
    int found = -1;
    for (int i = first; i < box->count(); ++i) {
        if (box->itemText(i) != name) continue;
        if (found < 0 || box->itemData(i, Qt::UserRole).toInt() == index) found = i;
        if (box->itemData(i, Qt::UserRole).toInt() == index) break;
    }
    return found;
}

}  // namespace

WebcamListDeligate::WebcamListDeligate(ApplicationSettings* settings, QObject* parent)
    : QItemDelegate(parent), settings_(settings) {}

void WebcamListDeligate::SetAudioInputList(const AudioInputList& list) { g_audioInputs = list; }

std::vector<device_db::audio_input::DeviceInfo> WebcamListDeligate::AudioInputs() {
    return g_audioInputs ? g_audioInputs() : device_db::audio_input::GetDeviceInfoList();
}

void WebcamListDeligate::InitAudioInputDeviceComboBox(QComboBox* box, const QString& deviceName, int deviceIndex) {
    box->clear();
    box->addItem(tr("<None>"), -1);
    const QIcon icon(GetFileInResourceDirectory(QStringLiteral("microphone_group.png")));
    for (const device_db::audio_input::DeviceInfo& d : AudioInputs())
        box->addItem(icon, QString::fromStdString(d.name), d.index);
    const int match = Match(box, 1, deviceName, deviceIndex);
    if (match >= 0) {
        box->setCurrentIndex(match);
    } else if (!deviceName.isEmpty()) {
        // The stored device is not present now: kept, without an index.
        box->addItem(deviceName, -1);
        box->setCurrentIndex(box->count() - 1);
    } else {
        box->setCurrentIndex(0);
    }
}

void WebcamListDeligate::SetCurrentAudioInputDevice(QComboBox* box, const QString& deviceName, int deviceIndex) {
    const int match = Match(box, 1, deviceName, deviceIndex);
    box->setCurrentIndex(match >= 0 ? match : 0);
}

ApplicationSettings::WebCamera* WebcamListDeligate::Row(const QModelIndex& index) const {
    bool ok = false;
    const unsigned row = index.data(Qt::UserRole).toUInt(&ok);
    if (ok && settings_ && row < settings_->webCameras.size()) return &settings_->webCameras[row];
    return &fallback_;
}

ApplicationSettings::WebCamera WebcamListDeligate::FindWebcam(const QModelIndex& index) const { return *Row(index); }

QWidget* WebcamListDeligate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    QComboBox* box = new QComboBox(parent);
    const ApplicationSettings::WebCamera webcam = FindWebcam(index);
    InitAudioInputDeviceComboBox(box, webcam.audioInputName, webcam.audioInputIndex);
    return box;
}

void WebcamListDeligate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const ApplicationSettings::WebCamera webcam = FindWebcam(index);
    SetCurrentAudioInputDevice(static_cast<QComboBox*>(editor), webcam.audioInputName, webcam.audioInputIndex);
}

void WebcamListDeligate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QComboBox* box = static_cast<QComboBox*>(editor);
    const int i = box->currentIndex();
    ApplicationSettings::WebCamera* webcam = Row(index);
    if (i < 1) {
        webcam->audioInputName.clear();
        webcam->audioInputIndex = -1;
    } else {
        webcam->audioInputName = box->itemText(i);
        webcam->audioInputIndex = box->itemData(i, Qt::UserRole).toInt();
    }
    // setData rather than setItemData: QStandardItemModel drops an edit role
    // handed over in a role map.
    model->setData(index, box->itemText(i), Qt::EditRole);
}

void WebcamListDeligate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    editor->setGeometry(option.rect);
}
