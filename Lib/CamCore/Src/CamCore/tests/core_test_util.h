// Set-up shared by the facade tests.
#pragma once

#include <string>

#include <boost/make_shared.hpp>
#include <kvtest/kvtest.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"

namespace coretest {

// A fresh facade installed as the process's main app, with no module
// factories and no codec library left from an earlier test.
inline boost::shared_ptr<CMainApp> FreshMainApp() {
    CamCore::ClearModules();
    CamCore::SetCodecLibrary({});
    auto app = boost::make_shared<CMainApp>();
    CamCore::SetMainApp(app);
    return app;
}

// Archive 3 in the folder "archive" of dir, recording camera 1.
inline CamCore::ArchiveSettings CameraOneArchive(const kvtest::TempDir& dir) {
    CamCore::ArchiveSettings archive;
    archive.id = utils::EntityId(3);
    archive.path = dir.file("archive");
    archive.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(1), 1});
    return archive;
}

}  // namespace coretest
