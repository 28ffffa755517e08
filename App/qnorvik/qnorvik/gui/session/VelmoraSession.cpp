#include "session/VelmoraSession.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "utils/json_persistent_storage.h"
#include "velmora/active_config.h"
#include "velmora/application.h"
#include "velmora/paths.h"
#include "velmora/process_setup.h"

std::shared_ptr<VelmoraSession> VelmoraSession::Create() { return std::shared_ptr<VelmoraSession>(new VelmoraSession); }

VelmoraSession::VelmoraSession()
    : application_(new velmora::Application(velmora::GetConfigFile(), velmora::Settings(),
                                            std::shared_ptr<velmora::ActiveConfig>(),
                                            boost::shared_ptr<utils::JsonPersistentStorage>())) {
    application_->SetupInstallType("application");
}

VelmoraSession::~VelmoraSession() {
    application_.reset();
    // The core's threads have ended with it.
    velmora::GiveBackEndedThreadsHeapTops();
}

int VelmoraSession::Start() {
    try {
        application_->Prepare(std::string(), velmora::Settings(), boost::shared_ptr<utils::JsonPersistentStorage>())
            .Start(boost::function<bool()>());
        return kSucceeded;
    } catch (const std::exception& e) {
        // The runner has logged it too; the window shows it first.
        utils::UniqueLock<utils::ThreadMutex> lock(lock_);
        failure_ = e.what();
    } catch (...) {
        utils::UniqueLock<utils::ThreadMutex> lock(lock_);
        failure_ = "unknown error";
    }
    return kFailed;
}

std::string VelmoraSession::Failure() {
    utils::UniqueLock<utils::ThreadMutex> lock(lock_);
    return failure_;
}

int VelmoraSession::Stop() {
    {
        utils::UniqueLock<utils::ThreadMutex> lock(lock_);
        sessionStopped_ = true;
    }
    application_->Stop();
    return kSucceeded;
}

bool VelmoraSession::IsOnline() {
    utils::UniqueLock<utils::ThreadMutex> lock(lock_);
    // This session's own core: a preview may have made another facade the
    // process-wide one.
    return !sessionStopped_ && application_->MainApp().IsConnectedToKoravel();
}

std::vector<VelmoraSession::CameraFault> VelmoraSession::CameraFaults() {
    std::vector<CameraFault> faults;
    utils::UniqueLock<utils::ThreadMutex> lock(lock_);
    if (sessionStopped_) return faults;
    const auto* streams = dynamic_cast<const CamCore::StreamService*>(
        application_->MainApp().GetModule(CamCore::Place::kMediaStreams).get());
    if (!streams) return faults;
    for (const auto& f : streams->StreamFaults()) faults.push_back({f.first, f.second});
    return faults;
}

std::vector<VelmoraSession::ArchiveFailure> VelmoraSession::ArchiveFailures() {
    std::vector<ArchiveFailure> failures;
    utils::UniqueLock<utils::ThreadMutex> lock(lock_);
    if (sessionStopped_) return failures;
    const auto* status = dynamic_cast<const CamCore::ArchiveStatusService*>(
        application_->MainApp().GetModule(CamCore::Place::kArchiveMonitoring).get());
    if (!status) return failures;
    for (const Json::Value& archive : status->RecordStatus())
        if (archive["status"].asString() == "error")
            failures.push_back({archive["name"].asString(), archive["path"].asString(),
                                archive["description"].asString()});
    return failures;
}
