#include "window/LocalAddressDialog.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "velmora/local_view.h"
#include "widgets/ShownName.h"

namespace {

struct Camera {
    int id;
    QString name;
};

std::vector<Camera> CamerasInUse(const ApplicationSettings& s) {
    std::vector<Camera> out;
    for (const ApplicationSettings::IpCamera& c : s.ipCameras)
        if (c.useCamera && c.id.IsValid()) out.push_back({c.id.AsInt(), c.name});
    for (const ApplicationSettings::WebCamera& c : s.webCameras)
        if (c.useCamera && c.id.IsValid()) out.push_back({c.id.AsInt(), c.name});
    return out;
}

}  // namespace

QStringList LocalAddressDialog::Addresses(const Json::Value& config, const ApplicationSettings& settings,
                                          bool shown) {
    const Json::Value& lv = config.isObject() ? config["localView"] : Json::Value::nullSingleton();
    if (!lv.isObject() || !lv["useLocalView"].isBool() || !lv["useLocalView"].asBool()) return {};
    const std::string address = lv["address"].isString() ? lv["address"].asString() : std::string();
    const int port = lv["streamerPort"].isIntegral() ? lv["streamerPort"].asInt() : 0;
    const auto named = [&lv](const char* key) { return lv[key].isString() && !lv[key].asString().empty(); };
    const QString base =
        QString::fromStdString(velmora::LocalViewBaseUrl(address, port, named("sslCertFile") && named("sslKeyFile")));
    const QString token = QString::fromStdString(lv["passwordHash"].isString() ? lv["passwordHash"].asString() : "");
    QStringList out;
    for (const Camera& c : CamerasInUse(settings)) {
        const QString query = QStringLiteral("camera=%1&authToken=%2").arg(c.id).arg(token);
        const QString name = shown ? ShownName(c.name) : c.name;
        out << tr("Live video of \"%1\" (FLV): %2").arg(name, base + QStringLiteral("/flv/live?") + query);
        out << tr("Preview of \"%1\" (JPEG): %2").arg(name, base + QStringLiteral("/preview/live?") + query);
    }
    return out;
}

LocalAddressDialog::LocalAddressDialog(const Json::Value& config, const ApplicationSettings& settings,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LocalAddressDialog"));
    setWindowTitle(tr("Local address"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    const QStringList addresses = Addresses(config, settings, true);
    const QStringList copied = Addresses(config, settings);
    QLabel* intro = new QLabel(this);
    intro->setObjectName(QStringLiteral("introLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (addresses.isEmpty()) {
        intro->setText(tr("Local view is off: players cannot reach this server's cameras over HTTP. The setup "
                          "wizard's \"Use without an account\" turns it on."));
    } else {
        intro->setText(tr("Players on this computer (ffplay, mpv, VLC) open these addresses while the server "
                          "runs. The token in them is the password of local view: keep it to yourself."));
        text_ = new QPlainTextEdit(addresses.join(QLatin1Char('\n')), this);
        text_->setObjectName(QStringLiteral("addressText"));
        text_->setAccessibleName(tr("Addresses"));
        text_->setReadOnly(true);
        text_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Each address whole on its line, up to most of the screen's width.
        int widest = 0;
        for (const QString& line : addresses) widest = std::max(widest, text_->fontMetrics().horizontalAdvance(line));
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int room = screen ? screen->availableGeometry().width() * 9 / 10 : 1000;
        text_->setMinimumSize(std::min(std::max(widest + 40, 480), room), 120);
        layout->addWidget(text_);
        QPushButton* copy = buttons->addButton(tr("Copy"), QDialogButtonBox::ActionRole);
        copy->setObjectName(QStringLiteral("copyButton"));
        connect(copy, &QPushButton::clicked, this, [copied] {
            if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(copied.join(QLatin1Char('\n')));
        });
    }
    layout->addWidget(buttons);
}
