// The members of "camcored.config" that its readers know, section by
// section. The runner's loaders read every key through these tables (a
// loader that asks a section for a key its table lacks throws
// std::logic_error), so a table lists what its loader reads; members of the
// same objects that other readers of the file own (the channel commands, the
// scheduler, the desktop settings) are listed beside them. The tables are
// built once, on first use, and never change: any thread may read them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

namespace velmora {

struct ConfigSection;

struct ConfigKey {
    // A member (an object or array of them with its table of members).
    ConfigKey(const char* key, const ConfigSection* table = nullptr) : name(key), members(table) {}
    // An enumerated text.
    ConfigKey(const char* key, std::vector<const char*> set, char joiner = 0)
        : name(key), words(std::move(set)), separator(joiner) {}

    const char* name;
    // The table of the member's own members (of each element's, for an
    // array); null when its value is not looked into here.
    const ConfigSection* members = nullptr;
    // The words an enumerated text may hold, compared without regard to case
    // as the loaders read them; empty: any text.
    std::vector<const char*> words;
    // When not 0, the text is words joined by this character ("high+low").
    char separator = 0;
};

struct ConfigSection {
    // How the loader's error texts name the section.
    const char* name;
    // Members the table does not list belong to another reader (the desktop
    // program's sections): they are not reported.
    bool open = false;
    std::vector<ConfigKey> keys;

    // The key of that name; null when the table has none.
    const ConfigKey* Find(const char* key) const;
};

// The tables the loaders read their sections with; Root() reaches every
// table, those of members read elsewhere included.
namespace config_keys {
const ConfigSection& Root();
const ConfigSection& System();
const ConfigSection& GuiDesktop();
const ConfigSection& Plugins();
const ConfigSection& Logging();
const ConfigSection& Account();
const ConfigSection& LocalView();
const ConfigSection& Archive();
const ConfigSection& Network();
const ConfigSection& Debug();
const ConfigSection& PersonalizationProcessor();
const ConfigSection& Kdsp();
const ConfigSection& RemoteService();
const ConfigSection& LocalEvents();
const ConfigSection& ExternalModules();
const ConfigSection& CustomDevInfo();
const ConfigSection& HwAccel();
const ConfigSection& ExtendedStreamsCtrl();
const ConfigSection& CloudCommands();
const ConfigSection& Camera();
const ConfigSection& CameraStream();
const ConfigSection& CameraGuiDesktop();
const ConfigSection& Sniffers();
const ConfigSection& Dvr();
}  // namespace config_keys

// One line for each member of the document that no table lists
// ("cameras[2].recordTyp: unknown key") and for each enumerated text out of
// its set ("cameras[0].recordType: \"motoin\" is not one of ..."), members
// in name order. Values of the wrong type are the loaders' to refuse.
std::vector<std::string> CheckConfigKeys(const Json::Value& root);

}  // namespace velmora
