// The scanline bitmap, and the canvas operations the diagram and the table use.

#include "support/ScanBitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

// The pixel word of the bitmap at (x, y) as 0x00RRGGBB, read from the image.
uint32_t Word(const TScanBitmap &b, int x, int y) {
  // Goes around GetPixel and the row cache, so it can check them. The mask drops the opaque top
  // byte that Format_RGB32 reports.
  return b.Image().pixel(x, y) & 0x00FFFFFFu;
}

// Brush, pen and font colours are given in the Ref order, while pixels are stored in the Word
// order. Red and blue swap places between the two and green keeps the same value.
constexpr uint32_t kRedRef = 0x000000FF;  // 0x00BBGGRR
constexpr uint32_t kRedWord = 0x00FF0000; // 0x00RRGGBB
constexpr uint32_t kBlueRef = 0x00FF0000;
constexpr uint32_t kBlueWord = 0x000000FF;
constexpr uint32_t kGreenRef = 0x0000FF00;
constexpr uint32_t kGreenWord = 0x0000FF00;

// A 10x5 bitmap filled black, with a white pen.
struct Fixture : ::testing::Test {
  TScanBitmap B;
  void SetUp() override {
    // The brush must be set first, because SetSize fills the new store with it.
    B.SetBrushColor(0);
    B.SetSize(10, 5);
    B.SetPenColor(0x00FFFFFF);
  }
  // The set of (x, y) that are not black.
  std::set<std::pair<int, int>> Lit() const {
    // Reads through Word, so looking at the result doesn't touch the row cache whose counters some
    // tests compare.
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < B.Height(); ++y)
      for (int x = 0; x < B.Width(); ++x)
        if (Word(B, x, y) != 0)
          s.insert({x, y});
    return s;
  }
};

using ScanBitmapPixels = Fixture;
using ScanBitmapLines = Fixture;
using ScanBitmapFill = Fixture;

} // namespace

// --- Pixel access ----------------------------------------------------------

TEST(ScanBitmap, NewBitmapIsEmptyAndEveryPositionIsOff) {
  TScanBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_TRUE(b.Image().isNull());
  // Off the bitmap PixelAddress answers with null, while the three calls checked below throw. On
  // an empty bitmap even (0, 0) is off.
  EXPECT_EQ(b.PixelAddress(0, 0), nullptr);
  EXPECT_EQ(b.PixelAddress(-1, -1), nullptr);
  EXPECT_THROW(b.GetPixel(0, 0), EPixelError);
  EXPECT_THROW(b.SetPixel(0, 0, 1), EPixelError);
  EXPECT_THROW(b.ValidPixelAddress(0, 0), EPixelError);
}

TEST(ScanBitmap, StoreIs32BitsPerPixel) {
  TScanBitmap b;
  b.SetSize(3, 2);
  EXPECT_EQ(b.Image().format(), QImage::Format_RGB32);
  EXPECT_EQ(b.Image().depth(), 32);
}

TEST_F(ScanBitmapPixels, BoundsOfTenByFive) {
  EXPECT_NE(B.PixelAddress(0, 0), nullptr);
  // The last valid position is one less than the size in each direction: (9, 4) for 10 x 5.
  EXPECT_NE(B.PixelAddress(9, 4), nullptr);
  EXPECT_EQ(B.PixelAddress(10, 0), nullptr);
  EXPECT_EQ(B.PixelAddress(0, 5), nullptr);
  EXPECT_EQ(B.PixelAddress(-1, 0), nullptr);
  EXPECT_EQ(B.PixelAddress(0, -1), nullptr);
}

TEST_F(ScanBitmapPixels, AddressesAreTheRowStartPlusFourBytesPerPixel) {
  // Goes over the whole bitmap, so a wrong row start shows up as well as a wrong step within a
  // row.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(x, y)),
                B.Image().constScanLine(y) + 4 * x);
  EXPECT_EQ(B.ValidPixelAddress(9, 4), B.PixelAddress(9, 4));
}

