// The analytics modules the desktop program offers pages for, taken from
// what the server core reports. GUI thread.
#pragma once

#include <utility>
#include <vector>

#include <QString>

#include "cc_vca/processor_factory.h"

using AvailableAnalytics = std::vector<std::pair<QString, cc_vca::ModuleInfo::LoadMode>>;

// The usable module list: one "faces" entry per face module the core
// reports, in its order; the other kinds are logged and left out. Empty
// when the core has no analytics at all.
AvailableAnalytics GetAvailableAnalytics(const cc_vca::AnalyticsCapabilities& caps);

class AnalyticsGeneral {
public:
    // True when the core reports a module with a page; asks the core anew
    // on every call.
    static bool HaveAnyAnalytics();
};
