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

    // A square window in percent: left and top edge and its width. False,
    // with nothing changed, when it reaches past the picture's right edge or
    // starts beyond its bottom or right. *changed (when given) becomes 1 when
    // the window moved or changed size, else 0.
    bool SetZoom(int left, int top, int size, unsigned* changed) {
        if (left > 100 || top > 100 || left + size > 100)
            return false;
        const int right = left + size < 0 ? -(left + size) : left + size;
        const bool differs = left != m_zoomRect.left || top != m_zoomRect.top || right != m_zoomRect.right;
        if (differs)
            m_zoomRect = {left, top, right, 100};
        if (changed)
            *changed = differs ? 1 : 0;
        return true;
    }

    CVideoTransformBase::ZOOM_RECT m_zoomRect;
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
};
