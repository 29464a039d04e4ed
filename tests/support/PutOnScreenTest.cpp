// Putting a widget's picture on screen without a paint event.

#include "OnScreen.h"
#include "PaintCounter.h"

#include "support/PutOnScreen.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The tests hand PutOnScreenNow a picture and a region and read back what the window shows. The
// widget's own paint is plain grey, while the pictures hold other colours, so a picture's pixel in
// the window shows that the direct way was taken. Window builds and shows the scene and starts
// counting paints once it has settled. Where the call succeeds, just the region may change; where
// it returns false, the screen must stay as it was.
constexpr QRgb kGrey = 0xFF808080;  // what the widget's own paint shows
constexpr QRgb kPanel = 0xFF203040; // the window around it

// A widget whose paint fills it grey: pixels from its picture can only have
// come the direct way.
class GreyWidget : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent *event) override {
    QPainter(this).fillRect(event->rect(), QColor::fromRgb(kGrey));
  }
};

// A picture of the widget's size in which every pixel is told apart.
QImage Pattern(QSize size, QImage::Format format = QImage::Format_RGB32) {
  // Column goes into red and row into green, so positions differ as long as both sides stay within
  // 256; the largest picture here is 120 x 50.
  QImage img(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      img.setPixel(x, y, qRgb(x, y, 0x99));
  return img.convertToFormat(format);
}

// A shown window with the widget at (30, 20), 100 x 50.
struct Window {
  // Declared before Child, which is created with it as parent and is deleted along with it.
  QWidget Top;
  GreyWidget *Child = new GreyWidget(&Top);
  PaintCounter Paints;

  void Show() {
    QPalette pal = Top.palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kPanel));
    Top.setPalette(pal);
    Top.setAutoFillBackground(true);
    Top.resize(200, 120);
    Child->setGeometry(30, 20, 100, 50);
    Top.show();
    // Exposure arrives through the event loop, so events are handled until it comes, for at most
    // 50 passes.
    for (int pass = 0; pass < 50 && !Top.windowHandle()->isExposed(); ++pass)
      QApplication::processEvents();
    ASSERT_TRUE(Top.windowHandle()->isExposed());
    QApplication::processEvents();
    // Installed last, after the first paints have been handled, so the count starts at zero for
    // the test.
    Child->installEventFilter(&Paints);
  }
  // What the window shows, in its own coordinates.
  QImage Screen() const { return OnScreen(Top); }
};

// Inherits the scene as well, so tests can name Top, Child and Paints directly.
struct PutOnScreenTest : ::testing::Test, Window {
  void SetUp() override { Show(); }
};

TEST_F(PutOnScreenTest, ChangedPixelsReachTheWindowAtTheWidgetsPlaceWithoutAPaint) {
  const QImage picture = Pattern(Child->size());
  // Two separate pieces, a full-height strip and a small block, so that filling their bounding
  // rectangle would be noticed.
  const QRegion area = QRegion(40, 0, 2, 50) + QRegion(5, 10, 20, 6);

  ASSERT_TRUE(PutOnScreenNow(*Child, picture, area));
  EXPECT_EQ(Paints.Paints, 0);

  const QImage screen = Screen();
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      const QRgb want = area.contains(QPoint(x, y)) ? picture.pixel(x, y) : kGrey;
      // The widget sits at (30, 20), so its pixel (x, y) is the window's pixel (30 + x, 20 + y).
      ASSERT_EQ(screen.pixel(30 + x, 20 + y), want) << x << "," << y;
    }
  // Around the widget the window is as it was.
  EXPECT_EQ(screen.pixel(29, 20), kPanel);
  // Row 19 is just above the widget and row 70 just below it, as it covers rows 20 to 69.
  EXPECT_EQ(screen.pixel(70, 19), kPanel);
  EXPECT_EQ(screen.pixel(70, 70), kPanel);
}

TEST_F(PutOnScreenTest, AWidgetStackedBelowOrBesideDoesNotStopIt) {
  auto *below = new QWidget(&Top);
  // Overlaps the strip, which lies at window column 40, but is lowered beneath the widget and so
  // hides nothing.
  below->setGeometry(20, 10, 60, 40);
  below->show();
  below->lower();
  auto *beside = new QWidget(&Top);
  // Starts at column 140, past the widget's last column, 129.
  beside->setGeometry(140, 20, 40, 40);
  beside->show();
  QApplication::processEvents();
  const QImage picture = Pattern(Child->size());
  ASSERT_TRUE(PutOnScreenNow(*Child, picture, QRegion(10, 0, 1, 50)));
  EXPECT_EQ(Screen().pixel(40, 25), picture.pixel(10, 5));
}

