#include "velmora/logging_config.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <orvlog/appender.h>
#include <orvlog/fileappender.h>
#include <orvlog/logcore.h>
#include <orvlog/replace_sinks.h>
#include <orvlog/udpappender.h>

#include "utils/file.h"
#include "utils/string_utils.h"
#include "utils/url.h"
#include "velmora/error.h"
#include "velmora/log.h"
#include "velmora/paths.h"

namespace {

bool g_keepErrors = false;

// The sink KeepErrorsOnStandardError asks for: errors and worse, of every
// logger, on the standard error.
std::pair<orvlog::FilterRules, orvlog::LogSinkPtr> KeptErrorSink() {
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(orvlog::Error));
    // The lines that a camera or the cloud link is back, after the errors
    // that said they failed.
    for (const char* recovered : {"stream.recovered", "ccdll.recovered"})
        rules.insert(orvlog::FilterRule(recovered, orvlog::Severity(orvlog::Info | orvlog::Warning | orvlog::Error)));
    auto sink = boost::make_shared<orvlog::LogSink>();
    sink->AddAppender(boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::kStdErr));
    return {rules, sink};
}

// All sinks removed, and the kept one back when it is asked for.
void RemoveAllSinksButKept() {
    orvlog::LogCore::Get().RemoveAllSinks();
    if (!g_keepErrors) return;
    const auto kept = KeptErrorSink();
    orvlog::LogCore::Get().AddSink(kept.first, kept.second);
}

using orvlog::Severity;

[[noreturn]] void Fail(const std::string& text) { throw std::logic_error(text); }

class ParserHelper {
public:
    ParserHelper()
        : words_{{"trace", 1}, {"debug", 2}, {"info", 4}, {"warn", 8}, {"error", 16}, {"fatal", 32}} {}

    uint32_t Bit(const std::string& word) const {
        auto it = words_.find(word);
        if (it == words_.end()) Fail("severity undefined");
        return it->second;
    }

