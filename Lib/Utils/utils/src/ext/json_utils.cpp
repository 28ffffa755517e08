#include "utils/json_utils.h"

#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "utils/json_stream_writer.h"
#include "utils/string_pair_list.h"
#include "utils/string_utils.h"
#include "utils/url.h"

namespace utils {

namespace {

// The compact form without the line end that FastWriter appends.
std::string JsuCompact(const Json::Value& v) {
    Json::FastWriter w;
    std::string s = w.write(v);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

}  // namespace

bool MergeJson(Json::Value& target, const Json::Value& source, std::uint32_t flags) {
    if (target.isArray() && source.isArray()) {
        bool changed = false;
        for (Json::Value::ArrayIndex i = 0; i < source.size(); ++i) {
            const Json::Value& e = source[i];
            if (flags & kMergeJsonUniqueAppend) {
                bool found = false;
                for (Json::Value::ArrayIndex j = 0; j < target.size() && !found; ++j) found = target[j] == e;
                if (found) continue;
            }
            target.append(e);
            changed = true;
        }
        return changed;
    }
    if (target.isObject() && source.isObject()) {
        bool changed = false;
        for (Json::Value::const_iterator it = source.begin(); it != source.end(); ++it) {
            Json::Value& member = target[it.name()];
            if (member.isObject() || member.isArray()) {
                changed = MergeJson(member, *it, flags) || changed;
            } else if (member != *it) {
                member = *it;
                changed = true;
            }
        }
        return changed;
    }
    if (target != source) {
        target = source;
        return true;
    }
    return false;
}

bool MergeJson(Json::Value& target, const Json::Value& source) { return MergeJson(target, source, 0); }

Json::Value GetMergedJson(const Json::Value& first, const Json::Value& second) {
    Json::Value result(Json::objectValue);
    MergeJson(result, first, 0);
    MergeJson(result, second, 0);
    return result;
}

std::string ConvertContentToJson(const std::string& body, const char* contentType) {
    if (body.empty()) return std::string();
    std::string type = contentType ? contentType : "";
    const std::string::size_type semi = type.find(';');
    if (semi != std::string::npos) type.erase(semi);
    type = ToLower(TrimString(type));
    if (type == "application/json") return body;
    std::string text;
    const Json::Value v = UrlEncodedToJson(body, &text);
    if (v.isNull() || v.empty()) return std::string();
    return text;
}

Json::Value UrlEncodedToJson(const std::string& body, std::string* text) {
    StringPairList pairs;
    if (!ParseQuery(body, &pairs)) throw std::runtime_error("failed to additional event argument: " + body);
    Json::Value result;
    for (std::size_t i = 0; i < pairs.Size(); ++i) {
        std::string key, value;
        pairs.Value(i, &key, &value);
        result[key] = value;
    }
    if (text && !result.isNull()) *text = TrimString(JsuCompact(result));
    return result;
}

JsonStreamWriter::JsonStreamWriter(std::size_t reserve) {
    if (reserve > 0) document_.reserve(reserve);
}

void JsonStreamWriter::AppendName(const std::string& name) {
    document_ += JsuCompact(Json::Value(name));
    document_ += ':';
}

bool JsonStreamWriter::Begin(const std::string& name, char open, char close) {
    if (RootWritten()) return false;
    if (InsideObject()) {
        if (name.empty()) return false;
        AppendName(name);
    } else if (!name.empty()) {
        return false;
    }
    document_ += open;
    closers_.push_back(close);
    return true;
}

bool JsonStreamWriter::BeginObject(const std::string& name) { return Begin(name, '{', '}'); }
bool JsonStreamWriter::BeginArray(const std::string& name) { return Begin(name, '[', ']'); }

bool JsonStreamWriter::Add(const std::string& name, const Json::Value& value) {
    if (!InsideObject() || name.empty()) return false;
    AppendName(name);
    document_ += JsuCompact(value);
    document_ += ',';
    return true;
}

bool JsonStreamWriter::Add(const Json::Value& value) {
    if (!InsideArray()) return false;
    document_ += JsuCompact(value);
    document_ += ',';
    return true;
}

bool JsonStreamWriter::End() {
    if (!document_.empty() && document_.back() == ',') document_.pop_back();
    if (closers_.empty()) return false;
    document_ += closers_.back();
    closers_.pop_back();
    if (!closers_.empty()) document_ += ',';
    return true;
}

bool JsonStreamWriter::EndAll() {
    if (!document_.empty() && document_.back() == ',') document_.pop_back();
    while (!closers_.empty()) {
        document_ += closers_.back();
        closers_.pop_back();
    }
    return true;
}

void JsonStreamWriter::SaveInsertPos() {
    saved_.insertPos = document_.size();
    saved_.closers = closers_;
}

void JsonStreamWriter::RestoreInsertPos() {
    if (saved_.insertPos != static_cast<std::size_t>(-1) && saved_.insertPos < document_.size()) {
        document_.resize(saved_.insertPos);
        closers_ = saved_.closers;
    }
    saved_ = SavedPos();
}

void JsonStreamWriter::GetResultAndReset(std::string* out) {
    *out = std::move(document_);
    document_.clear();
    closers_.clear();
    saved_ = SavedPos();
}

bool ExtractSettings(const Json::Value& object, const char* key, std::string& out) {
    if (!object.isObject() || !object.isMember(key)) return false;
    const Json::Value& value = object[key];
    out = value.isArray() || value.isObject() ? std::string() : value.asString();
    return true;
}

bool IsJsonText(const Json::Value& v, const std::string& text) {
    if (v.type() != Json::stringValue) return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!v.getString(&begin, &end)) return text.empty();  // a string value without storage is empty
    return static_cast<size_t>(end - begin) == text.size() && std::equal(begin, end, text.begin());
}

namespace {

bool FamjMatches(const Json::Value& v, int value) { return (v.isNull() ? 0 : v.isInt() ? v.asInt() : -1) == value; }

// A text member is compared in place: the lists searched hold hundreds of
// elements.
bool FamjMatches(const Json::Value& v, const std::string& value) {
    if (v.isArray() || v.isObject()) return false;
    if (v.isNull()) return value.empty();
    return v.isString() ? IsJsonText(v, value) : v.asString() == value;
}

}  // namespace

template <class T>
bool FindAndMergeJson(const std::string& key, T value, Json::Value& array, const Json::Value& patch) {
    if (!array.isArray()) return false;
    for (Json::Value& element : array) {
        if (!element.isObject()) continue;
        const Json::Value& member = static_cast<const Json::Value&>(element)[key];  // adds no member
        if (FamjMatches(member, value)) {
            MergeJson(element, patch);
            return true;
        }
    }
    return false;
}

template bool FindAndMergeJson<int>(const std::string&, int, Json::Value&, const Json::Value&);
template bool FindAndMergeJson<std::string>(const std::string&, std::string, Json::Value&, const Json::Value&);

}  // namespace utils
