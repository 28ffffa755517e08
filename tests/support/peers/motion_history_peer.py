#!/usr/bin/env python3
"""Motion-history change masks with OpenCV, for comparison with the server's
motion-history detector.

Usage: motion_history_peer.py WIDTH HEIGHT LUMA_FILE TIMES_FILE MASK_FILE

LUMA_FILE holds the 8-bit luma planes one after another; TIMES_FILE one
frame time in milliseconds per line. For each picture: 3x3 Gaussian blur,
absolute difference with the previous blurred picture, threshold above 15,
shadow removal per 8x8 block (a block with more than 21 changed pixels whose
mean brightness moved by at most 50 and whose pixels changed in proportion
is cleared), then OpenCV contrib's updateMotionHistory over 500 ms. MASK_FILE
gets one byte per pixel per picture: 1 where the history is above 0.
"""
import sys

import cv2
import numpy as np


def remove_shades(sil, cur, prev):
    h, w = sil.shape
    gh, gw = h // 8, w // 8
    counts = sil[: gh * 8, : gw * 8].reshape(gh, 8, gw, 8).sum(axis=(1, 3))
    for r, c in zip(*np.nonzero(counts > 21)):
        y, x = r * 8, c * 8
        bc = cur[y : y + 8, x : x + 8].astype(np.int64)
        bp = prev[y : y + 8, x : x + 8].astype(np.int64)
        mc, mp = int(bc.sum()) // 64, int(bp.sum()) // 64
        if abs(mc - mp) > 50:
            continue
        if int(np.abs(bc * mp - bp * mc).sum()) > 223999:
            continue
        sil[y : y + 8, x : x + 8] = 0


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    luma = np.fromfile(sys.argv[3], dtype=np.uint8)
    times = [int(t) for t in open(sys.argv[4]).read().split()]
    frames = luma.reshape(-1, h, w)
    mhi = np.zeros((h, w), np.float32)
    prev = None
    base = None
    out = open(sys.argv[5], "wb")
    for frame, t in zip(frames, times):
        cur = cv2.GaussianBlur(frame, (3, 3), -1.0, sigmaY=0, borderType=cv2.BORDER_REFLECT_101)
        if prev is None:
            prev = cur.copy()
            base = t
        elif t < base:
            base = t
        sil = cv2.absdiff(prev, cur)
        _, sil = cv2.threshold(sil, 15, 1.0, cv2.THRESH_BINARY)
        remove_shades(sil, cur, prev)
        cv2.motempl.updateMotionHistory(sil, mhi, float(t - base), 500.0)
        prev = cur
        out.write((mhi > 0).astype(np.uint8).tobytes())
    out.close()


if __name__ == "__main__":
    main()