    Severity GetSeverityFromString(const std::string& text) const {
        if (text.empty()) Fail("empty severity expression");
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) {
                if (start < text.size()) parts.push_back(text.substr(start));
                break;
            }
            parts.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
        uint32_t result = 0;
        for (const std::string& part : parts) {
            std::vector<std::string> tokens;
            std::string word;
            auto flush = [&] {
                if (!word.empty()) tokens.push_back(word);
                word.clear();
            };
            for (char c : part) {
                if (c == ' ' || c == '\t') {
                    flush();
                } else if (c == '=' || c == '-') {
                    flush();
                    tokens.push_back(std::string(1, c));
                } else {
                    word += c;
                }
            }
            flush();
            if (tokens.size() == 1) {
                const uint32_t f = Bit(tokens[0]);
                result |= f | ((f - 1) ^ 31) | 32;
            } else if (tokens.size() == 2) {
                if (tokens[0] != "=") Fail("error in severity equal");
                result |= Bit(tokens[1]);
            } else if (tokens.size() == 3) {
                if (tokens[1] != "-") Fail("error in severity range");
                const uint32_t a = Bit(tokens[0]), b = Bit(tokens[2]);
                result |= a | b | ((a - 1) ^ (b - 1));
            } else {
                Fail("error in severity expression");
            }
        }
        if (result == 0) Fail("empty severity expression");
        return static_cast<Severity>(result & 63);
    }

    Severity GetSeverity(const Json::Value& v) const {
        if (v.isNull()) return static_cast<Severity>(60);
        if (!v.isString()) Fail("severity not string");
        return GetSeverityFromString(v.asString());
    }

    // "name(expr)rest" -> name, expression (may be empty).
    static void SplitTagSeverity(const std::string& text, std::string* name, std::string* expr) {
        const size_t open = text.find('(');
        if (open == std::string::npos) {
            *name = text;
            expr->clear();
            return;
        }
        *name = text.substr(0, open);
        const size_t close = text.find(')', open + 1);
        *expr = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }

    void ParseTag(Severity level, orvlog::FilterRules& rules, const Json::Value& tag) const {
        if (!tag.isString()) Fail("tag is not string");
        std::string name, expr;
        SplitTagSeverity(tag.asString(), &name, &expr);
        name = utils::TrimString(name);
        Severity mask = expr.empty() ? level : GetSeverityFromString(expr);
        bool exclude = false;
        if (!name.empty() && name[0] == '!') {
            exclude = true;
            name = utils::TrimString(name.substr(1));
        }
        if (name.empty()) Fail("error tag name");
        if (name == "*") name.clear();
        if (!name.empty()) named_.insert(name);
        if (exclude) mask = static_cast<Severity>(0);
        rules.insert(orvlog::FilterRule(name, mask));
    }

    void FillFilterRules(Severity level, orvlog::FilterRules& rules, const Json::Value& in) const {
        if (in.isNull()) {
            if (level != 0) rules.insert(orvlog::FilterRule(level));
            return;
        }
        if (in.isString()) {
            ParseTag(level, rules, in);
            return;
        }
        if (!in.isArray()) Fail("tags is not array");
        for (const Json::Value& t : in) ParseTag(level, rules, t);
    }

    void SplitAppenderTypeAndSeverity(const std::string& key, std::string* type, Severity* mask) const {
        std::string expr;
        SplitTagSeverity(key, type, &expr);
        *type = utils::TrimString(*type);
        *mask = expr.empty() ? orvlog::kAllSeverities : GetSeverityFromString(expr);
    }

    static long long ReadInteger(const std::string& text, size_t pos, size_t* end, bool* ok) {
        const char* begin = text.c_str() + pos;
        char* stop = nullptr;
        errno = 0;
        const long long v = std::strtoll(begin, &stop, 10);
        *ok = stop != begin && errno == 0;
        *end = pos + static_cast<size_t>(stop - begin);
        return v;
    }

    // True when the type is known; *out stays empty for types that make no appender.
    bool ParseAppender(const std::string& type, const Json::Value& value, orvlog::AppenderPtr* out) const {
        out->reset();
        if (type == "file") {
            if (!value.isString()) Fail("file appender value not string");
            std::string path = value.asString();
            long long sizeKiB = 0, backups = 0;
            const size_t tilde = path.rfind('~');
            const size_t closeBrace = tilde == std::string::npos ? path.rfind('}') : path.rfind('}', tilde);
            const size_t openBrace =
                closeBrace == std::string::npos ? std::string::npos : path.rfind('{', closeBrace);
            if (tilde != std::string::npos) {
                size_t end = 0;
                bool ok = false;
                sizeKiB = ReadInteger(path, tilde + 1, &end, &ok);
                if (!ok) Fail("file appender invalid size");
                while (end < path.size() && path[end] == ' ') ++end;
                if (end < path.size()) {
                    const char unit = path[end];
                    if (unit == 'K' || unit == 'k') {
                    } else if (unit == 'M' || unit == 'm') {
                        sizeKiB *= 1024;
                    } else if (unit == 'G' || unit == 'g') {
                        sizeKiB *= 1048576;
                    } else {
                        Fail("undefined file size unit");
                    }
                }
                path = path.substr(0, tilde);
            }
            if (openBrace != std::string::npos && closeBrace != std::string::npos && openBrace < path.size()) {
                if (closeBrace == openBrace + 1) {
                    backups = 0;
                } else {
                    size_t end = 0;
                    bool ok = false;
                    backups = ReadInteger(path, openBrace + 1, &end, &ok);
                    if (!ok) Fail("file appender invalid backup");
                }
                path = path.substr(0, openBrace);
            }
            if (path.empty()) Fail("file appender empty name");
            if (path[0] == ':') path = utils::NormalizePath(path);
            *out = boost::make_shared<orvlog::RollingFileAppender>(path, sizeKiB, static_cast<int>(backups), 1);
            return true;
        }
        if (type == "stream") {
            if (!value.isString()) Fail("stream appender value not string");
            const std::string s = utils::TrimString(value.asString());
            if (s == "stdout")
                *out = boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::OutStreamType(0));
            else if (s == "stderr")
                *out = boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::OutStreamType(1));
            else
                Fail("console appender invalid stream type");
            return true;
        }
        if (type == "udp") {
            if (!value.isString()) Fail("udp appender value not string");
            const std::string s = value.asString();
            const size_t colon = s.rfind(':');
            if (colon == std::string::npos) Fail("udp appender port delim not found");
            int port = 0;
            const std::string portText = s.substr(colon + 1);
            if (!utils::StringToInt(portText.data(), portText.data() + portText.size(), &port, true, nullptr))
                Fail("udp appender invalid cast port");
            if (port < 1 || port > 65535) Fail("udp appender port not in valid range");
            const std::string address = utils::TrimString(s.substr(0, colon));
            if (address.empty()) Fail("udp appender empty address");
            *out = boost::make_shared<orvlog::UdpAppender>(address, static_cast<unsigned short>(port));
            return true;
        }
        return type == "syslog" || type == "android";
    }

    // Once per load, each logger name the rules give that no logger of the
    // process carries: such a rule would take nothing, silently.
    void WarnUnknownLoggers() const {
        std::vector<std::string> unknown;
        for (const std::string& name : named_)
            if (!orvlog::IsKnownLoggerTag(name)) unknown.push_back(name);
        if (unknown.empty()) return;
        std::set<std::string> first;
        for (const std::string& known : orvlog::KnownLoggerNames()) first.insert(known.substr(0, known.find('.')));
        std::string names;
        for (const std::string& f : first) names += (names.empty() ? "" : ", ") + f;
        for (const std::string& name : unknown) {
            const std::string text = "logs: no logger is named `" + name +
                                     "', so the rules for it take no line; the loggers are " + names +
                                     " and the loggers under them";
            VELMI_LOG(Warning) << text;
            std::cerr << text << std::endl;
        }
    }

