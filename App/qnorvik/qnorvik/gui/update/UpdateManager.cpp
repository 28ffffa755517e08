#include "update/UpdateManager.h"

#include <cstring>

#include <boost/shared_ptr.hpp>
#include <QSharedPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "koravel_rest/client.h"
#include "startup/Log.h"
#include "startup/Resources.h"
#include "update/VersionText.h"
#include "utils/error.h"
#include "utils/http_client.h"
#include "utils/mutex.h"
#include "window/RosterWindow.h"

struct UpdateManager::Private {
    QTimer timer;
    QThread thread;
    ApplicationSettings settings;
    utils::ThreadMutex mutex;
    // The query under way (guarded by mutex), cancelled by the destructor.
    boost::shared_ptr<koravel_rest::details::AsyncApiRequest> running;
    bool closing = false;
};

UpdateManager::UpdateManager(int periodMs, const ApplicationSettings& settings, QObject* parent)
    : QObject(parent), d_(new Private) {
    SetAplicationSettings(settings);
    d_->thread.setObjectName(QStringLiteral("UpdateManager"));
    connect(this, &UpdateManager::InitiateVersionChecking, this, &UpdateManager::CheckVersionImpl);
    connect(&d_->timer, &QTimer::timeout, this, &UpdateManager::InitiateVersionChecking);
    moveToThread(&d_->thread);
    d_->thread.start(QThread::InheritPriority);
    d_->timer.start(periodMs);
}

UpdateManager::~UpdateManager() {
    d_->timer.stop();
    {
        utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
        d_->closing = true;
        if (d_->running) d_->running->Cancel();
    }
    d_->thread.quit();
    d_->thread.wait();
    // Taken once more after the thread's end, so that the thread's last use
    // of the settings and the query is ordered before they go, in terms the
    // thread checker sees (the thread's end orders it only inside Qt).
    { utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex); }
}

void UpdateManager::SetAplicationSettings(const ApplicationSettings& settings) {
    utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
    d_->settings.general = settings.general;
    d_->settings.httpProxy = settings.httpProxy;
}

void UpdateManager::CheckVersion() { emit InitiateVersionChecking(); }

void UpdateManager::CheckVersionImpl() {
    QSharedPointer<utils::HttpProxyInfo> proxy;
    std::string apiUrl;
    {
        utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
        if (d_->closing) return;
        proxy = GetHttpProxyInfoFromSettings(d_->settings.httpProxy);
        apiUrl = d_->settings.general.koravelApiUrl.toStdString();
    }
    try {
        koravel_rest::version3::Client client(proxy.data(), apiUrl, utils::ModeAuto);
        QNORVIK_LOG(Info) << "Trying to check version...";
        const boost::shared_ptr<koravel_rest::details::AsyncApiRequest> request = client.VersionAsync("server");
        if (!request) throw koravel_rest::NetworkError();
        {
            utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
            d_->running = request;
            if (d_->closing) request->Cancel();
        }
        Json::Value reply;
        try {
            reply = request->GetResponse();
        } catch (...) {
            utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
            d_->running.reset();
            throw;
        }
        {
            utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
            d_->running.reset();
            if (d_->closing) return;
        }
        const std::string text = koravel_rest::version3::Client::ReadVersion(reply);
        // No release is named by more: a longer text is no version (and no
        // line for the log).
        if (text.size() > kMaxVersionText) throw koravel_rest::BadDataError();
        QNORVIK_LOG(Info) << "Latest version is `" << text << "' (current is `" << ProgramVersionText() << "')";
        const std::vector<unsigned> v = ReadVersionParts(text, 3);
        emit VersionReceived(v[0], v[1], v[2]);
    } catch (const koravel_rest::NetworkError& e) {
        Failed(e.what(), Unreachable(apiUrl));
    } catch (const koravel_rest::Error& e) {
        Failed(e.what(), NoUsableAnswer(apiUrl));
    } catch (const utils::Error& e) {
        Failed(std::string(e.what()) + ": " + std::strerror(e.Errno()), Unreachable(apiUrl));
    } catch (const std::exception& e) {
        Failed(e.what(), NoUsableAnswer(apiUrl));
    }
}

namespace {

QString ServerOf(const std::string& apiUrl) {
    const QString host = QUrl(QString::fromStdString(apiUrl)).host();
    return host.isEmpty() ? QString::fromStdString(apiUrl) : host;
}

}  // namespace

QString UpdateManager::Unreachable(const std::string& apiUrl) {
    //: Why the check for updates failed: %1 the update server's host name.
    return tr("the update server %1 could not be reached. Check the network connection and the proxy in Settings, "
              "then try again.")
        .arg(ServerOf(apiUrl));
}

QString UpdateManager::NoUsableAnswer(const std::string& apiUrl) {
    //: Why the check for updates failed: %1 the update server's host name.
    return tr("the update server %1 gave no usable answer. Try again later.").arg(ServerOf(apiUrl));
}

void UpdateManager::Failed(const std::string& why, const QString& shown) {
    QNORVIK_LOG(Error) << "Failed to check version: " << why;
    {
        utils::UniqueLock<utils::ThreadMutex> lock(d_->mutex);
        if (d_->closing) return;
    }
    emit VersionCheckFailed(shown);
}

void UpdateManager::GetUpdateInfo(unsigned major_, unsigned minor_, unsigned bugfix, UpdateInfo* info) {
    const QString received = QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(bugfix);
    if (major_ == 0 && minor_ == 0 && bugfix == 0) {
        info->status = kNoInformation;
        info->text = tr("<p align=\"center\">Information about updates is not available.</p>");
        info->icon = GetFileInResourceDirectory(QStringLiteral("update-error.png"));
        return;
    }
    const ProgramVersion own = GetProgramVersion();
    const bool newer = major_ != own.major ? major_ > own.major
                                           : minor_ != own.minor ? minor_ > own.minor : bugfix > own.bugfix;
    if (!newer) {
        info->status = kUpToDate;
        info->text = tr("<p align=\"center\">%1 is up to date.</p>").arg(QStringLiteral("Koravel Server"));
        info->icon = GetFileInResourceDirectory(QStringLiteral("update.png"));
        return;
    }
    RosterWindow* window = RosterWindow::GetInstance();
    const QString language = window ? window->GetApplicationSettings()->general.language : QStringLiteral("en");
    QUrl page((window ? window->WebFrontUrl() : QStringLiteral("https://koravel.net")) + QStringLiteral("/download"));
    page.setQuery(QStringLiteral("lang=") + QString::fromLatin1(QUrl::toPercentEncoding(language)), QUrl::StrictMode);
    const QString shortForm = page.host() + page.path();
    info->status = kNewVersion;
    info->text = tr("<p align=\"center\">A new version of %1 is available (%2).<br/>You can download it from <a "
                    "href=\"%3\">%4</a>.</p>")
                     .arg(QStringLiteral("Koravel Server"), received,
                          page.toString(QUrl::FullyEncoded).toHtmlEscaped(), shortForm.toHtmlEscaped());
    info->icon = GetFileInResourceDirectory(QStringLiteral("update-important.png"));
}
