#pragma once
// A progress bar that draws itself: a background, sunken bevel rings and a
// filled part shaded across its thickness from one tint
//
// System colours come from the widget's palette through SysColor
// (ScanBitmap.h): button face = QPalette::Button, button shadow =
// QPalette::Dark, button highlight = QPalette::Light.
//
// Choices of ours:
// - An inner thickness of one pixel (n = 0) paints its single line in
//   ShadeTable entry 0, the tint.
// - Bevel rings are drawn only while the rectangle is not empty (width and
//   height at least 1); the first ring that does not fit ends the rings, and
//   the filled part is painted only when the rectangle left inside the rings
//   is not empty.
// - Painting is aliased; lines never include their end point.

#include <QWidget>

#include "support/ScanBitmap.h"

#include <array>
#include <cstdint>

enum TOrientation : uint8_t { toUp = 0, toDown = 1, toLeft = 2, toRight = 3 };

// Per channel a * (1 - t) + b * t, with (1 - t) formed in single precision,
// the products and their sum in double precision, rounded to nearest with
// ties to even; the highest byte of the result is 0. Colours are 0x00BBGGRR
// (a and b must be RGB values, not system colour references).
uint32_t BlendColor(uint32_t a, uint32_t b, float t);

// The colour of line i of n + 1 across the bar's thickness (ShadeAt of Part
// 6.2); n = 0 gives entry 0.
uint32_t ShadeAt(const std::array<uint32_t, 5> &table, int32_t i, int32_t n);

class TTintProgress : public QWidget {
public:
  explicit TTintProgress(QWidget *parent = nullptr);

  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  TOrientation Orientation() const { return FOrientation; }
  int32_t Position() const { return FPosition; }
  int32_t BorderWidth() const { return FBorderWidth; }
  uint32_t Tint() const { return ShadeTable[2]; }
  uint32_t Color() const { return FColor; } // background, 0x00BBGGRR or a system colour
  const std::array<uint32_t, 5> &Shades() const { return ShadeTable; }

  void SetMin(int32_t v);
  void SetMax(int32_t v);
  void SetOrientation(TOrientation v);
  void SetPosition(int32_t v);
  void SetBorderWidth(int32_t v);
  void SetTint(uint32_t v);
  void SetColor(uint32_t v);

  // Paints the whole control into image (which must be the control's size;
  // any format QPainter can paint on, normally QImage::Format_RGB32).
  void PaintTo(QImage &image) const;
  // The control painted into a new Format_RGB32 image of its size.
  QImage Render() const;

  // How many repaints the setters have requested. Each calls update(),
  // except a new Position that leaves the filled part on the same pixels.
  int RepaintRequests() const { return Requests; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  int32_t FMin = 0;
  int32_t FMax = 100;
  int32_t FPosition = 0;
  TOrientation FOrientation = toRight;
  int32_t FBorderWidth = 1;
  std::array<uint32_t, 5> ShadeTable{};
  bool ShadeReady = false;
  uint32_t FColor = 0xFF00000F; // system colour: button face
  int Requests = 0;

  // Counts the request and, when it would show something new, asks for a
  // paint.
  void RequestRepaint(bool visible = true);
  // How many bevel rings fit the control (each needs a rectangle of at
  // least one pixel inside the rings before it).
  int32_t RingsThatFit() const;
  // The filled part at that position, in the control's pixels (empty when
  // nothing is filled).
  QRect FilledRect(int32_t position) const;
};