private:
    std::map<std::string, uint32_t> words_;
    mutable std::set<std::string> named_;
};

void AddUdpIfValid(orvlog::LogSink& sink, const std::string& url) {
    utils::Url u;
    if (url.empty() || !u.Parse(url, false) || u.Scheme() != "udp" || !utils::IsValidIp4Address(u.Host())) return;
    const unsigned port = u.Port(0u);
    if (port < 1 || port > 65535) return;
    sink.AddAppender(boost::make_shared<orvlog::UdpAppender>(u.Host(), static_cast<unsigned short>(port)));
}

void OrvLogConfigToVariant(bool fileOnly, const std::string& target, int64_t sizeKiB, bool toConsole,
                           bool removeAll, Severity severity) {
    if (removeAll) RemoveAllSinksButKept();
    auto sink = boost::make_shared<orvlog::LogSink>();
    if (sizeKiB >= 0 && !target.empty()) {
        utils::Url u;
        if (!fileOnly && u.Parse(target, false) && !u.Scheme().empty()) {
            AddUdpIfValid(*sink, target);
        } else {
            sink->AddAppender(boost::make_shared<orvlog::FileAppender>(target, sizeKiB, 1, orvlog::FileAppender::OpenMode(0)));
        }
    }
    if (toConsole) sink->AddAppender(boost::make_shared<orvlog::ConsoleAppender>(orvlog::ConsoleAppender::OutStreamType(1)));
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(severity));
    orvlog::LogCore::Get().AddSink(rules, sink);
}

}  // namespace

