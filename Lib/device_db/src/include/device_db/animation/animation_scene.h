// A small synthetic picture generator: coloured rectangles that move, blink,
// hide and change colour over a plain or noisy background, described by a
// JSON scene file, drawn into one RGB24 canvas.
//
// Threading: a scene is used by one thread at a time. Run reads the stop
// event from another thread through the event's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace utils {
class ManualResetEvent;
}

namespace animation {

enum NoiseType { NoNoise = 0, BwNoise = 1, ColorNoise = 2 };

// The largest canvas side a scene may ask for.
const int kMaxCanvasSide = 4096;

// RGB24, rows top to bottom, no padding.
class GraphicCanvas {
public:
    // width and height > 0 (and at most kMaxCanvasSide).
    GraphicCanvas(int32_t width, int32_t height);

    void SetBgColor(uint8_t r, uint8_t g, uint8_t b);
    void GetBgColor(uint8_t* r, uint8_t* g, uint8_t* b) const;
    void SetNoiseType(NoiseType type) { noise_ = type; }
    NoiseType GetNoiseType() const { return noise_; }

    // Background colour or noise over the whole picture.
    void Clear();
    // Clipped to the canvas; nothing outside it is touched.
    void FillRectangle(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b);

    const uint8_t* Buffer() const { return buffer_.data(); }
    uint8_t* Buffer() { return buffer_.data(); }
    size_t BufferSize() const { return buffer_.size(); }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> bgRow_;  // one row of background colour, copied by Clear
    uint8_t bg_[3] = {0, 0, 0};
    NoiseType noise_ = NoNoise;
};

class AbstractGraphicObject {
public:
    struct State {
        int32_t x, y;
        uint8_t r, g, b;
    };
    virtual ~AbstractGraphicObject() = default;
    virtual void Draw(GraphicCanvas* canvas) = 0;

    State GetState() const { return {x, y, r, g, b}; }
    void SetState(const State& s) {
        x = s.x;
        y = s.y;
        r = s.r;
        g = s.g;
        b = s.b;
    }

    int32_t x = 0, y = 0;
    uint8_t r = 0, g = 0, b = 0;
};

// Positioned by its centre.
class RectangleGraphicObject : public AbstractGraphicObject {
public:
    RectangleGraphicObject(int32_t w, int32_t h) : width(w), height(h) {}
    void Draw(GraphicCanvas* canvas) override;
    int32_t width, height;
};

std::shared_ptr<RectangleGraphicObject> CreateRectangle(int32_t width, int32_t height);

class AbstractAction {
public:
    virtual ~AbstractAction() = default;
    // False once the action has completed (after drawing its final state).
    bool UpdateScene(int64_t now_ms, GraphicCanvas* canvas, AbstractGraphicObject* object);
    void Reset() {
        start_ = 0;
        elapsed_ = 0;
    }
    void SetDuration(int64_t ms) { duration_ = ms; }
    int64_t Duration() const { return duration_; }
    int64_t Elapsed() const { return elapsed_; }

protected:
    virtual bool UpdateSceneImpl(int64_t now_ms, GraphicCanvas* canvas, AbstractGraphicObject* object) = 0;
    virtual void Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) = 0;

    int64_t duration_ = -1;  // negative: endless
    int64_t elapsed_ = 0;
    int64_t start_ = 0;      // 0: not started
};

class StaticAction : public AbstractAction {
protected:
    bool UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) override;
    void Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) override;
};

class HideAction : public AbstractAction {
protected:
    bool UpdateSceneImpl(int64_t, GraphicCanvas*, AbstractGraphicObject*) override { return true; }
    void Complete(GraphicCanvas*, AbstractGraphicObject*) override {}
};

class BlinkAction : public AbstractAction {
public:
    explicit BlinkAction(uint32_t period) : period_(period ? period : 1) {}

protected:
    bool UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) override;
    void Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) override;

private:
    uint32_t period_;
};

class MotionAction : public AbstractAction {
public:
    MotionAction(int32_t x, int32_t y) : targetX_(x), targetY_(y) {}

protected:
    bool UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) override;
    void Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) override;

private:
    int32_t targetX_, targetY_;
    int32_t startX_ = 0, startY_ = 0;
};

class SmoothlyColorAction : public AbstractAction {
public:
    SmoothlyColorAction(uint8_t r, uint8_t g, uint8_t b) : target_{r, g, b} {}

protected:
    bool UpdateSceneImpl(int64_t, GraphicCanvas* canvas, AbstractGraphicObject* object) override;
    void Complete(GraphicCanvas* canvas, AbstractGraphicObject* object) override;

private:
    uint8_t target_[3];
    uint8_t start_[3] = {0, 0, 0};
};

std::shared_ptr<AbstractAction> CreateStaticAction(int64_t duration, bool hidden, uint32_t blink_period);
std::shared_ptr<AbstractAction> CreateMotionAction(int64_t duration, int32_t x, int32_t y);
std::shared_ptr<AbstractAction> CreateColorAction(int64_t duration, uint8_t r, uint8_t g, uint8_t b);

// Plays an object's actions in order, for ever.
class SceneObject {
public:
    SceneObject(std::shared_ptr<AbstractGraphicObject> graphic, std::vector<std::shared_ptr<AbstractAction>> actions);
    // Back to the object's state at construction and the first action.
    void Reset();
    void Update(int64_t now_ms, GraphicCanvas* canvas);

private:
    std::shared_ptr<AbstractGraphicObject> graphic_;
    AbstractGraphicObject::State initial_;
    std::vector<std::shared_ptr<AbstractAction>> actions_;
    size_t current_ = 0;
};

class AnimationScene {
public:
    using FrameCallback = std::function<void(const uint8_t* data, size_t size, int64_t time_ms)>;

    AnimationScene();
    ~AnimationScene();
    AnimationScene(const AnimationScene&) = delete;
    AnimationScene& operator=(const AnimationScene&) = delete;

    // Replace the content; on any error throw std::runtime_error and leave
    // the scene empty.
    void LoadFromFile(const std::string& path);
    void LoadFromText(const std::string& json);
    // Draws a frame about every 40 ms plus drawing time and hands it to
    // on_frame (which copies what it keeps) until stop is set. Returns at
    // once when no scene is loaded; an exception of on_frame ends it.
    void Run(const FrameCallback& on_frame, const utils::ManualResetEvent& stop);
    // Draws one frame at now_ms and returns the canvas; null when empty.
    const GraphicCanvas* DrawFrame(int64_t now_ms);

    int32_t Width() const;
    int32_t Height() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The built-in scene of cameras whose URL names no scene file.
const std::string& DefaultSceneText();

}  // namespace animation
