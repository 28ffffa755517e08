#include "device_settings/OnvifEventSettings.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>

#include "startup/Resources.h"

// The dialog's form, built in code.
class Ui_OnvifEventSettings {
public:
    QLabel* lWarningIcon;
    QLabel* lWarning;
    QFrame* line;
    QLineEdit* leHumanName;
    QLineEdit* leTopic;
    QComboBox* cbType;
    QComboBox* cbDataName;
    QLineEdit* leDataType;
    QComboBox* cbDataValue;
    QLineEdit* leDataValue;
    QComboBox* cbRepeate;
    QDialogButtonBox* buttonBox;
    QLabel* labels[6];

    void setupUi(QDialog* dialog) {
        dialog->setObjectName(QStringLiteral("OnvifEventSettings"));
        auto* layout = new QVBoxLayout(dialog);
        auto* warningRow = new QHBoxLayout;
        lWarningIcon = new QLabel(dialog);
        lWarningIcon->setObjectName(QStringLiteral("lWarningIcon"));
        lWarning = new QLabel(dialog);
        lWarning->setObjectName(QStringLiteral("lWarning"));
        warningRow->addWidget(lWarningIcon);
        warningRow->addWidget(lWarning);
        warningRow->addStretch(1);
        layout->addLayout(warningRow);
        line = new QFrame(dialog);
        line->setObjectName(QStringLiteral("line"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);

        auto* form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto edit = [&](const char* name) {
            auto* e = new QLineEdit(dialog);
            e->setObjectName(QLatin1String(name));
            return e;
        };
        auto combo = [&](const char* name) {
            auto* c = new QComboBox(dialog);
            c->setObjectName(QLatin1String(name));
            return c;
        };
        leHumanName = edit("leHumanName");
        leTopic = edit("leTopic");
        leTopic->setReadOnly(true);
        cbType = combo("cbType");
        cbType->addItems({QStringLiteral("Alarm"), QStringLiteral("Motion"), QStringLiteral("Sound")});
        cbDataName = combo("cbDataName");
        cbDataName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        leDataType = edit("leDataType");
        leDataType->setReadOnly(true);
        cbDataValue = combo("cbDataValue");
        cbDataValue->setSizePolicy(QSizePolicy::Expanding, cbDataValue->sizePolicy().verticalPolicy());
        leDataValue = edit("leDataValue");
        cbRepeate = combo("cbRepeate");
        for (QLabel*& l : labels) l = new QLabel(dialog);
        form->addRow(labels[0], leHumanName);
        form->addRow(labels[1], leTopic);
        form->addRow(labels[2], cbType);
        auto* dataRow = new QHBoxLayout;
        dataRow->addWidget(cbDataName);
        dataRow->addWidget(leDataType, 1);
        form->addRow(labels[3], dataRow);
        auto* valueRow = new QHBoxLayout;
        valueRow->addWidget(cbDataValue, 1);
        valueRow->addWidget(leDataValue, 1);
        form->addRow(labels[4], valueRow);
        form->addRow(labels[5], cbRepeate);
        layout->addLayout(form);
        layout->addStretch(1);

        buttonBox = new QDialogButtonBox(Qt::Horizontal, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(buttonBox);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog) {
        // The catalogues file these texts under the form's class, as lupdate reads them.
        auto tr = [](const char* text) { return QApplication::translate("Ui_OnvifEventSettings", text); };
        dialog->setWindowTitle(QString());
        lWarningIcon->setText(tr("Icon"));
        lWarning->setText(tr("Text"));
        const char* texts[6] = {QT_TRANSLATE_NOOP("OnvifEventSettings", "Name:"),
                                QT_TRANSLATE_NOOP("OnvifEventSettings", "Topic:"),
                                QT_TRANSLATE_NOOP("OnvifEventSettings", "Type:"),
                                QT_TRANSLATE_NOOP("OnvifEventSettings", "Data:"),
                                QT_TRANSLATE_NOOP("OnvifEventSettings", "Value:"),
                                QT_TRANSLATE_NOOP("OnvifEventSettings", "Auto repeat:")};
        // The field labels belong to the dialog's own context.
        for (int i = 0; i < 6; ++i) labels[i]->setText(QApplication::translate("OnvifEventSettings", texts[i]));
    }
};

const OnvifKnownValues& OnvifEventSettings::WellKnownTypes() {
    static const OnvifKnownValues table =
        LoadOnvifKnownValues(GetDiskResourceDirectory() + QLatin1Char('/') + QLatin1String(kOnvifSchemaFileName));
    return table;
}

OnvifEventSettings::OnvifEventSettings(const Settings& settings, bool notSupported, QWidget* parent)
    : QDialog(parent), ui_(new Ui_OnvifEventSettings), settings_(settings) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(tr("ONVIF event settings"));
    connect(ui_->cbDataName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &OnvifEventSettings::OnDataNameChanged, Qt::DirectConnection);
    ui_->cbRepeate->addItem(QStringLiteral("Auto"), QStringLiteral("auto"));
    ui_->cbRepeate->addItem(QStringLiteral("On"), QStringLiteral("on"));
    ui_->cbRepeate->addItem(QStringLiteral("Off"), QStringLiteral("off"));

    ui_->leHumanName->setText(settings.name.isEmpty() ? settings.topic.split(QLatin1Char('/')).last() : settings.name);
    ui_->leTopic->setText(settings.topic);
    ui_->cbRepeate->setCurrentIndex(0);
    const int repeat = ui_->cbRepeate->findData(settings.repeat.toLower(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (repeat >= 0) ui_->cbRepeate->setCurrentIndex(repeat);
    QString type = settings.type;
    if (!type.isEmpty()) type[0] = type[0].toUpper();
    const int typeIdx = ui_->cbType->findText(type, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (typeIdx >= 0) ui_->cbType->setCurrentIndex(typeIdx);

    for (const auto& item : settings.availableData) ui_->cbDataName->addItem(item.first, item.second);
    const int dataIdx = ui_->cbDataName->findText(settings.dataName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (dataIdx >= 0) {
        ui_->cbDataName->setCurrentIndex(dataIdx);
        OnDataNameChanged(dataIdx);
        const int valueIdx = ui_->cbDataValue->findText(settings.dataValue, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (valueIdx >= 0) ui_->cbDataValue->setCurrentIndex(valueIdx);
        ui_->leDataValue->setText(settings.dataValue);
    }

    if (notSupported) {
        ui_->lWarning->setText(tr("This event is not supported by the device, device settings may have been changed."));
        ui_->lWarningIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    }
    ui_->lWarningIcon->setVisible(notSupported);
    ui_->lWarning->setVisible(notSupported);
    ui_->line->setVisible(notSupported);

    const QSize preferred = sizeHint();
    setFixedHeight(preferred.height());
    resize(std::max(preferred.width(), 450), preferred.height());
}

OnvifEventSettings::~OnvifEventSettings() = default;

void OnvifEventSettings::OnDataNameChanged(int) {
    const QString typeName = ui_->cbDataName->currentData().toString();
    ui_->leDataType->setText(typeName);
    ui_->cbDataValue->clear();
    ui_->leDataValue->clear();
    const OnvifKnownValues& known = WellKnownTypes();
    const auto it = known.find(typeName.toStdString());
    const bool listed = it != known.end();
    ui_->cbDataValue->setVisible(listed);
    ui_->leDataValue->setVisible(!listed);
    if (!listed) return;
    for (const std::string& value : it->second) ui_->cbDataValue->addItem(QString::fromStdString(value));
    if (ui_->cbDataValue->count() > 0) ui_->cbDataValue->setCurrentIndex(0);
}

OnvifEventSettings::Settings OnvifEventSettings::GetResult() const {
    Settings out;
    out.name = ui_->leHumanName->text();
    out.topic = ui_->leTopic->text();
    out.repeat = ui_->cbRepeate->currentData().toString();
    out.type = ui_->cbType->currentText().toLower();
    out.channelSource = settings_.channelSource;
    out.channelType = settings_.channelType;
    out.availableData = settings_.availableData;
    out.dataName = ui_->cbDataName->currentText();
    const bool listed = WellKnownTypes().count(ui_->cbDataName->currentData().toString().toStdString()) != 0;
    out.dataValue = listed ? ui_->cbDataValue->currentText() : ui_->leDataValue->text();
    return out;
}

void OnvifEventSettings::done(int result) {
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    const QString title = QStringLiteral("Koravel Server");
    if (ui_->leHumanName->text().isEmpty()) {
        QMessageBox::warning(this, title, tr("Please enter the name."), QMessageBox::Ok);
        return;
    }
    if (ui_->leTopic->text().isEmpty()) {
        QMessageBox::critical(this, title, tr("The topic is empty."), QMessageBox::Ok);
        return;
    }
    if (ui_->cbDataName->currentText().isEmpty()) {
        QMessageBox::critical(this, title, tr("Unknown data."), QMessageBox::Ok);
        return;
    }
    const bool listed = WellKnownTypes().count(ui_->cbDataName->currentData().toString().toStdString()) != 0;
    if ((listed && ui_->cbDataValue->currentText().isEmpty()) || (!listed && ui_->leDataValue->text().isEmpty())) {
        QMessageBox::warning(this, title, tr("The data value is empty, please enter the valid data value."),
                             QMessageBox::Ok);
        return;
    }
    QDialog::done(result);
}