namespace utils {

orvlog::Severity ParseSeverityExpression(const std::string& text) { return ParserHelper().GetSeverityFromString(text); }

void OrvLogReconfigure(const Json::Value& profile, bool removeAll) {
    ParserHelper h;
    if (removeAll) RemoveAllSinksButKept();
    if (profile.isNull()) Fail("profile is null");
    if (!profile.isArray()) Fail("profile is not array");
    for (const Json::Value& rule : profile) {
        if (rule.isNull()) Fail("sink is null");
        if (!rule.isObject()) Fail("sink is not object");
        const Severity level = h.GetSeverity(rule["level"]);
        orvlog::FilterRules rules;
        h.FillFilterRules(level, rules, rule["in"]);
        auto sink = boost::make_shared<orvlog::LogSink>();
        const Json::Value& out = rule["out"];
        if (out.isNull()) Fail("appenders is null");
        if (!out.isArray()) Fail("appenders is not array");
        if (out.empty()) Fail("appenders array is empty");
        for (const Json::Value& a : out) {
            if (a.isNull()) Fail("one appender is null");
            if (!a.isObject()) Fail("one appender is not object");
            std::vector<std::string> keys = a.getMemberNames();
            if (keys.empty()) Fail("one appender is null");
            std::string type;
            Severity mask;
            h.SplitAppenderTypeAndSeverity(keys[0], &type, &mask);
            orvlog::AppenderPtr appender;
            if (!h.ParseAppender(type, a[keys[0]], &appender)) Fail("undefined appender type");
            if (appender) {
                appender->SetSeverity(mask);
                sink->AddAppender(appender);
            }
        }
        orvlog::LogCore::Get().AddSink(rules, sink);
    }
    h.WarnUnknownLoggers();
}

void OrvLogReconfigure2(const Json::Value& section, bool removeAll) {
    if (section.isNull()) return;
    ParserHelper h;
    Json::Value p = section["profile"];
    if (p.isString()) {
        const Json::Value& profiles = section["profiles"];
        if (!section.isMember("profiles")) Fail("'profiles' is undefined");
        if (!profiles.isObject()) Fail("'profiles' has invalid type");
        if (!profiles.isMember(p.asString())) Fail("'profiles." + p.asString() + "' is undefined");
        p = profiles[p.asString()];
    }
    if (p.isNull()) Fail("'profile' is undefined");
    if (!p.isObject()) Fail("'profile' has invalid type");
    const Json::Value& queue = p["queue"];
    if (!queue.isNull() && !queue.isUInt()) Fail("'profile.queue' has invalid type");
    const unsigned capacity = queue.isNull() ? 0 : queue.asUInt();
    const Json::Value& rulesValue = p["rules"];
    if (rulesValue.isNull()) return;
    if (!rulesValue.isArray()) Fail("'profile.rules' has invalid type");
    std::vector<std::pair<orvlog::FilterRules, orvlog::LogSinkPtr>> built;
    bool needWriter = false;
    for (Json::ArrayIndex m = 0; m < rulesValue.size(); ++m) {
        const Json::Value& rule = rulesValue[m];
        const std::string at = "'profile.rules[" + std::to_string(m);
        if (!rule.isObject()) Fail(at + "]' has invalid type");
        const Json::Value& out = rule["out"];
        if (out.isNull()) Fail(at + "].out' is null");
        if (!out.isArray()) Fail(at + "].out' has invalid type");
        if (out.empty()) Fail(at + "].out' is empty");
        auto sink = boost::make_shared<orvlog::LogSink>();
        for (Json::ArrayIndex k = 0; k < out.size(); ++k) {
            const Json::Value& a = out[k];
            const std::string atK = at + "].out[" + std::to_string(k);
            if (a.isNull()) Fail(atK + "]' is null");
            if (!a.isObject()) Fail(atK + "]' has invalid type");
            bool async = false;
            orvlog::AppenderPtr made;
            for (const std::string& key : a.getMemberNames()) {
                if (key == "async") {
                    if (!a[key].isBool()) Fail(atK + "].async' has invalid type");
                    async = a[key].asBool();
                    continue;
                }
                std::string type;
                Severity mask;
                h.SplitAppenderTypeAndSeverity(key, &type, &mask);
                orvlog::AppenderPtr appender;
                if (h.ParseAppender(type, a[key], &appender) && appender) {
                    appender->SetSeverity(mask);
                    made = appender;
                }
            }
            if (made) {
                made->SetAsync(async);
                sink->AddAppender(made);
            }
            needWriter = needWriter || async;
        }
        const Severity level = h.GetSeverity(rule["level"]);
        orvlog::FilterRules rules;
        h.FillFilterRules(level, rules, rule["in"]);
        built.emplace_back(rules, sink);
    }
    orvlog::LogCore& core = orvlog::LogCore::Get();
    // The old sinks stay until the new ones take their place in one step, so
    // what other threads log meanwhile (the desktop's window while its server
    // starts) is written, not lost; with the writer stopped, sinks write at
    // once.
    core.StopAsyncLogProc();
    if (removeAll) {
        if (g_keepErrors) built.push_back(KeptErrorSink());
        orvlog::ReplaceAllSinks(built);
    } else {
        for (auto& b : built)
            if (b.second->Count() > 0) core.AddSink(b.first, b.second);
    }
    if (needWriter && capacity > 0) core.StartAsyncLogProc(capacity);
    h.WarnUnknownLoggers();
}

void OrvLogConfigToFile(const std::string& path, int64_t sizeKiB, bool toConsole, bool removeAll,
                        orvlog::Severity severity) {
    OrvLogConfigToVariant(true, path, sizeKiB, toConsole, removeAll, severity);
}

void OrvLogConfigToFileOrUrl(const std::string& target, int64_t sizeKiB, bool toConsole, bool removeAll,
                             orvlog::Severity severity) {
    OrvLogConfigToVariant(false, target, sizeKiB, toConsole, removeAll, severity);
}

}  // namespace utils

