#include "update/VersionText.h"

#include "velmora/config_loader.h"

ProgramVersion GetProgramVersion() {
    const std::vector<unsigned> p = ReadVersionParts(velmora::GetAppVersion(), 4);
    ProgramVersion v;
    v.major = p[0];
    v.minor = p[1];
    v.bugfix = p[2];
    v.build = p[3];
    return v;
}

std::string ProgramVersionText() {
    const ProgramVersion v = GetProgramVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.bugfix) + " Build " +
           std::to_string(v.build);
}