TEST_F(ScanBitmapPixels, OffBitmapErrorMessage) {
  try {
    B.ValidPixelAddress(5, -1);
    FAIL() << "no error raised";
  } catch (const EPixelError &e) {
    EXPECT_STREQ(e.what(), "Pixel (5,-1) is off the bitmap.");
  }
  try {
    B.GetPixel(10, 0);
    FAIL() << "no error raised";
  } catch (const EPixelError &e) {
    EXPECT_STREQ(e.what(), "Pixel (10,0) is off the bitmap.");
  }
  try {
    // Off in both directions at once: the message still gives both coordinates as they were
    // passed.
    B.SetPixel(-3, 7, 0);
    FAIL() << "no error raised";
  } catch (const EPixelError &e) {
    EXPECT_STREQ(e.what(), "Pixel (-3,7) is off the bitmap.");
  }
  // The error is an ordinary exception of the program.
  EXPECT_THROW(B.GetPixel(0, 5), std::runtime_error);
}

TEST_F(ScanBitmapPixels, GetPixelClearsTheTopByte) {
  B.SetPixel(3, 2, 0xAB123456);
  EXPECT_EQ(*B.PixelAddress(3, 2), 0xAB123456u); // all 32 bits stored
  // The top byte is dropped on reading, not on writing: 0xAB123456 is stored whole and comes back
  // as 0x00123456.
  EXPECT_EQ(B.GetPixel(3, 2), 0x00123456u);
}

TEST_F(ScanBitmapPixels, PixelWordIsRedGreenBlueWithBlueLowest) {
  B.SetPixel(1, 1, 0xFF123456);
  const QColor c = B.Image().pixelColor(1, 1);
  EXPECT_EQ(c.red(), 0x12);
  EXPECT_EQ(c.green(), 0x34);
  EXPECT_EQ(c.blue(), 0x56);
  // Four bytes into row 1 is the pixel at x = 1. The byte order checked below is that of a
  // little-endian machine.
  const uchar *bytes = B.Image().constScanLine(1) + 4;
  EXPECT_EQ(bytes[0], 0x56); // blue at the lowest address
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0x12);
}

TEST_F(ScanBitmapPixels, OffBitmapWritesChangeNothing) {
  // A deep copy. A plain assignment would share the store, and the writes would then work on a
  // detached one.
  const QImage before = B.Image().copy();
  EXPECT_THROW(B.SetPixel(10, 4, 0x00FFFFFF), EPixelError);
  EXPECT_EQ(B.Image(), before);
}

TEST_F(ScanBitmapPixels, RowsAreLookedUpLazilyAndOnce) {
  const int rebuilds = B.CacheRebuilds();
  const int lookups = B.RowLookups();
  B.PixelAddress(0, 2);
  B.PixelAddress(5, 2);
  B.GetPixel(9, 2);
  B.SetPixel(1, 2, 7);
  // Four calls on row 2, through three different methods, cost one lookup together; row 4 then
  // costs one more.
  EXPECT_EQ(B.RowLookups(), lookups + 1);
  B.PixelAddress(0, 4);
  EXPECT_EQ(B.RowLookups(), lookups + 2);
  // At most one, because the cache may or may not have been built when the counter was read.
  EXPECT_LE(B.CacheRebuilds(), rebuilds + 1);
  const int after = B.CacheRebuilds();
  // The index modulo 5 visits each of the rows, so rows not yet looked up are filled in without
  // rebuilding the cache.
  for (int i = 0; i < 100; ++i)
    B.GetPixel(i % 10, i % 5);
  EXPECT_EQ(B.CacheRebuilds(), after);
}

TEST_F(ScanBitmapPixels, CacheRebuiltAfterHeightChange) {
  // Puts a row of the old store in the cache, so that there is something stale to be reused.
  B.PixelAddress(0, 4);
  const int rebuilds = B.CacheRebuilds();
  B.SetHeight(8);
  EXPECT_EQ(B.Width(), 10);
  EXPECT_EQ(B.Height(), 8);
  uint32_t *p = B.PixelAddress(2, 7);
  ASSERT_NE(p, nullptr);
  // Resizing itself need not rebuild the cache; by the first access afterwards it has happened
  // exactly once.
  EXPECT_EQ(B.CacheRebuilds(), rebuilds + 1);
  // Two pixels of four bytes each give the offset of 8.
  EXPECT_EQ(reinterpret_cast<const uchar *>(p), B.Image().constScanLine(7) + 8);
  for (int y = 0; y < 8; ++y)
    EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(0, y)), B.Image().constScanLine(y));
  B.SetPixel(2, 7, 0x00ABCDEF);
  EXPECT_EQ(Word(B, 2, 7), 0x00ABCDEFu);
  // Shrinking too.
  B.SetHeight(2);
  EXPECT_EQ(B.PixelAddress(0, 2), nullptr);
  // Column 9 at four bytes per pixel is 36 bytes into the row.
  EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(9, 1)), B.Image().constScanLine(1) + 36);
}

