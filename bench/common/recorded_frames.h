// What the server's archive recorded: its fragments' records read back from
// its database.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "local_arc/database_manager.h"

namespace bench {

struct Recorded {
    int64_t frames = 0, lost = 0, fragments = 0, streams = 0;
    std::map<int, int64_t> lostByCamera;  // camera N records stream N
};

// Frames in the archive's fragments against their time spans, and the gaps
// between one stream's consecutive fragments, at the stream's frame interval
// (ms; frameMs unless given).
inline Recorded CountRecorded(const std::string& archiveRoot, double frameMs,
                              const std::map<int, double>& intervals = {}) {
    Recorded r;
    std::vector<local_arc::DatabaseManager::Record> rows;
    {
        local_arc::DatabaseManager db(archiveRoot + "/archive.db");
        db.SelectAllRecords(&rows);
    }
    std::map<int, std::vector<local_arc::DatabaseManager::Record> > byStream;
    for (const auto& row : rows)
        if (row.streamId > 0 && row.endTime > 0) byStream[row.streamId].push_back(row);
    r.streams = int64_t(byStream.size());
    for (auto& s : byStream) {
        std::sort(s.second.begin(), s.second.end(),
                  [](const local_arc::DatabaseManager::Record& a, const local_arc::DatabaseManager::Record& b) {
                      return a.beginTime < b.beginTime;
                  });
        const auto given = intervals.find(s.first);
        const double interval = given != intervals.end() ? given->second : frameMs;
        // An interval seen by the viewers in the window is known to about
        // 1 %, and the recording began before the window: a shortfall within
        // that is not taken for lost frames.
        const double slack = given != intervals.end() ? 0.01 : 0;
        int64_t prevEnd = -1, lost = 0;
        for (const auto& f : s.second) {
            ++r.fragments;
            r.frames += f.frameCount;
            const double expected = double(f.endTime - f.beginTime) / interval;
            const int64_t span = std::llround(expected - slack * expected);
            // The end is the time of the last frame or the one after it.
            lost += std::max<int64_t>(0, span - f.frameCount);
            if (prevEnd >= 0)
                lost += std::max<int64_t>(0, std::llround(double(f.beginTime - prevEnd) / interval) - 1);
            prevEnd = f.endTime;
        }
        r.lost += lost;
        r.lostByCamera[s.first] = lost;
    }
    return r;
}

}  // namespace bench
