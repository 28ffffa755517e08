// Short lower-case codec names of the HTTP API and the stream drivers, and
// the system's codec type ids they stand for. Exact, case-sensitive names.
// Constant tables; any thread.
#pragma once

#include <string>

// The video codec type id of a name ("h264" 8 ...); -1 for "none" and for
// any name it does not know.
int GetVideoCodecId(const std::string& name);

// The audio codec names, searched in table order: GetAudioCodecId(name)
// converts to the audio type id, -1 for "none" and for an unknown name
// (Known() tells the two apart).
struct GetAudioCodecId {
    static constexpr int count = 18;
    static const char* const codecNames[count];
    static const int codecs[count];

    explicit GetAudioCodecId(const std::string& name);
    operator int() const { return id; }
    bool Known() const { return index >= 0; }

    int id = -1;
    int index = -1;
};
