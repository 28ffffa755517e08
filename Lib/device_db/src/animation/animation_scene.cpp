#include "device_db/animation/animation_scene.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <json/reader.h>
#include <json/value.h>

#include <utils/file.h>
#include <utils/manual_reset_event.h>
#include <utils/random.h>
#include <utils/time.h>

namespace animation {

// ---- canvas ----

GraphicCanvas::GraphicCanvas(int32_t width, int32_t height)
    : width_(width), height_(height), buffer_(size_t(width) * size_t(height) * 3, 0), bgRow_(size_t(width) * 3, 0) {}

void GraphicCanvas::SetBgColor(uint8_t r, uint8_t g, uint8_t b) {
    bg_[0] = r;
    bg_[1] = g;
    bg_[2] = b;
    for (size_t i = 0; i < bgRow_.size(); i += 3) {
        bgRow_[i] = r;
        bgRow_[i + 1] = g;
        bgRow_[i + 2] = b;
    }
}

void GraphicCanvas::GetBgColor(uint8_t* r, uint8_t* g, uint8_t* b) const {
    *r = bg_[0];
    *g = bg_[1];
    *b = bg_[2];
}

void GraphicCanvas::Clear() {
    uint8_t* p = buffer_.data();
    const size_t pixels = size_t(width_) * size_t(height_);
    switch (noise_) {
    case ColorNoise:
        for (size_t i = 0; i < pixels * 3; ++i) p[i] = uint8_t(utils::Rand(0, 255));
        break;
    case BwNoise:
        for (size_t i = 0; i < pixels; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = uint8_t(utils::Rand(0, 255));
        break;
    default:
        if (bg_[0] == bg_[1] && bg_[1] == bg_[2]) {
            std::memset(p, bg_[0], buffer_.size());
        } else {
            const size_t row = bgRow_.size();
            for (int32_t y = 0; y < height_; ++y) std::memcpy(p + size_t(y) * row, bgRow_.data(), row);
        }
    }
}

void GraphicCanvas::FillRectangle(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
    // 64-bit sums: positions from a scene file may be near the int32 limits.
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    if (x > width_ || y > height_ || x1 < 0 || y1 < 0) return;
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(width_, x1);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(height_, y1);
    for (int64_t row = top; row < bottom; ++row) {
        uint8_t* p = buffer_.data() + (size_t(row) * size_t(width_) + size_t(left)) * 3;
        for (int64_t col = left; col < right; ++col, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

// ---- objects and actions ----

void RectangleGraphicObject::Draw(GraphicCanvas* canvas) {
    canvas->FillRectangle(int32_t(int64_t(x) - width / 2), int32_t(int64_t(y) - height / 2), width, height, r, g, b);
}

std::shared_ptr<RectangleGraphicObject> CreateRectangle(int32_t width, int32_t height) {
    return std::make_shared<RectangleGraphicObject>(width, height);
}

bool AbstractAction::UpdateScene(int64_t now_ms, GraphicCanvas* canvas, AbstractGraphicObject* object) {
    if (start_ == 0) start_ = now_ms;
    else elapsed_ = now_ms - start_;
    if (duration_ < 0 || elapsed_ < duration_) return UpdateSceneImpl(now_ms, canvas, object);
    Complete(canvas, object);
    return false;
}

bool StaticAction::UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) {
    object->Draw(canvas);
    return true;
}

void StaticAction::Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) { object->Draw(canvas); }

bool BlinkAction::UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) {
    Complete(canvas, object);
    return true;
}

void BlinkAction::Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) {
    if ((elapsed_ / period_) % 2 == 0) object->Draw(canvas);
}

bool MotionAction::UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) {
    if (elapsed_ == 0) {
        startX_ = object->x;
        startY_ = object->y;
    } else if (duration_ > 0) {
        const double t = double(elapsed_) / double(duration_);
        object->x = int32_t(startX_ + int64_t((int64_t(targetX_) - startX_) * t));
        object->y = int32_t(startY_ + int64_t((int64_t(targetY_) - startY_) * t));
    }
    object->Draw(canvas);
    return true;
}

void MotionAction::Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) {
    object->x = targetX_;
    object->y = targetY_;
    object->Draw(canvas);
}

bool SmoothlyColorAction::UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) {
    uint8_t* c[3] = {&object->r, &object->g, &object->b};
    if (elapsed_ == 0) {
        for (int i = 0; i < 3; ++i) start_[i] = *c[i];
    } else if (duration_ > 0) {
        const double t = double(elapsed_) / double(duration_);
        for (int i = 0; i < 3; ++i) *c[i] = uint8_t(start_[i] + int(int(target_[i] - start_[i]) * t));
    }
    object->Draw(canvas);
    return true;
}

void SmoothlyColorAction::Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) {
    object->r = target_[0];
    object->g = target_[1];
    object->b = target_[2];
    object->Draw(canvas);
}

std::shared_ptr<AbstractAction> CreateStaticAction(int64_t duration, bool hidden, uint32_t blink_period) {
    std::shared_ptr<AbstractAction> a;
    if (hidden) a = std::make_shared<HideAction>();
    else if (blink_period) a = std::make_shared<BlinkAction>(blink_period);
    else a = std::make_shared<StaticAction>();
    a->SetDuration(duration);
    return a;
}

