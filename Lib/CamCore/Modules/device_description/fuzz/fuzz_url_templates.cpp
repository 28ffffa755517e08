// Any text as a URL turned into a template; filling it with the URL's own
// parts must give a URL again, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device_description/custom_updaters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    introspection::CreateCustomUrlTemplate(text, true);
    introspection::MakeVideoUrlTemplate(text, "u:p", "h");
    introspection::CameraDescription camera;
    camera.urls.video = text;
    camera.urls.video_medium = text;
    camera.ptz = text;
    camera.md = text;
    auto updater = introspection::MakeCustomIntrospector(camera, {});
    utils::StringPairList p;
    p.AddValue("host", "h");
    p.AddValue("port", "1");
    p.AddValue("username", "u");
    updater->Update(p);
    updater->AvailableParameters();
    introspection::DvrDescription dvr;
    dvr.urls.video = text;
    dvr.archive = text;
    auto recorder = introspection::MakeCustomDvrIntrospector(dvr, {});
    recorder->Update(p);
    recorder->UpdateChannel("1");
    recorder->UpdateArchive({{utils::EntityId(2), "x"}});
    return 0;
}