TEST_F(ScanBitmapPixels, CacheRebuiltAfterWidthChangeWithTheSameHeight) {
  for (int y = 0; y < 5; ++y)
    B.PixelAddress(0, y); // fill every entry of the cache
  const int rebuilds = B.CacheRebuilds();
  // With the height unchanged, a cache that just compared heights would go on handing out
  // addresses in the old store.
  B.SetWidth(300); // another stride, same height
  ASSERT_EQ(B.Height(), 5);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(299, y)),
              B.Image().constScanLine(y) + 4 * 299);
  }
  EXPECT_EQ(B.CacheRebuilds(), rebuilds + 1);
  B.SetPixel(299, 4, 0x00112233);
  EXPECT_EQ(Word(B, 299, 4), 0x00112233u);
  // And back to a smaller width at the same height.
  B.SetSize(4, 5);
  // Column 4 was valid at width 300 and is off the bitmap at width 4.
  EXPECT_EQ(B.PixelAddress(4, 0), nullptr);
  EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(3, 4)), B.Image().constScanLine(4) + 12);
}

TEST_F(ScanBitmapPixels, CacheRebuiltAfterSameSizeRecreation) {
  B.SetPixel(1, 1, 0x00FFFFFF);
  B.SetBrushColor(kRedRef);
  // Neither width nor height can reveal this change, so the cache has to notice the new store
  // itself.
  B.SetSize(10, 5); // a new store, although nothing changed in size
  // The white pixel is gone: the new store was filled with red, and a stale row address would not
  // show that.
  EXPECT_EQ(B.GetPixel(1, 1), kRedWord);
  EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(1, 1)), B.Image().constScanLine(1) + 4);
}

TEST_F(ScanBitmapPixels, SharedStoreIsDetachedBeforeAnAddressIsHandedOut) {
  uint32_t *before = B.PixelAddress(3, 3);
  B.SetPixel(3, 3, 0x00010203);
  const QImage copy = B.Image(); // shares the store
  // Makes sure the store really is shared, as the rest of the test would prove nothing otherwise.
  ASSERT_EQ(copy.constBits(), B.Image().constBits());
  // The address can be written through, so the bitmap must take its own store first. Otherwise a
  // write would also change the copy.
  uint32_t *after = B.PixelAddress(3, 3);
  EXPECT_NE(after, before);
  EXPECT_NE(B.Image().constBits(), copy.constBits());
  EXPECT_EQ(reinterpret_cast<const uchar *>(after), B.Image().constScanLine(3) + 12);
  B.SetPixel(3, 3, 0x00A0B0C0);
  EXPECT_EQ(Word(B, 3, 3), 0x00A0B0C0u);
  EXPECT_EQ(copy.pixel(3, 3) & 0x00FFFFFFu, 0x00010203u); // the copy is untouched
  // Rows cached before the copy are not reused either.
  B.SetPixel(0, 0, 0x00445566);
  EXPECT_EQ(Word(B, 0, 0), 0x00445566u);
  EXPECT_NE(copy.pixel(0, 0) & 0x00FFFFFFu, 0x00445566u);
}

TEST_F(ScanBitmapPixels, StoreReplacedByACopyThatThenGoesAway) {
  // Caches the address of row 0 in the store that is about to be given up.
  B.PixelAddress(0, 0);
  {
    QImage copy = B.Image();
    B.SetPixel(0, 0, 1); // detaches; the copy keeps the old store
  }                      // the old store is released here
  // The cached address would now point into released memory, so it has to be worked out again from
  // the current store.
  uint32_t *p = B.PixelAddress(0, 0);
  EXPECT_EQ(reinterpret_cast<const uchar *>(p), B.Image().constBits());
  EXPECT_EQ(B.GetPixel(0, 0), 1u);
}

TEST_F(ScanBitmapPixels, CanvasWritesDetachASharedStore) {
  // Shares the store, so the fill and the line below have to detach before they draw.
  const QImage copy = B.Image();
  B.SetBrushColor(kRedRef);
  B.FillRect(0, 0, 10, 5);
  B.MoveTo(0, 0);
  B.LineTo(9, 0);
  EXPECT_EQ(copy.pixel(0, 0) & 0x00FFFFFFu, 0u);
  EXPECT_EQ(Word(B, 5, 2), kRedWord);
  // Column 5 at four bytes per pixel is 20 bytes into the row, now in the detached store.
  EXPECT_EQ(reinterpret_cast<const uchar *>(B.PixelAddress(5, 2)), B.Image().constScanLine(2) + 20);
}

