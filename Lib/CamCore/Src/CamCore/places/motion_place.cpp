// The software motion detectors in their place: the manager of the event
// sources' "sw.start" / "sw.stop" commands, fed from the live streams and
// their raw readers. It lives with the facade; stopping the core stops every
// detector, and starting it again takes commands again. Settings and zones
// stay across.
#include <memory>

#include <event_storage/sw_md_manager.h>
#include <utils/legacy/thread.h>

#include "CamCore/module_places.h"
#include "live_streams.h"

namespace CamCore {
namespace {

class MotionPlace : public CoreModule, public MotionService {
public:
    explicit MotionPlace(const CoreContext& ctx) {
        std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx);
        std::shared_ptr<cc_stream::MediaReaderManager> readers(
            new cc_stream::MediaReaderManager(*streams, LiveTranscoderFor(ctx)),
            [streams](cc_stream::MediaReaderManager* m) { delete m; });
        cc_sw_eventsrc::MotionDetectorManager::Streams s;
        s.nearest = [streams](const utils::StreamId& id, const cc_stream::Size& size) {
            return streams->GetVideoStreamNearestResolution(id, size);
        };
        s.rawReader = [readers](const cc_stream::StreamKey& key) { return readers->GetVideoRawReader(key, false); };
        manager_.reset(new cc_sw_eventsrc::MotionDetectorManager(ctx.bus, s));
    }

    bool Start(const CoreContext&) override {
        manager_->Resume();
        return true;
    }
    void Stop(const CoreContext&) override { manager_->StopAndDeleteDetectors(); }

    MotionDetectorSettings GetSettings(const utils::StreamId& camera) const override {
        const cc_sw_eventsrc::SourceSettings s = manager_->GetSettings(camera);
        MotionDetectorSettings out;
        out.kind = s.type;
        out.sensitivity = int32_t(s.level);
        out.enabled = s.recordEnabled;
        return out;
    }
    void SetSettings(const utils::StreamId& camera, const MotionDetectorSettings& settings) override {
        cc_sw_eventsrc::SourceSettings s;
        s.type = settings.kind;
        s.level = uint32_t(std::min(std::max(settings.sensitivity, 0), 100));
        s.recordEnabled = settings.enabled;
        manager_->SetSettings(camera, s);
    }
    bool AddExcludeZoneRect(const utils::StreamId& camera, ZonePoint a, ZonePoint b) override {
        return manager_->GetMotionZoneManager()->AddExcludeZoneRect(camera, ZONE_POINT{a.x, a.y},
                                                                    ZONE_POINT{b.x, b.y});
    }
    bool AddExcludeZonePoly(const utils::StreamId& camera, const std::vector<ZonePoint>& points) override {
        std::vector<ZONE_POINT> p;
        for (const ZonePoint& z : points) p.push_back(ZONE_POINT{z.x, z.y});
        return manager_->GetMotionZoneManager()->AddExcludeZonePoly(camera, p.data(), int(p.size()));
    }
    void DeleteZoneList(const utils::StreamId& camera) override {
        manager_->GetMotionZoneManager()->DeleteZoneList(camera);
    }
    void DeleteAllZones() override { manager_->GetMotionZoneManager()->DeleteAll(); }
    bool HasSwDetector(const utils::StreamId& camera) const override { return manager_->HasSwDetector(camera); }
    bool GetMotionGrid(const utils::StreamId& camera, int quality, int64_t lastTime, MotionGrid* grid) const override {
        if (!grid) return false;
        unsigned columns = 0, rows = 0;
        if (!manager_->GetDetectionData(camera, StreamQuality(quality), lastTime, columns, rows, grid->bits))
            return false;
        grid->time = lastTime;
        grid->columns = columns;
        grid->rows = rows;
        return true;
    }
    std::vector<ExcludedRect> GetExcludedRects(const utils::StreamId& camera) const override {
        std::vector<ExcludedRect> out;
        CMotionZoneManager* zones = manager_->GetMotionZoneManager();
        CMutexLocker lock(&zones->mutex);
        if (MOTION_ZONE_LIST* list = zones->GetExcludeZoneList(camera)) {
            for (const MOTION_ZONE_INFO* z : list->zones) {
                if (z->type != 0 || z->points.size() < 2) continue;
                out.push_back({ZonePoint{z->points[0].x, z->points[0].y}, ZonePoint{z->points[1].x, z->points[1].y}});
            }
        }
        return out;
    }

private:
    std::unique_ptr<cc_sw_eventsrc::MotionDetectorManager> manager_;
};

const BuiltInModule kMotionDetectors(Place::kMotionDetectors, [](const CoreContext& ctx) -> std::shared_ptr<CoreModule> {
    if (!ctx.bus) return nullptr;
    return std::make_shared<MotionPlace>(ctx);
});

}  // namespace
}  // namespace CamCore
