// What the members of a JSON command's "args" must be, and the one check of
// them that every handler shares: a value of the wrong kind, out of its
// range, or missing where it is needed is named in the refusal, with what it
// takes, before anything is done. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace cc_jsoncmd {

struct ArgRule {
    enum Kind {
        kText,      // a string; maxLength and chars (its only characters) when given
        kBool,      // true or false
        kFlag,      // true or false, or a number read as one (0 false)
        kInt,       // a whole number in [min, max]
        kObject,    // an object
        kArray,     // a list
        kCameraId,  // a camera's id: a whole number, or one written as a text
        kChoice,    // one of the texts of choices ("a|b|c")
    };

    // A member of args ("port"), of an object in it ("list.url"), or of each
    // element of a list in it ("config[].camera").
    const char* path;
    Kind kind;
    bool required = false;
    long long min = 0;
    long long max = 0;
    const char* choices = nullptr;
    size_t maxLength = 0;
    const char* chars = nullptr;

    static ArgRule Text(const char* path, bool required = false, size_t maxLength = 0, const char* chars = nullptr);
    static ArgRule Bool(const char* path, bool required = false);
    static ArgRule Flag(const char* path);
    static ArgRule Int(const char* path, long long min, long long max, bool required = false);
    static ArgRule Object(const char* path, bool required = false);
    static ArgRule Array(const char* path, bool required = false);
    static ArgRule CameraId(const char* path, bool required = false);
    static ArgRule Choice(const char* path, const char* choices, bool required = false);
};

// What is wrong with args by the rules, in their order: "<cmd>: " and the
// member ("config[2].camera") with what it takes; empty when nothing is.
// Members the rules do not name are left alone; a null member counts as
// absent. Args that are not an object are refused unless absent and no rule
// requires a member.
std::string ArgsProblem(const std::string& cmd, const Json::Value& args, const std::vector<ArgRule>& rules);

}  // namespace cc_jsoncmd