namespace velmora {

void KeepErrorsOnStandardError() {
    if (g_keepErrors) return;
    g_keepErrors = true;
    const auto kept = KeptErrorSink();
    orvlog::LogCore::Get().AddSink(kept.first, kept.second);
}

Json::Value DefaultLogsSection() {
    Json::Value rule(Json::objectValue);
    rule["level"] = "info";
    rule["out"][0]["file"] = GetFileInWorkDirectory("camcore.log") + "{3}~10M";
    Json::Value logs(Json::objectValue);
    logs["profile"]["rules"][0] = rule;
    return logs;
}

void ConfigureOrvLog(const Json::Value& section) {
    const Json::Value& profile = section["profile"];
    if (profile.isArray()) {
        utils::OrvLogReconfigure(profile, true);
        return;
    }
    std::string name = "default";
    if (section.isMember("profile")) {
        if (!profile.isString()) throw CamCoreError("orvlog.profile is not string");
        name = profile.asString();
    }
    const Json::Value& profiles = section["profiles"];
    if (!profiles.isObject() || !profiles.isMember(name))
        throw CamCoreError("orvlog.profiles does not contain the member: " + name);
    if (!profiles[name].isArray()) throw CamCoreError("orvlog.profiles." + name + " is not array");
    utils::OrvLogReconfigure(profiles[name], true);
}

void SetupLogWriter(const Settings::Logging& logging) {
    orvlog::LogCore& core = orvlog::LogCore::Get();
    RemoveAllSinksButKept();
    const long long sizeKiB = std::max<long long>(static_cast<long long>(logging.sizeKb) / 2, 1);
    auto sink = boost::make_shared<orvlog::LogSink>();
    orvlog::FilterRules rules;
    rules.insert(orvlog::FilterRule(static_cast<orvlog::Severity>(62)));
    rules.insert(orvlog::FilterRule("rtspfeed", static_cast<orvlog::Severity>(0)));
    rules.insert(orvlog::FilterRule("netkern", static_cast<orvlog::Severity>(60)));
    if (!logging.path.empty()) sink->AddAppender(boost::make_shared<orvlog::RollingFileAppender>(logging.path, sizeKiB, 1, 1));
    AddUdpIfValid(*sink, logging.remoteUrl);
    core.AddSink(rules, sink);
    if (!logging.rtspPath.empty()) {
        auto rtsp = boost::make_shared<orvlog::LogSink>();
        rtsp->AddAppender(boost::make_shared<orvlog::RollingFileAppender>(logging.rtspPath, sizeKiB, 1, 1));
        orvlog::FilterRules r;
        r.insert(orvlog::FilterRule("rtspfeed", static_cast<orvlog::Severity>(62)));
        core.AddSink(r, rtsp);
    }
}

}  // namespace velmora
