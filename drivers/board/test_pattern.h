// The board's moving YUY2 test picture: 75% colour bars (BT.601 or BT.709, limited range),
// a box that moves across a grey lane, and the format name, frame number and timecode in a
// black band. The still parts are drawn once per configuration; a frame is a copy of them
// plus the box and the text. Interlaced frames hold two fields sampled half a frame apart.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kboard {

class TestPattern {
public:
  // width even, height >= 8; avgTimePerFrame in 100 ns.
  void Configure(int width, int height, bool bt709, LONGLONG avgTimePerFrame);
  // Frame n (0-based since the graph ran) into dst (top-down YUY2, stride bytes per row).
  void Render(uint8_t* dst, int stride, int64_t frame, bool interlaced, const char* formatName) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Bt709() const { return bt709_; }
  LONGLONG FrameTime() const { return avg_; }
  // Frames per timecode second (the nominal rate: 30 for 29.97).
  int TimecodeRate() const;
  // Left edge of the box at time t (100 ns since the graph ran).
  int BoxX(LONGLONG t) const;

  // Lane rows: where the moving box is.
  int LaneTop() const { return laneTop_; }
  int LaneBottom() const { return laneBottom_; }

private:
  void DrawText(uint8_t* dst, int stride, int x, int y, const std::string& text) const;

  int width_ = 0;
  int height_ = 0;
  bool bt709_ = false;
  LONGLONG avg_ = 333667;
  int laneTop_ = 0, laneBottom_ = 0, textTop_ = 0, scale_ = 1, boxWidth_ = 2;
  std::vector<uint8_t> background_;
};

// Black YUY2 (Y 16, Cb/Cr 128).
void FillBlackYuy2(uint8_t* dst, int stride, int width, int height);

// Blends each line with the next one (the last with the one above): the deinterlacer of
// "VidProc". Works on any packed 4:2:2 layout since it averages bytes of the same position.
void BlendFields(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rowBytes, int height);

// The board's sound: a 1 kHz sine at -20 dBFS, 0 dBFS - 6 dB for the first 50 ms of every
// timecode second (secondLength in 100 ns), interleaved stereo, 16- or 24-bit little endian.
void RenderTone(uint8_t* dst, int64_t firstSample, int sampleCount, DWORD rate, int bits,
                LONGLONG secondLength, bool silent);

}  // namespace kboard
