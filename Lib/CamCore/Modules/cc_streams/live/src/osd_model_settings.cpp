#include "cc_streams/osd_model_settings.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

#include <utils/logging.h>

namespace cc_osd {
namespace cfg {

#define OSD_LOG(sev) ORV_LOG(utils, ::orvlog::sev) << "<OsdModelSettings> ParseEncoderParams: "

namespace {

using ItemParser = std::function<std::shared_ptr<BaseItem>(int, const Json::Value&)>;

bool ParsePoint(const Json::Value& value, Point& point) {
    if (!value.isArray() || value.size() != 2) return false;
    point.x = std::min(value[0].asUInt(), 1000u);
    point.y = std::min(value[1].asUInt(), 1000u);
    return true;
}

// The member's text; "center" when absent.
std::string AlignText(const Json::Value& item, const char* key) {
    if (!item.isMember(key)) return "center";
    const Json::Value& v = item[key];
    return v.isNull() ? std::string() : v.asString();
}

int32_t Align(const std::string& text, const char* low, const char* high, const char* error) {
    if (text == low) return 0;
    if (text == high) return 2;
    if (text == "center") return 1;
    throw std::runtime_error(error + text);
}

std::shared_ptr<BaseItem> ParseTextItem(int id, const Json::Value& item) {
    auto t = std::make_shared<TextItem>();
    t->id = id;
    if (!ParsePoint(item["pos"], t->pos)) throw std::runtime_error("invalid position for text id: " + std::to_string(id));
    t->hAlign = Align(AlignText(item, "hAlign"), "left", "right", "undef halign: ");
    t->vAlign = Align(AlignText(item, "vAlign"), "top", "bottom", "undef valign: ");
    t->lines = item.get("lines", 0).asUInt();
    if (t->lines == 0) t->lines = 1;
    t->height = item.get("height", 0).asUInt();
    if (t->height == 0) throw std::runtime_error("invalid height(minimum 1) for text id: " + std::to_string(id));
    if (!ParseDateTime(item, t->type)) throw std::runtime_error("invalid datetime field");
    const Json::Value& text = item["text"];
    if (text.isNull()) {
    } else if (text.isString()) {
        t->lines = 1;
        t->text.push_back(text.asString());
    } else if (text.isArray()) {
        const size_t n = std::min<size_t>(text.size(), t->lines);
        for (Json::ArrayIndex i = 0; i < n; ++i) {
            if (!text[i].isString()) throw std::runtime_error("text field is not string array");
            t->text.push_back(text[i].asString());
        }
    } else {
        throw std::runtime_error("text field is not array and not string");
    }
    return t;
}

std::shared_ptr<BaseItem> ParseMaskItem(int id, const Json::Value& item) {
    auto m = std::make_shared<MaskItem>();
    m->id = id;
    const Json::Value& path = item["path"];
    if (path.isArray()) {
        for (const Json::Value& v : path) {
            Point p;
            if (!ParsePoint(v, p)) break;
            m->path.push_back(p);
        }
    }
    if (m->path.size() < 3) throw std::runtime_error("invalid osd points path for mask id: " + std::to_string(id));
    return m;
}

uint32_t Ranged(uint32_t value, uint32_t low, uint32_t high, uint32_t zeroValue, const char* name) {
    if (value >= low && value <= high) return value;
    OSD_LOG(Error) << "OSD.encoder." << name << " not in range: [" << low << ", " << high << "]";
    if (value == 0) return zeroValue;
    return value < low ? low : high;
}

}  // namespace

bool ParseDateTime(const Json::Value& item, TextType& type) {
    if (!item.isMember("datetime")) {
        type = kFixedText;
        return true;
    }
    const Json::Value& v = item["datetime"];
    if (!v.isString()) return false;
    if (v.asString() == "utc") {
        type = kUtcDateTime;
        return true;
    }
    if (v.asString() == "local") {
        type = kLocalDateTime;
        return true;
    }
    return false;
}

bool Parse(const Json::Value& root, OsdModelSettings& out) {
    const std::map<std::string, ItemParser> parsers{{"text", ParseTextItem}, {"mask", ParseMaskItem}};
    if (root.isNull() || !root.isObject()) throw std::runtime_error("invalid osd root node");
    if (root.isMember("encoder")) {
        const Json::Value& e = root["encoder"];
        if (!e.isObject()) throw std::runtime_error("not object OSD.encoder");
        out.frameRate = Ranged(e.get("frameRate", 15).asUInt(), 1, 100, 1, "frameRate");
        out.bitRateKbps = Ranged(e.get("BitRateKbps", 1500).asUInt(), 50, 10000, 50, "BitRateKbps");
        out.keyFrameInterval = Ranged(e.get("keyFrameInterval", 30).asUInt(), 1, 1000, 1, "keyFrameInterval");
    }
    const Json::Value& items = root["items"];
    if (!items.isArray()) throw std::runtime_error("invalid osd no array items");
    std::set<int> ids;
    for (const Json::Value& item : items) {
        const int id = item.get("id", -1).asInt();
        if (id < 0) throw std::runtime_error("invalid osd item index: " + std::to_string(id));
        const std::string type = item.get("type", "").asString();
        auto parser = parsers.find(type);
        if (parser == parsers.end()) throw std::runtime_error("undefined osd item type: " + type);
        if (!ids.insert(id).second)
            throw std::runtime_error("duplicate osd item index: " + std::to_string(id) + ", type: " + type);
        auto& list = out.items[type];
        list.push_back(parser->second(id, item));
    }
    return true;
}

}  // namespace cfg
}  // namespace cc_osd
