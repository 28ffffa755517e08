// Exclusion zones of the software motion detectors: per stream, rectangles
// and convex polygons in percent of the picture, rasterised on request into
// a byte mask of the detector's picture size (255 detect, 0 excluded) that
// is cached until the zones or the size change.
//
// Threading: every operation but GetExcludeZoneList takes the manager's
// recursive mutex; a caller of GetExcludeZoneList holds `mutex` itself while
// it calls and reads the list. A mask handed out is never written again.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <utils/entity_id.h>
#include <utils/mutex.h>

struct ZONE_POINT {
    float x = 0;  // percent of the width
    float y = 0;  // percent of the height
};

struct MOTION_ZONE_INFO {
    int32_t type = 0;  // 0 rectangle (top-left, bottom-right), 1 convex polygon
    std::vector<ZONE_POINT> points;
};

template <class T>
class CStdListData : public std::list<T> {};

template <class K, class V>
class CStdMapData : public std::map<K, V> {
public:
    ~CStdMapData() { this->clear(); }
};

typedef boost::shared_ptr<std::vector<uint8_t>> MotionMaskPtr;

struct MOTION_ZONE_LIST {
    ~MOTION_ZONE_LIST();
    CStdListData<MOTION_ZONE_INFO*> zones;  // owned
    uint16_t maskWidth = 0;
    uint16_t maskHeight = 0;
    MotionMaskPtr mask;  // empty: not drawn yet or invalidated
};

class CMotionZoneManager {
public:
    CMotionZoneManager() = default;
    virtual ~CMotionZoneManager();
    CMotionZoneManager(const CMotionZoneManager&) = delete;
    CMotionZoneManager& operator=(const CMotionZoneManager&) = delete;

    // Coordinates must be finite; they are clamped to 0..100. False (logged)
    // when a value is not finite.
    bool AddExcludeZoneRect(const utils::StreamId& stream, ZONE_POINT topLeft, ZONE_POINT bottomRight);
    // A polygon needs at least 3 points; false (logged) otherwise.
    bool AddExcludeZonePoly(const utils::StreamId& stream, const ZONE_POINT* points, int count);
    // The stream's mask for that size, or empty when the stream has no zones.
    void GetExcludeZones(const utils::StreamId& stream, uint16_t width, uint16_t height, MotionMaskPtr& out);
    MOTION_ZONE_LIST* GetExcludeZoneList(const utils::StreamId& stream);
    void DeleteZoneList(const utils::StreamId& stream);
    void DeleteAll();

    utils::ThreadMutex mutex;

private:
    MOTION_ZONE_LIST* GetStreamList(const utils::StreamId& stream);
    CStdMapData<utils::StreamId, MOTION_ZONE_LIST*> zoneLists_;
};

class CMotionZoneExcludeDraw {
public:
    // A new mask of width x height; empty when the size is 0 or drawing
    // failed (logged).
    static MotionMaskPtr Draw(uint16_t width, uint16_t height, const CStdListData<MOTION_ZONE_INFO*>* zones);
};
