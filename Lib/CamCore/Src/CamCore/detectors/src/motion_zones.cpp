#include "detectors/motion_zones.h"

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <utils/legacy/thread.h>

#include "md_log.h"

namespace {

bool ClampPoint(ZONE_POINT& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    p.x = std::min(std::max(p.x, 0.0f), 100.0f);
    p.y = std::min(std::max(p.y, 0.0f), 100.0f);
    return true;
}

cv::Point ToPixel(const ZONE_POINT& p, uint16_t width, uint16_t height) {
    return cv::Point(static_cast<int>(p.x * static_cast<float>(width) / 100.0f),
                     static_cast<int>(p.y * static_cast<float>(height) / 100.0f));
}

}  // namespace

MOTION_ZONE_LIST::~MOTION_ZONE_LIST() {
    for (MOTION_ZONE_INFO* z : zones) delete z;
    zones.clear();
}

CMotionZoneManager::~CMotionZoneManager() { DeleteAll(); }

MOTION_ZONE_LIST* CMotionZoneManager::GetStreamList(const utils::StreamId& stream) {
    MOTION_ZONE_LIST*& list = zoneLists_[stream];
    if (!list) list = new MOTION_ZONE_LIST;
    return list;
}

bool CMotionZoneManager::AddExcludeZoneRect(const utils::StreamId& stream, ZONE_POINT topLeft,
                                            ZONE_POINT bottomRight) {
    if (!ClampPoint(topLeft) || !ClampPoint(bottomRight)) {
        MD_LOG(Error) << "CMotionZoneManager::AddExcludeZoneRect: refused a zone with a non-finite coordinate, "
                      << stream;
        return false;
    }
    CMutexLocker lock(&mutex);
    MOTION_ZONE_LIST* list = GetStreamList(stream);
    if (!list) {
        MD_LOG(Error) << "CMotionZoneManager::AddExcludeZoneRect: get stream failed";
        return false;
    }
    auto* zone = new MOTION_ZONE_INFO;
    zone->type = 0;
    zone->points = {topLeft, bottomRight};
    list->zones.push_back(zone);
    list->mask.reset();
    return true;
}

bool CMotionZoneManager::AddExcludeZonePoly(const utils::StreamId& stream, const ZONE_POINT* points, int count) {
    if (!points || count < 3) {
        MD_LOG(Error) << "CMotionZoneManager::AddExcludeZonePoly: a polygon needs at least 3 points, got "
                      << (points ? count : 0) << ", " << stream;
        return false;
    }
    std::vector<ZONE_POINT> copy(points, points + count);
    for (ZONE_POINT& p : copy) {
        if (!ClampPoint(p)) {
            MD_LOG(Error) << "CMotionZoneManager::AddExcludeZonePoly: refused a zone with a non-finite coordinate, "
                          << stream;
            return false;
        }
    }
    CMutexLocker lock(&mutex);
    MOTION_ZONE_LIST* list = GetStreamList(stream);
    if (!list) {
        MD_LOG(Error) << "CMotionZoneManager::AddExcludeZonePoly: get stream failed";
        return false;
    }
    auto* zone = new MOTION_ZONE_INFO;
    zone->type = 1;
    zone->points = std::move(copy);
    list->zones.push_back(zone);
    list->mask.reset();
    return true;
}

void CMotionZoneManager::GetExcludeZones(const utils::StreamId& stream, uint16_t width, uint16_t height,
                                         MotionMaskPtr& out) {
    CMutexLocker lock(&mutex);
    auto it = zoneLists_.find(stream);
    if (it == zoneLists_.end()) {
        out.reset();
        return;
    }
    MOTION_ZONE_LIST* list = it->second;
    if (!list->mask || list->maskWidth != width || list->maskHeight != height) {
        list->mask = CMotionZoneExcludeDraw::Draw(width, height, &list->zones);
        list->maskWidth = width;
        list->maskHeight = height;
    }
    out = list->mask;
}

MOTION_ZONE_LIST* CMotionZoneManager::GetExcludeZoneList(const utils::StreamId& stream) {
    auto it = zoneLists_.find(stream);
    return it == zoneLists_.end() ? nullptr : it->second;
}

void CMotionZoneManager::DeleteZoneList(const utils::StreamId& stream) {
    CMutexLocker lock(&mutex);
    auto it = zoneLists_.find(stream);
    if (it == zoneLists_.end()) return;
    delete it->second;
    zoneLists_.erase(it);
}

void CMotionZoneManager::DeleteAll() {
    CMutexLocker lock(&mutex);
    for (auto& e : zoneLists_) delete e.second;
    zoneLists_.clear();
}

MotionMaskPtr CMotionZoneExcludeDraw::Draw(uint16_t width, uint16_t height,
                                           const CStdListData<MOTION_ZONE_INFO*>* zones) {
    MD_LOG(Trace) << "CMotionZoneExcludeDraw::Draw: begin";
    if (width == 0 || height == 0) return MotionMaskPtr();
    MotionMaskPtr mask(new std::vector<uint8_t>(size_t(width) * height, 0));
    try {
        cv::Mat m(height, width, CV_8UC1, mask->data());
        cv::rectangle(m, cv::Point(0, 0), cv::Point(width, height), cv::Scalar(255), -1, 8);
        if (zones) {
            for (const MOTION_ZONE_INFO* z : *zones) {
                if (z->type == 0 && z->points.size() >= 2) {
                    cv::rectangle(m, ToPixel(z->points[0], width, height), ToPixel(z->points[1], width, height),
                                  cv::Scalar(0), -1, 8);
                } else if (z->type == 1 && z->points.size() >= 3) {
                    std::vector<cv::Point> pts;
                    pts.reserve(z->points.size());
                    for (const ZONE_POINT& p : z->points) pts.push_back(ToPixel(p, width, height));
                    cv::fillConvexPoly(m, pts.data(), static_cast<int>(pts.size()), cv::Scalar(0), 8, 0);
                } else {
                    MD_LOG(Warning) << "CMotionZoneExcludeDraw::Draw: unexpected zone";
                }
            }
        }
    } catch (const cv::Exception& e) {
        MD_LOG(Error) << "CMotionZoneExcludeDraw::Draw: drawing the zones failed, nothing is excluded: " << e.what();
        return MotionMaskPtr();
    }
    MD_LOG(Trace) << "CMotionZoneExcludeDraw::Draw: end";
    return mask;
}
