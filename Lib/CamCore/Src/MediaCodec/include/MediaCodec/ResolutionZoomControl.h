// The part of a picture to show (zoom rectangle, in percent) and the output
// size. Plain value, no locking.
#pragma once

#include <cstdint>

#include <mediacodec/video_transform.h>

class CResolutionZoomControl {
public:
    CResolutionZoomControl() : m_zoomRect{0, 0, 100, 100} {}

    // Stores the size when it differs; *changed (when given) becomes 1 then,
    // else 0.
    void SetResolution(uint32_t width, uint32_t height, unsigned* changed) {
        const bool differs = CheckResolutionChanging(width, height);
        if (differs) {
            m_dwWidth = width;
            m_dwHeight = height;
        }
        if (changed)
            *changed = differs ? 1 : 0;
    }
    bool CheckResolutionChanging(uint32_t width, uint32_t height) const {
        return width != m_dwWidth || height != m_dwHeight;
    }

    // A window in percent from its left and top edge and its width; the
    // right edge is |left + width|, the bottom always 100. False, with
    // nothing changed, when it starts beyond the picture's right or bottom
    // or reaches past its right edge. *changed (when given) becomes 1 when
    // the window moved or changed size, else 0.
    bool SetZoom(int left, int top, int size, unsigned* changed) {
        if (changed)
            *changed = 0;
        if (left > 100 || top > 100 || left + size > 100)
            return false;
        if (!CheckZoomChanging(left, top, size))
            return true;
        if (changed)
            *changed = 1;
        m_zoomRect = {left, top, Right(left, size), 100};
        return true;
    }
    bool CheckZoomChanging(int left, int top, int size) const {
        return left != m_zoomRect.left || top != m_zoomRect.top || Right(left, size) != m_zoomRect.right;
    }
    void ResetZoomRect() {
        if (m_zoomRect.left != 0 || m_zoomRect.top != 0 || m_zoomRect.right != 100)
            m_zoomRect = {0, 0, 100, 100};
    }
    bool IsZoomed() const {
        return m_zoomRect.left != 0 || m_zoomRect.top != 0 || m_zoomRect.right != 100 || m_zoomRect.bottom != 100;
    }

    CVideoTransformBase::ZOOM_RECT m_zoomRect;
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;

private:
    static int Right(int left, int size) { return left + size < 0 ? -(left + size) : left + size; }
};