TEST_F(PutOnScreenTest, ANewerPictureReplacesTheOlderOne) {
  ASSERT_TRUE(PutOnScreenNow(*Child, Pattern(Child->size()), QRegion(10, 0, 1, 50)));
  QImage next(Child->size(), QImage::Format_RGB32);
  next.fill(qRgb(1, 2, 3));
  ASSERT_TRUE(PutOnScreenNow(*Child, next, QRegion(10, 0, 1, 50)));
  const QImage screen = Screen();
  for (int y = 0; y < 50; ++y)
    EXPECT_EQ(screen.pixel(40, 20 + y), qRgb(1, 2, 3)) << y;
}

TEST_F(PutOnScreenTest, NothingToPutIsDoneAtOnce) {
  const QImage before = Screen();
  // An empty region counts as success, not as a refusal.
  EXPECT_TRUE(PutOnScreenNow(*Child, Pattern(Child->size()), QRegion()));
  EXPECT_EQ(Screen(), before);
}

// Not a fixture test, because each case rearranges the scene and needs a window of its own.
TEST(PutOnScreen, WhereItCannotBeDoneExactlyNothingChanges) {
  struct Case {
    std::string Name;
    std::function<void(Window &)> Arrange;
    QImage Picture;
    QRegion Area;
  };
  const QSize size(100, 50);
  const QRegion column(10, 0, 1, 50);
  const std::vector<Case> cases = {
      {"hidden widget", [](Window &t) { t.Child->hide(); }, Pattern(size), column},
      {"updates off", [](Window &t) { t.Child->setUpdatesEnabled(false); }, Pattern(size), column},
      {"area past the picture", nullptr, Pattern(QSize(60, 50)), QRegion(50, 0, 20, 5)},
      {"area past the widget", nullptr, Pattern(QSize(120, 50)), QRegion(95, 0, 10, 5)},
      {"covered by a sibling",
       [](Window &t) {
         auto *cover = new QWidget(&t.Top);
         // Covers window columns 35 to 44, and the strip is at 30 + 10 = 40.
         cover->setGeometry(35, 20, 10, 10);
         cover->show();
       },
       Pattern(size), column},
      {"its own child over it",
       [](Window &t) {
         auto *inner = new QWidget(t.Child);
         // In the widget's own coordinates it covers columns 8 to 12, so it hides part of column
         // 10.
         inner->setGeometry(8, 40, 5, 5);
         inner->show();
       },
       Pattern(size), column},
      {"a widget over its parent",
       [](Window &t) {
         auto *panel = new QWidget(&t.Top);
         panel->setGeometry(0, 0, 200, 120);
         // Changing the parent hides a widget, so it is shown again below; otherwise this would
         // just repeat the hidden case.
         t.Child->setParent(panel);
         t.Child->setGeometry(30, 20, 100, 50);
         t.Child->show();
         panel->show();
         auto *over = new QWidget(&t.Top);
         // Not a sibling of the widget but of its parent, so looking at the widget's siblings
         // alone would miss it. It covers widget columns 10 to 12 in rows 40 to 42.
         over->setGeometry(40, 60, 3, 3);
         over->show();
       },
       Pattern(size), column},
      {"other pixel format", nullptr, Pattern(size, QImage::Format_RGB16), column},
      {"unpremultiplied alpha", nullptr, Pattern(size, QImage::Format_ARGB32), column},
      {"null picture", nullptr, QImage(), column},
  };
  for (const Case &c : cases) {
    Window t;
    t.Show();
    if (c.Arrange)
      c.Arrange(t);
    // Lets the rearranged scene paint itself first, so that the two screen images differ just by
    // what the call did.
    QApplication::processEvents();
    const QImage before = t.Screen();
    EXPECT_FALSE(PutOnScreenNow(*t.Child, c.Picture, c.Area)) << c.Name;
    EXPECT_EQ(t.Screen(), before) << c.Name;
  }
}

} // namespace
