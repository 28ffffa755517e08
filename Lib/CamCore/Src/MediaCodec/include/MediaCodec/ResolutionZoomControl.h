// The part of a picture to show (zoom rectangle, in percent) and the output
// size. Plain value, no locking.
#pragma once

#include <cstdint>

#include <mediacodec/video_transform.h>

class CResolutionZoomControl {
public:
    CResolutionZoomControl() : m_zoomRect{0, 0, 100, 100} {}

    // *changed (when given) becomes 1 when the size changed, else 0.
    void SetResolution(uint32_t width, uint32_t height, int* changed) {
        const bool differs = width != m_dwWidth || height != m_dwHeight;
        m_dwWidth = width;
        m_dwHeight = height;
        if (changed)
            *changed = differs ? 1 : 0;
    }

    CVideoTransformBase::ZOOM_RECT m_zoomRect;
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
};