std::shared_ptr<AbstractAction> CreateMotionAction(int64_t duration, int32_t x, int32_t y) {
    std::shared_ptr<AbstractAction> a;
    if (duration < 0) a = std::make_shared<StaticAction>();
    else a = std::make_shared<MotionAction>(x, y);
    a->SetDuration(duration);
    return a;
}

std::shared_ptr<AbstractAction> CreateColorAction(int64_t duration, uint8_t r, uint8_t g, uint8_t b) {
    std::shared_ptr<AbstractAction> a;
    if (duration < 0) a = std::make_shared<StaticAction>();
    else a = std::make_shared<SmoothlyColorAction>(r, g, b);
    a->SetDuration(duration);
    return a;
}

SceneObject::SceneObject(std::shared_ptr<AbstractGraphicObject> graphic, std::vector<std::shared_ptr<AbstractAction>> actions)
    : graphic_(std::move(graphic)), initial_(graphic_->GetState()), actions_(std::move(actions)) {
    Reset();
}

void SceneObject::Reset() {
    graphic_->SetState(initial_);
    for (auto& a : actions_) a->Reset();
    current_ = 0;
}

void SceneObject::Update(int64_t now_ms, GraphicCanvas* canvas) {
    if (actions_.empty()) return;
    if (actions_[current_]->UpdateScene(now_ms, canvas, graphic_.get())) return;
    if (++current_ >= actions_.size()) Reset();
}

// ---- scene file ----

namespace {

// "position" (2 integers), "size" (2 integers > 0, at most kMaxCanvasSide
// for the canvas) and "color" (3 integers 0..255); absent or null keeps def.
void ReadArray(const Json::Value& parent, const char* key, size_t count, int32_t min, int32_t max, int32_t* out) {
    const Json::Value& v = parent[key];
    if (v.isNull()) return;
    const std::string error = std::string("failed to parse `") + key + "' element";
    if (!v.isArray() || v.size() != count) throw std::runtime_error(error);
    int32_t values[3];
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        if (!v[i].isInt() || v[i].asInt() < min || v[i].asInt() > max) throw std::runtime_error(error);
        values[i] = v[i].asInt();
    }
    std::copy(values, values + count, out);
}

const int32_t kIntMin = INT32_MIN, kIntMax = INT32_MAX;

int64_t ReadDuration(const Json::Value& action) {
    static const struct {
        const char* key;
        int64_t scale;
    } keys[] = {{"duration", 1}, {"durationSec", 1000}, {"durationMin", 60000}, {"durationHour", 3600000}};
    for (const auto& k : keys) {
        const Json::Value& v = action[k.key];
        if (v.isNull()) continue;
        if (!v.isInt()) throw std::runtime_error("failed to parse `duration*' element");
        return int64_t(v.asInt()) * k.scale;
    }
    return 0;
}

std::shared_ptr<AbstractAction> ReadAction(const Json::Value& a) {
    if (!a.isObject()) throw std::runtime_error("unknown action `'");
    const Json::Value& kindValue = a["action"];
    const std::string kind = kindValue.isString() ? kindValue.asString() : "";
    const int64_t duration = ReadDuration(a);
    if (kind == "static") {
        const Json::Value& hidden = a["hidden"];
        if (!hidden.isNull() && !hidden.isBool()) throw std::runtime_error("failed to parse `hidden' element");
        const Json::Value& blink = a["blink"];
        uint32_t period = 0;
        if (!blink.isNull()) {
            if (!blink.isInt() || blink.asInt() < 0) throw std::runtime_error("failed to parse `blink' element");
            period = uint32_t(blink.asInt());
        }
        return CreateStaticAction(duration, hidden.isBool() && hidden.asBool(), period);
    }
    if (kind == "motion") {
        int32_t pos[2] = {0, 0};
        ReadArray(a, "position", 2, kIntMin, kIntMax, pos);
        return CreateMotionAction(duration, pos[0], pos[1]);
    }
    if (kind == "color") {
        int32_t c[3] = {0, 0, 0};
        ReadArray(a, "color", 3, 0, 255, c);
        return CreateColorAction(duration, uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]));
    }
    throw std::runtime_error("unknown action `" + kind + "'");
}

}  // namespace

struct AnimationScene::Private {
    std::shared_ptr<GraphicCanvas> canvas;
    std::vector<SceneObject> objects;
};

AnimationScene::AnimationScene() : d_(new Private) {}
AnimationScene::~AnimationScene() = default;

void AnimationScene::LoadFromFile(const std::string& path) {
    d_->canvas.reset();
    d_->objects.clear();
    std::string text;
    if (path.empty() || !utils::ReadFile(path, &text)) throw std::runtime_error("failed to read file");
    LoadFromText(text);
}