TEST(ScanBitmap, ZeroAndNegativeSizes) {
  TScanBitmap b;
  b.SetHeight(145); // the window sets the height first, then the width
  EXPECT_EQ(b.Height(), 145);
  // The height is remembered although there is no store yet, so setting the width next completes
  // the bitmap.
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.PixelAddress(0, 0), nullptr);
  b.SetWidth(321);
  EXPECT_EQ(b.Width(), 321);
  EXPECT_EQ(b.Height(), 145);
  EXPECT_NE(b.PixelAddress(320, 144), nullptr);
  // A negative width is taken as zero, which leaves no valid position whatever the height.
  b.SetSize(-4, 3);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.PixelAddress(0, 0), nullptr);
  // Canvas calls on an empty bitmap do nothing and do not crash.
  b.FillRect(0, 0, 10, 10);
  b.MoveTo(0, 0);
  b.LineTo(5, 5);
  b.TextOut(0, 0, "x");
  b.TextRect(0, 0, 5, 5, 0, 0, "x");
  // Measuring needs the font but no pixels, so it works on an empty bitmap.
  EXPECT_GT(b.TextWidth("abc"), 0);
  EXPECT_GT(b.TextHeight("abc"), 0);
}

// --- Colours ---------------------------------------------------------------

TEST(ScanBitmapColors, RefAndWordConversions) {
  // A Ref has red in its lowest byte: 0x00332211 is red 0x11, green 0x22, blue 0x33. The pixel
  // word turns that round and sets the top byte to 0xFF.
  EXPECT_EQ(ColorFromRef(0x00332211), QColor(0x11, 0x22, 0x33));
  EXPECT_EQ(RefFromColor(QColor(0x11, 0x22, 0x33)), 0x00332211u);
  EXPECT_EQ(PixelWordFromRef(0x00332211), 0xFF112233u);
  const QPalette pal = QGuiApplication::palette();
  // A non-zero top byte makes the low byte an index into the system colours; 0x0F is 15, the
  // button face.
  EXPECT_EQ(ColorFromRef(0xFF00000F), pal.color(QPalette::Button));
  EXPECT_EQ(ColorFromRef(0x8000000F), pal.color(QPalette::Button)); // any non-zero top byte
  EXPECT_EQ(ColorFromRef(0xFF000012), pal.color(QPalette::ButtonText));
  EXPECT_EQ(PixelWordFromRef(0xFF00000F), 0xFF000000u | pal.color(QPalette::Button).rgb());
}

TEST(ScanBitmapColors, SystemColourIndices) {
  // Each role gets a colour of its own, so an index that leads to the wrong role can't pass by
  // chance.
  QPalette pal;
  pal.setColor(QPalette::Button, QColor(1, 2, 3));
  pal.setColor(QPalette::Dark, QColor(4, 5, 6));
  pal.setColor(QPalette::Light, QColor(7, 8, 9));
  pal.setColor(QPalette::Highlight, QColor(10, 11, 12));
  pal.setColor(QPalette::Base, QColor(13, 14, 15));
  pal.setColor(QPalette::Text, QColor(16, 17, 18));
  pal.setColor(QPalette::ButtonText, QColor(19, 20, 21));
  EXPECT_EQ(SysColor(15, pal), QColor(1, 2, 3));    // COLOR_BTNFACE
  EXPECT_EQ(SysColor(16, pal), QColor(4, 5, 6));    // COLOR_BTNSHADOW
  EXPECT_EQ(SysColor(20, pal), QColor(7, 8, 9));    // COLOR_BTNHIGHLIGHT
  EXPECT_EQ(SysColor(13, pal), QColor(10, 11, 12)); // COLOR_HIGHLIGHT
  EXPECT_EQ(SysColor(5, pal), QColor(13, 14, 15));  // COLOR_WINDOW
  EXPECT_EQ(SysColor(8, pal), QColor(16, 17, 18));  // COLOR_WINDOWTEXT
  EXPECT_EQ(SysColor(18, pal), QColor(19, 20, 21)); // COLOR_BTNTEXT
  EXPECT_EQ(SysColor(25, pal), QColor(0, 0, 0));    // unknown: black
  EXPECT_EQ(SysColor(200, pal), QColor(0, 0, 0));
  // The palette passed in is used, not the application's; 0x10 is index 16, the dark role.
  EXPECT_EQ(ColorFromRef(0xFF000010, pal), QColor(4, 5, 6));
}

