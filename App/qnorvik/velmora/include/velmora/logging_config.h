// The logging configuration language: the "logs" profile dialect, the older
// "orvlog" dialect and the legacy "logging" record. Each call replaces the
// process's log sinks; the logging core serialises this against threads that
// log meanwhile. Parser errors are std::logic_error with a fixed text.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>
#include <orvlog/severity.h>

#include "velmora/settings.h"

namespace utils {

void OrvLogReconfigure(const Json::Value& profile, bool removeAll);
// Validates everything before it touches the logging core.
void OrvLogReconfigure2(const Json::Value& section, bool removeAll);
void OrvLogConfigToFile(const std::string& path, int64_t sizeKiB, bool toConsole, bool removeAll,
                        orvlog::Severity severity);
void OrvLogConfigToFileOrUrl(const std::string& target, int64_t sizeKiB, bool toConsole, bool removeAll,
                             orvlog::Severity severity);
// A severity expression ("info", "=debug", "debug-error", "=trace,fatal").
orvlog::Severity ParseSeverityExpression(const std::string& text);

}  // namespace utils

namespace velmora {

// The "logs" section of a configuration that has none of the three: lines of
// level info and above into camcore.log{3}~10M in the work directory.
Json::Value DefaultLogsSection();
// Throws CamCoreError for a malformed "profile"/"profiles" choice.
void ConfigureOrvLog(const Json::Value& section);
// The legacy "logging" record: the main file without the RTSP client's
// logger (rtspfeed), which goes to its own file when one is named.
void SetupLogWriter(const Settings::Logging& logging);
// From now on, every configuration of the log keeps a sink of its own that
// writes errors and worse of every logger to the standard error (the
// journal, under the service unit), besides what the configuration says.
void KeepErrorsOnStandardError();

}  // namespace velmora
