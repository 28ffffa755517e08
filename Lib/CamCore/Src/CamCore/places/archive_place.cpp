// The archive manager in its place: lives with the facade, is given each
// configured archive at the facade's Create, starts the recording writers
// with the core, releases the archives at the facade's Destroy, and is the
// process-wide manager that searches and players use while it has archives.
// Each writable archive records through an archive record writer over the
// live streams and their readers.
#include <cc_archive/archive_manager.h>
#include <cc_archive/play_controller.h>

#include <cc_archive/record_search.h>

#include "CamCore/async_task_finalizer.h"
#include "CamCore/main_app.h"
#include "CamCore/module_places.h"

#ifdef KV_HAVE_RECORD_WRITER
#include <archive_recording/archive_record_writer.h>
#include <cc_streams/media_reader_manager.h>

#include "live_streams.h"
#endif

namespace CamCore {
namespace {

class ArchivePlace : public CoreModule, public ArchiveService {
public:
    explicit ArchivePlace(const CoreContext& ctx) : manager_(std::make_shared<cc_archive::ArchiveManager>(ctx.bus)) {
        cc_archive::SetMainArchiveManager(manager_);
        // Abandoned searches and playbacks stop on the facade's finalizer.
        if (AsyncTaskFinalizer* f = ctx.finalizer)
            cc_archive::SetTaskFinalizer([f](const boost::shared_ptr<AbstractAsyncTask>& task) { f->Add(task); },
                                         [f](std::chrono::milliseconds timeout) { return f->WaitIdle(timeout); });
#ifdef KV_HAVE_RECORD_WRITER
        // The writers read the live streams through these; both stay alive
        // until this place goes, after the manager's Destroy released them.
        streams_ = LiveStreamManagerFor(ctx);
        readers_ = std::make_shared<cc_stream::MediaReaderManager>(*streams_, LiveTranscoderFor(ctx));
        manager_->SetRecordWriterFactory(cc_archive::MakeRecordWriterFactory(*streams_, *readers_));
#endif
    }
    ~ArchivePlace() override {
        if (cc_archive::GetMainArchiveManager() == manager_) cc_archive::SetMainArchiveManager(nullptr);
        cc_archive::SetTaskFinalizer(nullptr);
    }

    int CreateArchive(const ArchiveSettings& archive) override {
        cc_archive::SetMainArchiveManager(manager_);
        return manager_->Create(archive) ? 1 : 0;
    }
    bool AddCamera(const utils::EntityId& archive, const ArchiveSettings::CameraSettings& camera,
                   bool recordNow) override {
        return manager_->AddCamera(archive, camera, recordNow);
    }
    bool RemoveCamera(const utils::EntityId& camera, bool* wasRecording) override {
        return manager_->RemoveCamera(camera, wasRecording);
    }
    bool Start(const CoreContext& ctx) override {
        std::vector<utils::StreamId> live;
        if (ctx.app) {
            auto streams = std::dynamic_pointer_cast<StreamService>(ctx.app->GetModule(Place::kMediaStreams));
            for (int i = 0, n = streams ? streams->GetStreamCount() : 0; i < n; ++i)
                live.push_back(streams->GetStreamIndex(i));
        }
        const CommonArchiveSettings common = ctx.settings ? ctx.settings->commonArchive : CommonArchiveSettings();
        cc_archive::SetDefaultUploadFps(static_cast<int32_t>(common.archivePlaybackFps));
        return manager_->Start(common, live);
    }
    void Stop(const CoreContext&) override { manager_->Stop(); }
    void Destroy(const CoreContext&) override {
        if (cc_archive::GetMainArchiveManager() == manager_) cc_archive::SetMainArchiveManager(nullptr);
        manager_->Destroy();
    }

private:
#ifdef KV_HAVE_RECORD_WRITER
    std::shared_ptr<cc_stream::MediaStreamManager> streams_;
    std::shared_ptr<cc_stream::MediaReaderManager> readers_;
#endif
    // Declared last: its writers go before the streams and readers they use.
    std::shared_ptr<cc_archive::ArchiveManager> manager_;
};

const BuiltInModule kArchiveManager(Place::kArchiveManager,
                                    [](const CoreContext& ctx) { return std::make_shared<ArchivePlace>(ctx); });

}  // namespace
}  // namespace CamCore