TEST(ScanBitmapColors, SetSizeFillsWithTheBrushColour) {
  TScanBitmap b;
  b.SetBrushColor(kRedRef);
  EXPECT_EQ(b.BrushColor(), kRedRef);
  // The brush colour set before is what the new pixels get; changing it later has no effect on
  // them until the next resize or fill.
  b.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(b.GetPixel(x, y), kRedWord);
  b.SetBrushColor(0x00000010); // #100000, the invalid-schedule background
  b.SetSize(2, 2);
  EXPECT_EQ(b.GetPixel(1, 1), 0x00100000u);
}

TEST(ScanBitmapColors, SystemBrushColour) {
  TScanBitmap b;
  b.SetBrushColor(0xFF00000F);
  b.SetSize(2, 2);
  // GetPixel returns the top byte as zero, so the palette colour loses its alpha before the
  // comparison.
  EXPECT_EQ(b.GetPixel(0, 0), QGuiApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFFu);
}

// --- Lines -----------------------------------------------------------------

// One segment on a fresh black bitmap: the pixels it lights, its start point
// included and its end point left out, cut to the bitmap.
TEST_F(ScanBitmapLines, EachSegmentLightsItsPixelsButNotItsEndPoint) {
  using Pixels = std::set<std::pair<int, int>>;
  // The lit pixels are compared as a set, so their order in a row of the table doesn't matter.
  struct Case {
    const char *what;
    QPoint from, to;
    Pixels lit;
  } const cases[] = {
      {"rightward", {2, 1}, {6, 1}, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
      {"leftward", {6, 1}, {2, 1}, {{6, 1}, {5, 1}, {4, 1}, {3, 1}}},
      {"downward", {3, 0}, {3, 3}, {{3, 0}, {3, 1}, {3, 2}}},
      {"upward", {3, 4}, {3, 1}, {{3, 4}, {3, 3}, {3, 2}}},
      {"zero length", {3, 3}, {3, 3}, {}},
      {"diagonal down", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"diagonal up", {9, 4}, {5, 0}, {{9, 4}, {8, 3}, {7, 2}, {6, 1}}},
      {"horizontal through both sides",
       {-5, 2},
       {15, 2},
       {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}}},
      {"leftward from beyond the right edge", {100, 0}, {7, 0}, {{9, 0}, {8, 0}}},
      {"vertical through top and bottom",
       {4, 100},
       {4, -100},
       {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}},
      {"downward from above the top", {1, -3}, {1, 2}, {{1, 0}, {1, 1}}},
      {"diagonal through a corner", {-2, -2}, {7, 7}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"column left of the bitmap", {-1, 0}, {-1, 5}, {}},
      {"column right of the bitmap", {10, 0}, {10, 5}, {}},
      {"row above the bitmap", {0, -1}, {10, -1}, {}},
      {"row below the bitmap", {0, 5}, {10, 5}, {}},
      {"steep line left of the bitmap", {-20, -20}, {-5, 30}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Needed for each case because the segments would otherwise add up in the same bitmap.
    B.SetSize(10, 5); // black again
    B.MoveTo(c.from.x(), c.from.y());
    B.LineTo(c.to.x(), c.to.y());
    EXPECT_EQ(Lit(), c.lit);
    for (const auto &[x, y] : c.lit)
      EXPECT_EQ(B.GetPixel(x, y), 0x00FFFFFFu) << x << "," << y;
    // The pen ends where it was sent, even off the bitmap: clipping cuts the pixels, not the
    // position the next line starts from.
    EXPECT_EQ(B.PenPos(), c.to);
  }
}

TEST_F(ScanBitmapLines, PolylineJoinsWithoutGapsOrDoubleEnds) {
  // A trace as the diagram draws it: low, rise, high, fall, low.
  B.MoveTo(0, 3);
  B.LineTo(3, 3);
  // The line before left out (3, 3), its end. This one starts there and lights it, so the corner
  // is neither missing nor drawn twice.
  B.LineTo(3, 1);
  B.LineTo(6, 1);
  B.LineTo(6, 3);
  B.LineTo(10, 3); // to the width: runs to the right edge
  // The five segments light 3 + 2 + 3 + 2 + 4 = 14 pixels. The last one ends at 10, which is left
  // out, so column 9 is lit.
  EXPECT_EQ(Lit(), (std::set<std::pair<int, int>>{{0, 3},
                                                  {1, 3},
                                                  {2, 3},
                                                  {3, 3},
                                                  {3, 2},
                                                  {3, 1},
                                                  {4, 1},
                                                  {5, 1},
                                                  {6, 1},
                                                  {6, 2},
                                                  {6, 3},
                                                  {7, 3},
                                                  {8, 3},
                                                  {9, 3}}));
}

TEST_F(ScanBitmapLines, PenColourIsRedInTheLowestByte) {
  B.SetPenColor(kBlueRef);
  EXPECT_EQ(B.PenColor(), kBlueRef);
  B.MoveTo(0, 0);
  B.LineTo(2, 0);
  EXPECT_EQ(B.GetPixel(0, 0), kBlueWord);
  // GetPixel hides the top byte, so the image is read directly to see that it is 0xFF.
  EXPECT_EQ(B.Image().pixel(1, 0), 0xFF0000FFu); // opaque as Format_RGB32 requires
}

TEST_F(ScanBitmapLines, ShallowLineIsConnectedAndOnePixelPerColumn) {
  B.MoveTo(0, 0);
  B.LineTo(9, 3);
  const auto lit = Lit();
  // Columns 0 to 8 with one pixel each; the end point in column 9 is left out.
  EXPECT_EQ(lit.size(), 9u);
  int lastY = 0;
  for (int x = 0; x < 9; ++x) {
    int count = 0;
    for (int y = 0; y < 5; ++y)
      if (lit.count({x, y})) {
        ++count;
        // From one column to the next the line may stay in its row or go down by one, but not skip
        // a row or climb.
        EXPECT_LE(y - lastY, 1);
        EXPECT_GE(y, lastY);
        lastY = y;
      }
    EXPECT_EQ(count, 1) << x;
  }
  EXPECT_EQ(lit.count({9, 3}), 0u);
}

TEST_F(ScanBitmapLines, HugeCoordinatesAreCheap) {
  TScanBitmap big;
  big.SetBrushColor(0);
  big.SetSize(3840, 2160);
  big.SetPenColor(0x00FFFFFF);
  for (int i = 0; i < 200; ++i) {
    // The ends are 4000000000 columns apart, more than a signed 32-bit integer holds, and walking
    // such a line pixel by pixel 200 times would take far too long.
    big.MoveTo(-2000000000, -1000000000 + i);
    big.LineTo(2000000000, 1000000000 - i);
    big.MoveTo(-2000000000, 5);
    big.LineTo(2000000000, 5);
    big.MoveTo(7, 2000000000);
    big.LineTo(7, -2000000000);
  }
  EXPECT_EQ(big.GetPixel(0, 5), 0x00FFFFFFu);
  EXPECT_EQ(big.GetPixel(7, 0), 0x00FFFFFFu);
  // The two ends mirror each other around (0, 0), so each diagonal passes through it. With a slope
  // of about 1/2, column 1920 is lit at row 960.
  EXPECT_EQ(big.GetPixel(1920, 960), 0x00FFFFFFu); // on the diagonals (slope 1/2)
  // Row 1080 is the middle of the bitmap but lies 120 rows below the diagonals, so it stays black.
  EXPECT_EQ(big.GetPixel(1920, 1080), 0u);
}

// --- Fills -----------------------------------------------------------------

TEST_F(ScanBitmapFill, FillRectExcludesRightAndBottom) {
  B.SetBrushColor(kRedRef);
  B.FillRect(2, 1, 5, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) {
      // The rectangle covers columns 2 to 4 and rows 1 to 2, which makes six pixels.
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(B.GetPixel(x, y), inside ? kRedWord : 0u) << x << "," << y;
    }
}

TEST_F(ScanBitmapFill, FillRectIsClipped) {
  B.SetBrushColor(kGreenRef);
  // Reaches past three sides of the bitmap; what is left is rows 3 and 4 at full width.
  B.FillRect(-100, 3, 100, 100);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(B.GetPixel(x, y), y >= 3 ? kGreenWord : 0u);
}

TEST_F(ScanBitmapFill, EmptyInvertedAndClearFillsDoNothing) {
  B.SetBrushColor(kRedRef);
  // Four fills that cover nothing: zero width, left and right swapped, top and bottom swapped, and
  // wholly to the right of the bitmap. Swapped edges are not put in order.
  B.FillRect(5, 1, 5, 4);
  B.FillRect(6, 1, 2, 4);
  B.FillRect(1, 4, 5, 1);
  B.FillRect(20, 0, 30, 5);
  EXPECT_TRUE(Lit().empty());
  B.SetBrushClear(true);
  EXPECT_TRUE(B.IsBrushClear());
  B.FillRect(0, 0, 10, 5);
  EXPECT_TRUE(Lit().empty());
  // The colour set before the brush was made clear is still there, and the fill now covers 10 x 5
  // = 50 pixels.
  B.SetBrushClear(false);
  B.FillRect(0, 0, 10, 5);
  EXPECT_EQ(Lit().size(), 50u);
}

// --- Text ------------------------------------------------------------------

namespace {

// A bitmap big enough for text, filled with `bg`, with a white-on-blue canvas.
void PrepareTextBitmap(TScanBitmap &b, uint32_t bg) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // Set in pixels rather than points, so the size asked for doesn't depend on the screen's
  // resolution.
  f.setPixelSize(12);
  b.SetFont(f);
  // Before SetSize, which fills the bitmap with it. Tests then change the brush, so the background
  // and the text box have different colours.
  b.SetBrushColor(bg);
  b.SetSize(120, 40);
}

} // namespace

