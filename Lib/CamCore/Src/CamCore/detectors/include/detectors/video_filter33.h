// 3x3 convolution filters of raw pictures (mean blur, smoothing,
// sharpening), channel by channel over planar YUV 4:2:0 or packed 24-bit
// RGB/BGR. The first and last rows and columns of each plane are left as
// they are. Plain objects; one thread at a time.
#pragma once

#include <cstdint>

struct FILTER_MATRIX_33 {
    int32_t m[9];  // row by row
    int32_t divisor;
    int32_t offset;
};

class CBaseFilter33 {
public:
    void Init(const FILTER_MATRIX_33& matrix, int rowStride, int pixelStep, unsigned clamp, int minimum, int maximum);
    void FilterImage(unsigned width, unsigned height, const uint8_t* source, uint8_t* destination) const;

private:
    FILTER_MATRIX_33 matrix_{};
    int rowStride_ = 0;
    int pixelStep_ = 1;
    unsigned clamp_ = 1;
    int minimum_ = 0;
    int maximum_ = 255;
};

class CVideoFilterBase {
public:
    virtual ~CVideoFilterBase() = default;
    virtual unsigned GetColorspaces() = 0;
    virtual unsigned GetDefaultColorspace() = 0;
    virtual bool Create(unsigned width, unsigned height, unsigned colorspace) = 0;
    virtual void Destroy() = 0;
    virtual void Delete() = 0;
    virtual void Filter(const uint8_t* source, uint8_t* destination) = 0;
    virtual bool CheckInputColorspace(unsigned colorspace) { return (colorspace & GetColorspaces()) != 0; }
};

class CVideoFilter33 : public CVideoFilterBase {
public:
    explicit CVideoFilter33(const FILTER_MATRIX_33& matrix);
    unsigned GetColorspaces() override { return 27; }
    unsigned GetDefaultColorspace() override { return 1; }
    // False (logged) for an unsupported colour space or a divisor of 0.
    bool Create(unsigned width, unsigned height, unsigned colorspace) override;
    void Destroy() override {}
    void Delete() override { delete this; }
    void Filter(const uint8_t* source, uint8_t* destination) override;

private:
    FILTER_MATRIX_33 matrix_;
    unsigned colorspace_ = 0;
    unsigned width_ = 0, height_ = 0;
    unsigned chromaWidth_ = 0, chromaHeight_ = 0;
    unsigned chroma1_ = 0, chroma2_ = 0;
    CBaseFilter33 main_;
    CBaseFilter33 chroma_;
};

class CVideoFilterLoader {
public:
    virtual ~CVideoFilterLoader() = default;
    // Filter 0 mean, 1 smoothing, 2 sharpening; null (logged) otherwise.
    static CVideoFilterBase* LoadFilter(unsigned id);
};
