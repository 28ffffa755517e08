#include "qnorvik/ApplicationSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegExp>
#include <QUrl>

#include "device_db/scheduler.h"
#include "qnorvik/desktop_startup.h"
#include "utils/http_client.h"
#include "utils/url.h"
#include "velmora/config_loader.h"

const utils::EntityId ApplicationSettings::kDefaultArchiveId = utils::EntityId::FromInt(0);

ApplicationSettings::MotionDetector::MotionDetector() { device_db::scheduler::FillSchedule(1, &schedule); }

ApplicationSettings::Archive ApplicationSettings::Archive::DefaultArchiveSettings() {
    Archive a;
    a.id = kDefaultArchiveId;
    a.useArchive = true;
    a.path = GetFileInWorkDirectory(QStringLiteral("archive"));
    a.name = QCoreApplication::translate("MainSettingsDialog", "Local archive");
    a.isDefault = true;
    a.isLocal = true;
    a.sizeLimit = 5;
    a.sizeToCleanup = 1;
    a.useEventLog = false;
    a.maxEventLogSize = 10;
    return a;
}

bool ApplicationSettings::Archive::IsLocalArchive(const QString& path) {
    utils::Url url;
    if (!url.Parse(QDir::fromNativeSeparators(path).toStdString(), true)) return true;
    return url.Scheme().size() < 2;
}

bool ApplicationSettings::IpCamera::hasMotionDetector() const {
    const QString scheme = QUrl::fromEncoded(streamHigh.url.toUtf8(), QUrl::TolerantMode).scheme();
    if (scheme == QLatin1String("microdigital") || scheme == QLatin1String("smt")) return true;
    return motionDetector.mdType == "@embedded";
}

namespace {

template <class List>
bool NameTaken(const QString& name, const List& list, int index) {
    for (size_t i = 0; i < list.size(); ++i)
        if (static_cast<int>(i) != index && list[i].name == name) return true;
    return false;
}

template <class List>
QString NewName(const QString& base, const List& list) {
    if (!base.isEmpty() && !NameTaken(base, list, -1)) return base;
    QString prefix = base;
    quint64 number = 2;
    QRegExp numbered(QStringLiteral("^(.+) (\\d+)$"));
    if (numbered.exactMatch(base)) {
        bool ok = false;
        const uint n = numbered.cap(2).toUInt(&ok, 10);
        if (ok) {
            prefix = numbered.cap(1);
            number = quint64(n) + 1;
        }
    }
    for (;;) {
        const QString candidate = QStringLiteral("%1 %2").arg(prefix).arg(number);
        ++number;
        if (!NameTaken(candidate, list, -1)) return candidate;
    }
}

}  // namespace

bool VerifyName(const QString& name, const std::vector<ApplicationSettings::IpCamera>& list, int index) {
    return !name.isEmpty() && !NameTaken(name, list, index);
}

bool VerifyName(const QString& name, const std::vector<ApplicationSettings::Dvr>& list, int index) {
    return !name.isEmpty() && !NameTaken(name, list, index);
}

bool VerifyName(const QString& name, const std::vector<ApplicationSettings::WebCamera>&, int) {
    return !name.isEmpty();
}

QString GenerateNewDeviceName(const QString& base, const std::vector<ApplicationSettings::IpCamera>& list) {
    return NewName(base, list);
}

QString GenerateNewDeviceName(const QString& base, const std::vector<ApplicationSettings::Dvr>& list) {
    return NewName(base, list);
}

QSharedPointer<utils::HttpProxyInfo> GetHttpProxyInfoFromSettings(const ApplicationSettings::HttpProxy& proxy) {
    if (!proxy.useHttpProxy) return QSharedPointer<utils::HttpProxyInfo>();
    QSharedPointer<utils::HttpProxyInfo> info = QSharedPointer<utils::HttpProxyInfo>::create();
    info->host = proxy.host.toStdString();
    info->port = proxy.port;
    info->user = proxy.user.toStdString();
    info->password = proxy.password.toStdString();
    return info;
}

QString GetAdvancedSettingsBtnStyle() {
    return QStringLiteral(
               "QCheckBox::indicator:checked  {    image: url(%1/arrow-down.png);}"
               "QCheckBox::indicator:unchecked {    image: url(%1/arrow-right.png);}"
               "QCheckBox::indicator:checked:hover {    image: url(%1/arrow-down-hover.png);}"
               "QCheckBox::indicator:unchecked:hover {    image: url(%1/arrow-right-hover.png);}")
        .arg(GetResourceDirectory());
}

bool CheckService(const QString&, const QString&) { return false; }
bool CheckAutorunService(const QString&, const QString&) { return false; }
bool RegisterApplicationAsService(const QString&, const QString&) { return true; }
bool CheckStartApplicationWithOS(const ApplicationSettings& settings) { return settings.general.startWithWindows; }
bool SetRemoteSvcStartup(bool) { return false; }
bool CheckRemoteSvcStartup() { return false; }

std::string GetExtraPersonalizationData() { return velmora::GetExtraPersonalizationData("", "", ""); }