TEST(ScanBitmapText, FontIsNotAntialiased) {
  TScanBitmap b;
  QFont f(QStringLiteral("DejaVu Sans"));
  // Asks for the default strategy explicitly, so the flag found below was added by SetFont. The
  // next check covers a bitmap whose font was never set.
  f.setStyleStrategy(QFont::PreferDefault);
  b.SetFont(f);
  EXPECT_TRUE(b.Font().styleStrategy() & QFont::NoAntialias);
  EXPECT_TRUE(TScanBitmap().Font().styleStrategy() & QFont::NoAntialias);
}

TEST(ScanBitmapText, MeasureMatchesTheFont) {
  TScanBitmap b;
  PrepareTextBitmap(b, 0);
  EXPECT_EQ(b.TextWidth(""), 0);
  EXPECT_GT(b.TextWidth("Open Before"), b.TextWidth("V"));
  EXPECT_GT(b.TextHeight("Xg"), 0);
  // The height belongs to the font's line, not to the ink: a full stop measures as tall as a
  // letter with a descender.
  EXPECT_EQ(b.TextHeight("Xg"), b.TextHeight("."));
}

// Measures are remembered; a change of font must not reuse what was
// measured with the other.
TEST(ScanBitmapText, MeasuresFollowTheFontAndTheResolution) {
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(10);
  QFont large = small;
  large.setPixelSize(20);
  const QString text = QStringLiteral("Open Before 5.003");
  TScanBitmap b;
  b.SetSize(4, 4);
  b.SetFont(small);
  const int smallWidth = b.TextWidth(text);
  const int smallHeight = b.TextHeight(text);
  b.SetFont(large);
  EXPECT_GT(b.TextWidth(text), smallWidth);
  EXPECT_GT(b.TextHeight(text), smallHeight);
  // Going back must give the first measures again, not those remembered for the large font.
  b.SetFont(small);
  EXPECT_EQ(b.TextWidth(text), smallWidth);
  EXPECT_EQ(b.TextHeight(text), smallHeight);

  // The metrics are taken for the bitmap's image, so the expected width uses its resolution and
  // not the screen's.
  EXPECT_EQ(b.TextWidth(text), QFontMetrics(b.Font(), &b.Image()).horizontalAdvance(text));
}

