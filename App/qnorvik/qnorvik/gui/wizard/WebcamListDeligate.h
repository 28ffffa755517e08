// WebcamListDeligate: the item delegate of a list of the settings' webcams
// that edits a webcam's audio input device in a combo box. Each index of
// the edited view holds, in Qt::UserRole, the row's position in the
// settings' webcam list; a position outside the list edits a default
// webcam of the delegate's own, so the settings stay as they are. Writes
// straight into the settings object, which must outlive the delegate.
//
// The static functions fill and select such a combo box (the device
// settings dialog uses them too): item 0 "<None>" (data -1), then one item
// per audio input device of the computer (the device's index as data),
// and a last one for a stored device that is not present (data -1).
// GUI thread only.
#pragma once

#include <functional>
#include <vector>

#include <QItemDelegate>

#include "device_db/audio_input/audio_input.h"
#include "qnorvik/ApplicationSettings.h"

class QComboBox;

class WebcamListDeligate : public QItemDelegate {
    Q_OBJECT

public:
    WebcamListDeligate(ApplicationSettings* settings, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    ApplicationSettings::WebCamera FindWebcam(const QModelIndex& index) const;

    static void InitAudioInputDeviceComboBox(QComboBox* box, const QString& deviceName, int deviceIndex);
    static void SetCurrentAudioInputDevice(QComboBox* box, const QString& deviceName, int deviceIndex);

    // Where the audio input devices come from; empty: the device library's
    // list (tests give their own).
    typedef std::function<std::vector<device_db::audio_input::DeviceInfo>()> AudioInputList;
    static void SetAudioInputList(const AudioInputList& list);
    // The machine's audio input devices, from that list.
    static std::vector<device_db::audio_input::DeviceInfo> AudioInputs();

private:
    ApplicationSettings::WebCamera* Row(const QModelIndex& index) const;

    ApplicationSettings* settings_;
    mutable ApplicationSettings::WebCamera fallback_;
};
