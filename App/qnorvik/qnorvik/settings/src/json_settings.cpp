#include "qnorvik/json_settings.h"

namespace utils {

namespace {

const Json::Value* Member(const Json::Value& object, const char* key) {
    if (!object.isObject()) return nullptr;
    return object.find(key, key + std::char_traits<char>::length(key));
}

}  // namespace

bool ExtractSettings(const Json::Value& object, const char* key, QString& out) {
    const Json::Value* v = Member(object, key);
    if (!v) return false;
    out = QString::fromStdString(v->asString());
    return true;
}

bool ExtractSettings(const Json::Value& object, const char* key, const char* key2, QString& out) {
    return ExtractSettings(object, key, out) || ExtractSettings(object, key2, out);
}

bool ExtractSettings(const Json::Value& object, const char* key, EntityId& out) {
    const Json::Value* v = Member(object, key);
    if (!v) return false;
    out = EntityId(*v);
    return true;
}

bool ExtractSettingsF(const Json::Value& object, const char* key, QString& out,
                      const std::function<QString(const QString&)>& convert) {
    QString text;
    if (!ExtractSettings(object, key, text)) return false;
    out = convert(text);
    return true;
}

template <>
bool GetJsonValue<bool>(const Json::Value& object, const char* key, const bool& fallback) {
    const Json::Value* v = Member(object, key);
    return v && !v->isNull() ? v->asBool() : fallback;
}
template <>
int GetJsonValue<int>(const Json::Value& object, const char* key, const int& fallback) {
    const Json::Value* v = Member(object, key);
    return v && !v->isNull() ? v->asInt() : fallback;
}
template <>
unsigned GetJsonValue<unsigned>(const Json::Value& object, const char* key, const unsigned& fallback) {
    const Json::Value* v = Member(object, key);
    return v && !v->isNull() ? v->asUInt() : fallback;
}
template <>
std::string GetJsonValue<std::string>(const Json::Value& object, const char* key, const std::string& fallback) {
    const Json::Value* v = Member(object, key);
    return v && !v->isNull() ? v->asString() : fallback;
}
template <>
QString GetJsonValue<QString>(const Json::Value& object, const char* key, const QString& fallback) {
    const Json::Value* v = Member(object, key);
    return v && !v->isNull() ? QString::fromStdString(v->asString()) : fallback;
}

namespace JsonConverters {

QString FromJson(const Json::Value& value) { return QString::fromStdString(value.asString()); }

Json::Value ToJson(const std::pair<EntityId, QString>& pair) {
    Json::Value v(Json::arrayValue);
    v.append(pair.first.AsInt());
    v.append(pair.second.toStdString());
    return v;
}

Json::Value ToJson(const std::map<EntityId, QString>& map) {
    Json::Value v(Json::arrayValue);
    for (const auto& pair : map) v.append(ToJson(pair));
    return v;
}

}  // namespace JsonConverters
}  // namespace utils