TEST(ScanBitmapText, TextOutIsCrispAndOpaqueWithASolidBrush) {
  TScanBitmap b;
  PrepareTextBitmap(b, 0x00000000);
  b.SetBrushColor(kBlueRef);
  b.SetFontColor(0x00FFFFFF);
  EXPECT_EQ(b.FontColor(), 0x00FFFFFFu);
  b.TextOut(5, 6, "Relay 10:00");
  // The measured size defines the box that the fill must match exactly: brush or text colour
  // inside, untouched black outside.
  const int w = b.TextWidth("Relay 10:00"), h = b.TextHeight("Relay 10:00");
  int white = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = b.GetPixel(x, y);
      const bool inBox = x >= 5 && x < 5 + w && y >= 6 && y < 6 + h;
      if (!inBox) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      } else {
        EXPECT_TRUE(p == kBlueWord || p == 0x00FFFFFFu) << std::hex << p; // no blending
        // Adds one for each white pixel, as the comparison counts as 1 or 0.
        white += p == 0x00FFFFFFu;
      }
    }
  // A box filled with blue alone would pass the checks above, so some text pixels must be found as
  // well.
  EXPECT_GT(white, 20);
  // The pen moves to the right end of the text and stays at its top, where a following text would
  // go on.
  EXPECT_EQ(b.PenPos(), QPoint(5 + w, 6));
}

