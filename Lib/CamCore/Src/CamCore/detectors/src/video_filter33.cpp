#include "detectors/video_filter33.h"

#include <cstring>

#include "md_log.h"

void CBaseFilter33::Init(const FILTER_MATRIX_33& matrix, int rowStride, int pixelStep, unsigned clamp, int minimum,
                         int maximum) {
    matrix_ = matrix;
    rowStride_ = rowStride;
    pixelStep_ = pixelStep;
    clamp_ = clamp;
    minimum_ = minimum;
    maximum_ = maximum;
}

void CBaseFilter33::FilterImage(unsigned width, unsigned height, const uint8_t* src, uint8_t* dst) const {
    if (height < 3 || width < 2 || matrix_.divisor == 0) return;
    const int s = pixelStep_, r = rowStride_;
    const int32_t* m = matrix_.m;
    for (unsigned y = 1; y + 1 < height; ++y) {
        const uint8_t* row = src + size_t(y) * r;
        uint8_t* out = dst + size_t(y) * r;
        out[0] = row[0];
        for (unsigned x = 1; x + 1 < width; ++x) {
            const uint8_t* c = row + size_t(x) * s;
            const int32_t sum = m[0] * c[-s - r] + m[1] * c[-r] + m[2] * c[s - r] + m[3] * c[-s] + m[4] * c[0] +
                                m[5] * c[s] + m[6] * c[r - s] + m[7] * c[r] + m[8] * c[r + s];
            int32_t v = sum / matrix_.divisor + matrix_.offset;
            if (clamp_) v = v < minimum_ ? minimum_ : v > maximum_ ? maximum_ : v;
            out[size_t(x) * s] = uint8_t(v);
        }
        out[size_t(width - 1) * s] = row[size_t(width - 1) * s];
    }
}

CVideoFilter33::CVideoFilter33(const FILTER_MATRIX_33& matrix) : matrix_(matrix) {}

bool CVideoFilter33::Create(unsigned width, unsigned height, unsigned colorspace) {
    if (!CheckInputColorspace(colorspace)) {
        MD_LOG(Warning) << "CVideoFilter33::Create: unsupported input colorspace!";
        return false;
    }
    if (matrix_.divisor == 0) {
        MD_LOG(Error) << "CVideoFilter33::Create: a kernel with divisor 0 cannot be applied";
        return false;
    }
    if (colorspace != 1 && colorspace != 2 && colorspace != 8 && colorspace != 16) {
        MD_LOG(Error) << "CVideoFilter33::Create: colorspace error!";
        return false;
    }
    colorspace_ = colorspace;
    width_ = width;
    height_ = height;
    chromaWidth_ = width / 2;
    chromaHeight_ = height / 2;
    if (colorspace == 1 || colorspace == 2) {
        main_.Init(matrix_, int(width), 1, 1, 0, 255);
        chroma_.Init(matrix_, int(width / 2), 1, 1, 0, 255);
        chroma1_ = width * height;
        chroma2_ = width * height + (height / 2) * (width / 2);
    } else {
        main_.Init(matrix_, int(width * 3), 3, 1, 0, 255);
        chroma1_ = chroma2_ = 0;
    }
    return true;
}

void CVideoFilter33::Filter(const uint8_t* source, uint8_t* destination) {
    if (colorspace_ == 1 || colorspace_ == 2) {
        main_.FilterImage(width_, height_, source, destination);
        chroma_.FilterImage(chromaWidth_, chromaHeight_, source + chroma1_, destination + chroma1_);
        chroma_.FilterImage(chromaWidth_, chromaHeight_, source + chroma2_, destination + chroma2_);
    } else if (colorspace_ == 8 || colorspace_ == 16) {
        for (int c = 0; c < 3; ++c) main_.FilterImage(width_, height_, source + c, destination + c);
    } else {
        MD_LOG(Error) << "CVideoFilter33::Filter: colorspace error!";
    }
}

CVideoFilterBase* CVideoFilterLoader::LoadFilter(unsigned id) {
    static const FILTER_MATRIX_33 kKernels[3] = {
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0},
        {{0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0},
        {{0, -1, 0, -1, 9, -1, 0, -1, 0}, 5, 0},
    };
    if (id > 2) {
        MD_LOG(Error) << "CVideoFilterLoader::LoadFilter: unexpected filter id!";
        return nullptr;
    }
    return new CVideoFilter33(kKernels[id]);
}
