// Scaling, colour conversion and zoom cropping of raw pictures.
//
// Threading: a transform has no lock; one thread uses it at a time. The
// picture Transform returns belongs to the transform and is overwritten by
// the next call.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include <cc_streams/frame_buffer.h>

class CVideoTransformBase {
public:
    struct ZOOM_RECT {  // percent of the input picture
        int32_t left;
        int32_t top;
        int32_t right;
        int32_t bottom;
    };
    struct CROP_RECT {  // pixels of the input picture
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
    };

    // What New may leave out for a caller that reads only part of the output.
    enum Flags : uint32_t {
        // Planar 4:2:0 in (YV12, I420, NV12) and out (YV12, I420), no zoom:
        // only the luma plane is scaled, by area averaging, and the chroma
        // planes hold neutral grey. Other formats ignore the flag.
        kLumaOnly = 1,
        // The picture keeps its shape: scaled to fit inside the output,
        // centred, the rest black. Planar 4:2:0 out (YV12, I420) only;
        // other formats ignore the flag.
        kKeepShape = 2,
    };

    virtual ~CVideoTransformBase() = default;
    // YV12 | I420 | BGR24 | RGB24.
    virtual uint32_t GetColorspaces() { return 27; }
    virtual CFrameBufferBase* Transform(CFrameBufferBase* in) = 0;

    // Empty on failure (logged). flags: a set of Flags.
    static boost::shared_ptr<CVideoTransformBase> New(uint32_t inCsp, int inWidth, int inHeight,
                                                      const ZOOM_RECT* zoom, uint32_t outCsp,
                                                      int outWidth, int outHeight, uint32_t flags = 0);
    // Output sizes 8 to 4096 in each direction.
    static bool CheckSize(int width, int height);
};

// Hands the input back: nothing would change.
class CVideoTransformDummy : public CVideoTransformBase {
public:
    CFrameBufferBase* Transform(CFrameBufferBase* in) override { return in; }
};