TEST(ScanBitmapText, TextOutWithAClearBrushLeavesTheBackground) {
  TScanBitmap b;
  PrepareTextBitmap(b, 0x00000010);
  // Set after the bitmap was filled, so the background has its colour and the text is drawn
  // without a box.
  b.SetBrushClear(true);
  b.SetFontColor(0x00FFFFFF);
  b.TextOut(2, 2, "10:00");
  int white = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = b.GetPixel(x, y);
      // The Ref 0x00000010 is stored as the word 0x00100000. Any third value would mean a filled
      // box or blended edges.
      EXPECT_TRUE(p == 0x00100000u || p == 0x00FFFFFFu) << std::hex << p;
      white += p == 0x00FFFFFFu;
    }
  EXPECT_GT(white, 10);
}

TEST(ScanBitmapText, TextRectFillsTheClipAndClipsTheText) {
  TScanBitmap b;
  PrepareTextBitmap(b, kGreenRef);
  b.SetBrushColor(kBlueRef);
  b.SetFontColor(kRedRef);
  // A cell 30 wide with a text much wider than it, centred as the timing table does.
  const QString text = "WWWWWWWWWWWW";
  const int w = b.TextWidth(text);
  ASSERT_GT(w, 30);
  // If the text were 130 wide, x would be 40 + (30 - 130) / 2 = -10, and it would run 50 pixels
  // past the cell on either side.
  const int x = 40 + (30 - w) / 2; // centred, so it overhangs on both sides
  b.TextRect(40, 10, 70, 26, x, 10, text);
  int red = 0, blue = 0;
  for (int y = 0; y < 40; ++y)
    for (int xx = 0; xx < 120; ++xx) {
      const uint32_t p = b.GetPixel(xx, y);
      if (xx >= 40 && xx < 70 && y >= 10 && y < 26) {
        // The cell is filled before the text goes on it, so none of the green background may
        // remain inside.
        EXPECT_TRUE(p == kBlueWord || p == kRedWord) << std::hex << p;
        red += p == kRedWord;
        blue += p == kBlueWord;
      } else {
        EXPECT_EQ(p, kGreenWord) << xx << "," << y; // nothing outside the clip
      }
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(blue, 20);
  // Text pixels reach both side edges of the clip: it was cut on both sides.
  bool left = false, right = false;
  // The two outermost columns on each side are searched, as a gap between strokes may fall on the
  // edge column itself.
  for (int y = 10; y < 26; ++y) {
    left |= b.GetPixel(40, y) == kRedWord || b.GetPixel(41, y) == kRedWord;
    right |= b.GetPixel(69, y) == kRedWord || b.GetPixel(68, y) == kRedWord;
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
}

TEST(ScanBitmapText, TextRectWithAnEmptyClipDrawsNothing) {
  TScanBitmap b;
  PrepareTextBitmap(b, kGreenRef);
  b.SetBrushColor(kBlueRef);
  // The first cell has no width and the second has its bottom above its top; neither the fill nor
  // the text may appear.
  b.TextRect(10, 10, 10, 20, 10, 10, "abc");
  b.TextRect(10, 10, 20, 5, 10, 10, "abc");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)
      ASSERT_EQ(b.GetPixel(x, y), kGreenWord);
}

TEST(ScanBitmapText, TextRectPartlyOffTheBitmap) {
  TScanBitmap b;
  PrepareTextBitmap(b, kGreenRef);
  b.SetBrushColor(kBlueRef);
  b.SetFontColor(kRedRef);
  // Just the corner of the cell from (100, 30) to (119, 39) lies on the bitmap. The text starts at
  // 95, left of the cell, so its first 5 columns must be cut off too.
  b.TextRect(100, 30, 200, 60, 95, 30, "WWWW");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = b.GetPixel(x, y);
      if (x >= 100 && y >= 30)
        EXPECT_TRUE(p == kBlueWord || p == kRedWord);
      else
        EXPECT_EQ(p, kGreenWord);
    }
}