void AnimationScene::LoadFromText(const std::string& text) {
    d_->canvas.reset();
    d_->objects.clear();

    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        throw std::runtime_error("JSON parsing error: " + errors);
    if (!root.isObject()) throw std::runtime_error("JSON parsing error: the scene is not an object");

    int32_t color[3] = {0, 0, 0};
    ReadArray(root, "color", 3, 0, 255, color);
    NoiseType noise = NoNoise;
    const Json::Value& noiseValue = root["noise"];
    if (!noiseValue.isNull()) {
        std::string word = noiseValue.isString() ? noiseValue.asString() : "";
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (word == "bw") noise = BwNoise;
        else if (word == "color") noise = ColorNoise;
        else throw std::runtime_error("failed to parse `noise' element");
    }
    // The canvas is allocated from these: keep it within bounds.
    int32_t size[2] = {640, 480};
    ReadArray(root, "size", 2, 1, kMaxCanvasSide, size);

    auto canvas = std::make_shared<GraphicCanvas>(size[0], size[1]);
    canvas->SetBgColor(uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2]));
    canvas->SetNoiseType(noise);

    std::vector<SceneObject> objects;
    const Json::Value& list = root["objects"];
    if (!list.isNull() && !list.isArray()) throw std::runtime_error("failed to parse `objects' element");
    for (const Json::Value& entry : list) {
        if (!entry.isObject()) throw std::runtime_error("failed to parse `objects' element");
        const Json::Value& kindValue = entry["object"];
        if (!kindValue.isNull()) {
            const std::string kind = kindValue.isString() ? kindValue.asString() : kindValue.toStyledString();
            if (kind != "rectangle") throw std::runtime_error("unknown object `" + kind + "'");
        }
        int32_t pos[2] = {0, 0}, sz[2] = {50, 50}, c[3] = {255, 255, 255};
        ReadArray(entry, "position", 2, kIntMin, kIntMax, pos);
        ReadArray(entry, "size", 2, 1, kIntMax, sz);
        ReadArray(entry, "color", 3, 0, 255, c);
        std::vector<std::shared_ptr<AbstractAction>> actions;
        const Json::Value& actionList = entry["actions"];
        if (!actionList.isNull() && !actionList.isArray()) throw std::runtime_error("failed to parse `actions' element");
        for (const Json::Value& a : actionList) actions.push_back(ReadAction(a));
        auto rect = CreateRectangle(sz[0], sz[1]);
        rect->r = uint8_t(c[0]);
        rect->g = uint8_t(c[1]);
        rect->b = uint8_t(c[2]);
        rect->x = pos[0];
        rect->y = pos[1];
        objects.emplace_back(rect, std::move(actions));
    }
    d_->canvas = canvas;
    d_->objects = std::move(objects);
}

const GraphicCanvas* AnimationScene::DrawFrame(int64_t now_ms) {
    if (!d_->canvas) return nullptr;
    d_->canvas->Clear();
    for (SceneObject& o : d_->objects) o.Update(now_ms, d_->canvas.get());
    return d_->canvas.get();
}

void AnimationScene::Run(const FrameCallback& on_frame, const utils::ManualResetEvent& stop) {
    if (!d_->canvas) return;
    // A picture every 40 ms of the monotonic clock, whatever drawing and
    // handing on cost: a wait of 40 ms after each made 24.7 a second. A
    // thread held up (a busy machine) does not catch up in a burst, which
    // gave pictures drawn and stamped within the same millisecond: the next
    // comes at least half an interval after the last, as a camera that
    // cannot keep up leaves pictures out.
    const int64_t kFrameMs = 40;
    int64_t due = utils::GetMonotonicTimeInMs();
    for (;;) {
        const GraphicCanvas* canvas = DrawFrame(utils::GetLocalTimeInMs());
        on_frame(canvas->Buffer(), canvas->BufferSize(), utils::GetLocalTimeInMs());
        due += kFrameMs;
        const int64_t now = utils::GetMonotonicTimeInMs();
        if (due - now < kFrameMs / 2) due = now + kFrameMs / 2;
        if (stop.WaitFor(due - now) == 0) return;
    }
}

int32_t AnimationScene::Width() const { return d_->canvas ? d_->canvas->Width() : 0; }
int32_t AnimationScene::Height() const { return d_->canvas ? d_->canvas->Height() : 0; }

const std::string& DefaultSceneText() {
    // A grey room with a patrolling block, a blinking lamp and a door that
    // changes colour: enough movement for motion detection and previews.
    static const std::string text = R"JSON({
  "color": [40, 44, 52],
  "size": [640, 480],
  "objects": [
    {"position": [80, 400], "size": [120, 60], "color": [200, 60, 60],
     "actions": [{"action": "motion", "durationSec": 4, "position": [560, 400]},
                 {"action": "static", "duration": 500},
                 {"action": "motion", "durationSec": 4, "position": [80, 400]}]},
    {"position": [560, 80], "size": [40, 40], "color": [250, 220, 80],
     "actions": [{"action": "static", "durationSec": 6, "blink": 500}]},
    {"position": [320, 200], "size": [100, 180], "color": [60, 120, 200],
     "actions": [{"action": "color", "durationSec": 3, "color": [60, 200, 120]},
                 {"action": "color", "durationSec": 3, "color": [60, 120, 200]}]}
  ]
})JSON";
    return text;
}

}  // namespace animation
