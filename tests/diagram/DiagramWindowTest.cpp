#include "OnScreen.h"
#include "PaintCounter.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include "diagram/DiagramDraw.h"
#include "diagram/DiagramView.h"
#include "model/Setup.h"
#include "run/ReadingPace.h"
#include "support/ScanBitmap.h"
#include "support/TintProgress.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmap>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kDarkRed = 0x100000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kG60 = 0x008800;

uint32_t PixelOf(uint32_t ref) {
  return ((ref & 0xFF) << 16) | (ref & 0xFF00) | ((ref >> 16) & 0xFF);
}

uint32_t PixelOf(const QColor &c) {
  return c.rgb() & 0xFFFFFFu;
}

class DiagramWindowTest : public ::testing::Test {
protected:
  TestBench Bench;
  std::unique_ptr<TMainForm> Form = Bench.MakeForm();

  // Lets the correction timer finish what start-up began.
  void Settle() {
    for (int n = 0; n < 64 && Form->Diagram->Correcting(); ++n)
      Form->Diagram->CorrectionTick();
    ASSERT_FALSE(Form->Diagram->Correcting());
  }
  // A client area whose diagram is 1800 x 700: one pixel per second of the
  // default two 900 s cycles, rows of 100 pixels, amplitude 33.
  void MakeRoomy() {
    Form->show();
    Form->resize(1800, 700 + 24 + 289);
    ASSERT_EQ(Form->ProgressBar->y(), 700);
    Settle();
    Form->Diagram->Paint();
  }
  uint32_t At(int x, int y) { return Form->Diagram->Bitmap().GetPixel(x, y); }
  uint32_t Channel(int k) { return PixelOf(Form->Session().MutableSetup().Channels[k].Color); }
  void Press(int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    Form->Diagram->MouseDown(b, x, y);
  }
  void Move(int x, int y, Qt::MouseButtons b = Qt::LeftButton) {
    Form->Diagram->MouseMove(b, x, y);
  }
  void Release(int, int, Qt::MouseButton b = Qt::LeftButton) { Form->Diagram->MouseUp(b); }
  void Send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, Form->Diagram->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Form->Diagram, &event);
  }
  // A mouse event as the windowing system hands it to the window: Qt picks
  // the child under it, keeps the button's grab and passes ignored events on
  // to the parents, as it does for the real mouse.
  void Deliver(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWindow *window = Form->windowHandle();
    ASSERT_NE(window, nullptr);
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(Form->mapToGlobal(pos)), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(window, &event);
  }
  void DeliverPress(QPoint pos) {
    Deliver(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
  }
  void DeliverMove(QPoint pos, Qt::MouseButtons held = Qt::LeftButton) {
    Deliver(QEvent::MouseMove, pos, Qt::NoButton, held);
  }
  void DeliverRelease(QPoint pos) {
    Deliver(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
  }
  // What a change of the picture's inputs has the window do: the diagram at
  // its idle moment, the table at once. (A real tick paints the diagram at
  // once as well; see ATickPutsTheMovedRunLine...)
  void Repaint() {
    Form->Diagram->RequestRepaint();
    Form->Diagram->Paint();
    Form->TimePaint->Refresh();
  }
  void StartRun(double cycleClock) {
    Form->Session().MutableRun().CycleClock = cycleClock;
    Form->Session().PosePhase(RunPhase::Running); // RunActive; its ticks never run here
  }
  // New readings as a tick's scan leaves them, late enough to be shown.
  void Scan(int k, double volts) {
    Form->Session().MutableRun().AdcVolts[k] = volts;
    Form->Session().MutableRun().LastTick +=
        Form->Session().CounterFrequency() / kReadingsPerSecond;
  }
};

TEST_F(DiagramWindowTest, FirstPaintSizesTheBitmapToTheAreaAboveTheProgressBar) {
  Settle();
  Form->Diagram->Paint();
  ASSERT_EQ(Form->Diagram->Bitmap().Width(), 785);
  ASSERT_EQ(Form->Diagram->Bitmap().Height(), 200);
  EXPECT_FALSE(Form->Diagram->RepaintRequested());
  // 785 pixels for 1800 s; rows of 28, amplitude 9: channel 0 from y 19 to 37.
  EXPECT_EQ(At(0, 28), Channel(0));
  EXPECT_EQ(At(3, 19), Channel(0));
  EXPECT_EQ(At(7, 28), Channel(0)); // 16 s at x = round(6.98)
  EXPECT_EQ(At(26, 5), kG60);       // 60 s
  EXPECT_EQ(At(5, 5), kBlack);
}

TEST_F(DiagramWindowTest, WindowAndPaintBoxShowTheirPictures) {
  Settle();
  Form->Diagram->Paint();
  const QImage window = Form->grab(QRect(0, 0, 785, 200)).toImage();
  const QImage &diagram = Form->Diagram->Bitmap().Image();
  int differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 785; ++x)
      differing += (window.pixel(x, y) & 0xFFFFFF) != (diagram.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0);

  const QImage box = Form->TimePaint->grab().toImage();
  const QImage &table = Form->TimePaint->Bitmap().Image();
  ASSERT_EQ(box.size(), table.size());
  differing = 0;
  for (int y = 0; y < table.height(); ++y)
    for (int x = 0; x < table.width(); ++x)
      differing += (box.pixel(x, y) & 0xFFFFFF) != (table.pixel(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
}

TEST_F(DiagramWindowTest, TableUsesTheWindowsButtonColours) {
  Settle();
  Form->Diagram->Paint();
  const uint32_t face = PixelOf(Form->palette().color(QPalette::Button));
  const uint32_t text = PixelOf(Form->palette().color(QPalette::ButtonText));
  ASSERT_NE(face, text);
  TScanBitmap &t = Form->TimePaint->Bitmap();
  EXPECT_EQ(t.GetPixel(320, 0), face);
  EXPECT_EQ(t.GetPixel(300, 20), face); // no voltage column without a run
  int ink = 0;
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      ink += t.GetPixel(x, y) == text;
  EXPECT_GT(ink, 0); // "PS1"
}

TEST_F(DiagramWindowTest, RepaintWithNothingChangedNeitherRedrawsNorCopies) {
  MakeRoomy();
  QApplication::processEvents();
  PaintCounter counter;
  Form->Diagram->installEventFilter(&counter);
  Form->Diagram->Bitmap().SetPixel(1700, 650, 0x123456); // would vanish on a redraw

  Repaint();
  QApplication::processEvents();
  EXPECT_FALSE(Form->Diagram->RepaintRequested());
  EXPECT_EQ(At(1700, 650), 0x123456u);
  EXPECT_EQ(counter.Paints, 0);

  Form->Session().MutableSetup().Channels[5].On = 6; // still valid
  Repaint();
  QApplication::processEvents();
  EXPECT_EQ(At(1700, 650), kBlack);
  EXPECT_EQ(At(6, 600), Channel(5));
  EXPECT_NE(At(5, 600), Channel(5));
  EXPECT_GE(counter.Paints, 1);
  Form->Diagram->removeEventFilter(&counter);
}

TEST_F(DiagramWindowTest, SystemPaintOfAPartAlsoBringsTheRestOfANewPictureToScreen) {
  MakeRoomy();
  QApplication::processEvents();
  Form->Session().MutableSetup().Channels[5].On = 6;
  Form->Diagram->RequestRepaint();
  PaintCounter counter;
  Form->Diagram->installEventFilter(&counter);
  Form->Diagram->repaint(0, 0, 10, 10); // the system asks for a corner first
  EXPECT_FALSE(Form->Diagram->RepaintRequested());
  EXPECT_EQ(At(6, 600), Channel(5));
  // The rest follows within a few passes of the queue; the idle repaint
  // finds nothing to redraw.
  for (int pass = 0; pass < 20 && !(QRegion(0, 0, 1800, 700) - counter.Painted).isEmpty(); ++pass)
    QApplication::processEvents();
  EXPECT_TRUE((QRegion(0, 0, 1800, 700) - counter.Painted).isEmpty())
      << "painted only " << counter.Painted.boundingRect().width() << " x "
      << counter.Painted.boundingRect().height();
  Form->Diagram->removeEventFilter(&counter);
}

TEST_F(DiagramWindowTest, PaintWithoutDirtyFlagKeepsThePictureUntilTheNextRedraw) {
  MakeRoomy();
  Form->Session().MutableSetup().Channels[0].On = 1; // invalid
  Form->Diagram->Paint();
  EXPECT_EQ(At(5, 5), kBlack);
  Repaint();
  EXPECT_EQ(At(5, 5), kDarkRed);
  EXPECT_EQ(At(1799, 699), kDarkRed);
}

TEST_F(DiagramWindowTest, RunLineAndVoltageColumnOnlyWhileRunning) {
  MakeRoomy();
  const uint32_t face = PixelOf(Form->palette().color(QPalette::Button));
  auto voltageInk = [&] {
    int n = 0;
    for (int y = 0; y < 145; ++y)
      for (int x = 256; x < 320; ++x)
        n += Form->TimePaint->Bitmap().GetPixel(x, y) != face;
    return n;
  };
  EXPECT_EQ(voltageInk(), 0);

  StartRun(450.0);
  Repaint();
  EXPECT_EQ(At(450, 5), kBlue);
  EXPECT_EQ(At(1350, 5), kBlack); // first cycle only
  EXPECT_GT(voltageInk(), 0);

  // A tick that leaves the line on its pixel redraws nothing, but the table
  // follows a new voltage.
  Form->Diagram->Bitmap().SetPixel(1700, 650, 0x123456);
  const QImage before = Form->TimePaint->Bitmap().Image().copy();
  Form->Session().MutableRun().CycleClock = 450.3;
  Scan(0, 4.321);
  Repaint();
  EXPECT_EQ(At(1700, 650), 0x123456u);
  EXPECT_NE(Form->TimePaint->Bitmap().Image(), before);

  Form->Session().MutableRun().CycleClock = 451.0;
  Repaint();
  EXPECT_EQ(At(451, 5), kBlue);
  EXPECT_EQ(At(450, 5), kBlack);

  Form->Session().PosePhase(RunPhase::Idle);
  Repaint();
  EXPECT_EQ(At(451, 5), kBlack);
  EXPECT_EQ(voltageInk(), 0);
}

TEST_F(DiagramWindowTest, RunLineMoveRedrawsAndRepaintsOnlyItsTwoColumns) {
  MakeRoomy();
  StartRun(450.0);
  Repaint();
  QApplication::processEvents();
  PaintCounter counter;
  Form->Diagram->installEventFilter(&counter);
  Form->Diagram->Bitmap().SetPixel(1700, 650, 0x123456); // a full redraw would clear it

  Form->Session().MutableRun().CycleClock = 451.2;
  Repaint();
  QApplication::processEvents();
  EXPECT_EQ(At(1700, 650), 0x123456u);
  EXPECT_EQ(At(451, 5), kBlue);
  EXPECT_EQ(At(450, 5), kBlack);
  EXPECT_GE(counter.Paints, 1);
  EXPECT_TRUE((counter.Painted - QRegion(450, 0, 2, 700)).isEmpty())
      << "painted " << counter.Painted.boundingRect().width() << " x "
      << counter.Painted.boundingRect().height();
  // The window shows the moved line.
  const QImage window = Form->grab(QRect(449, 0, 4, 700)).toImage();
  for (int y = 0; y < 700; y += 50) {
    EXPECT_EQ(window.pixel(2, y) & 0xFFFFFF, At(451, y)) << y;
    EXPECT_EQ(window.pixel(1, y) & 0xFFFFFF, At(450, y)) << y;
  }

  // Apart from the marked pixel, the picture is the full drawing's.
  Form->Diagram->Bitmap().SetPixel(1700, 650, kBlack);
  TScanBitmap full;
  full.SetSize(1800, 700);
  const DiagramGeometry g = Form->Diagram->Geometry();
  DrawDiagram(full, Form->Session().MutableSetup(), g, false, 451);
  EXPECT_EQ(full.Image(), Form->Diagram->Bitmap().Image());
  Form->Diagram->removeEventFilter(&counter);
}

TEST_F(DiagramWindowTest, ATickPutsTheMovedRunLineAndNewReadingsOnScreenWithinTheTick) {
  MakeRoomy();
  StartRun(450.0);
  Form->Session().MutableRun().AdcVolts.fill(5.0);
  Repaint();
  QApplication::processEvents();
  const QImage diagramBefore = OnScreen(*Form->Diagram);
  const QImage tableBefore = OnScreen(*Form->TimePaint);
  ASSERT_EQ(diagramBefore, Form->Diagram->Bitmap().Image());
  PaintCounter diagram, table;
  Form->Diagram->installEventFilter(&diagram);
  Form->TimePaint->installEventFilter(&table);

  Form->Session().MutableRun().CycleClock = 451.2;
  Scan(2, 4.75);
  emit Form->Session().ticked();
  // On screen before the event loop runs again, and without a paint: a
  // paint asked for would wait for the next pass, and cost it.
  EXPECT_FALSE(Form->Diagram->RepaintRequested());
  EXPECT_EQ(At(451, 5), kBlue);
  EXPECT_EQ(diagram.Paints, 0);
  EXPECT_EQ(table.Paints, 0);
  const QImage diagramAfter = OnScreen(*Form->Diagram);
  EXPECT_EQ(diagramAfter, Form->Diagram->Bitmap().Image());
  EXPECT_EQ(diagramAfter.pixel(451, 5) & 0xFFFFFF, kBlue);
  EXPECT_EQ(diagramAfter.pixel(450, 5) & 0xFFFFFF, kBlack);
  std::set<int> changedColumns;
  for (int y = 0; y < diagramAfter.height(); ++y)
    for (int x = 0; x < diagramAfter.width(); ++x)
      if (diagramAfter.pixel(x, y) != diagramBefore.pixel(x, y))
        changedColumns.insert(x);
  EXPECT_EQ(changedColumns, (std::set<int>{450, 451}));
  const QImage tableAfter = OnScreen(*Form->TimePaint);
  EXPECT_NE(tableAfter, tableBefore) << "the new reading";
  EXPECT_EQ(tableAfter, Form->TimePaint->Bitmap().Image().convertToFormat(QImage::Format_RGB32));

  // A tick that moves the line by less than a pixel puts and paints nothing.
  Form->Diagram->Bitmap().SetPixel(451, 300, 0x123456); // shown only by a put of column 451
  Form->Session().MutableRun().CycleClock = 451.3;
  emit Form->Session().ticked();
  QApplication::processEvents();
  EXPECT_EQ(diagram.Paints, 0);
  EXPECT_EQ(OnScreen(*Form->Diagram), diagramAfter);
  Form->Diagram->removeEventFilter(&diagram);
  Form->TimePaint->removeEventFilter(&table);
}

TEST_F(DiagramWindowTest, TableRedrawsOnlyCellsWhoseTextsChanged) {
  MakeRoomy();
  StartRun(450.0);
  Form->Session().MutableRun().AdcVolts.fill(5.0);
  Repaint();
  QApplication::processEvents();
  PaintCounter counter;
  Form->TimePaint->installEventFilter(&counter);
  TScanBitmap &t = Form->TimePaint->Bitmap();
  t.SetPixel(300, 140, 0x123456); // in no cell's text; a full redraw clears it
  const QImage before = OnScreen(*Form->TimePaint);

  Scan(0, 5.0002); // below the shown digits
  Repaint();
  QApplication::processEvents();
  EXPECT_EQ(t.GetPixel(300, 140), 0x123456u);
  EXPECT_EQ(counter.Paints, 0);
  EXPECT_EQ(OnScreen(*Form->TimePaint), before);

  Scan(2, 4.75);
  Repaint();
  QApplication::processEvents();
  EXPECT_EQ(t.GetPixel(300, 140), 0x123456u);
  // Only the changed cell reaches the screen, straight from the picture.
  const QImage after = OnScreen(*Form->TimePaint);
  const QRect cell(256, 48, 64, 16);
  QRegion changed;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      const QPoint p(x, y);
      ASSERT_EQ(after.pixel(p), cell.contains(p) ? t.Image().pixel(p) : before.pixel(p))
          << x << "," << y;
      if (after.pixel(p) != before.pixel(p))
        changed += QRect(p, QSize(1, 1));
    }
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_TRUE((changed - cell).isEmpty());
  EXPECT_EQ(counter.Paints, 0);

  t.SetPixel(300, 140, PixelOf(Form->palette().color(QPalette::Button)));
  TScanBitmap full;
  full.SetSize(t.Width(), t.Height());
  DrawTimingTable(full, Form->Session().MutableSetup(), true, Form->Session().MutableRun().AdcVolts,
                  RefFromColor(Form->palette().color(QPalette::Button)),
                  RefFromColor(Form->palette().color(QPalette::ButtonText)));
  EXPECT_EQ(full.Image(), t.Image());
  Form->TimePaint->removeEventFilter(&counter);
}

TEST_F(DiagramWindowTest, ResizeRebuildsThePictureAtTheNewSize) {
  MakeRoomy();
  Form->Diagram->Bitmap().SetPixel(10, 10, 0x123456);
  Form->resize(1000, 300 + 24 + 289);
  Form->Diagram->Paint();
  EXPECT_EQ(Form->Diagram->Bitmap().Width(), 1000);
  EXPECT_EQ(Form->Diagram->Bitmap().Height(), 300);
  EXPECT_EQ(At(10, 10), kBlack);
}

TEST_F(DiagramWindowTest, AreasWithoutRoomShowTheBackgroundOnly) {
  Form->show();
  Settle();
  for (int diagramHeight : {0, 3, 6}) { // no area, no rows (6 < PSCount + 1)
    Form->resize(900, diagramHeight + 24 + 289);
    Form->Diagram->Paint();
    ASSERT_EQ(Form->Diagram->Bitmap().Height(), diagramHeight);
    for (int y = 0; y < diagramHeight; ++y)
      for (int x = 0; x < 900; ++x)
        ASSERT_EQ(At(x, y), kBlack) << x << "," << y;
    Form->grab(); // the window's own paint copes too
    Press(0, diagramHeight / 2);
    EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  }
}

TEST_F(DiagramWindowTest, PressOnAnEdgeStartsADragAndStopsTheCorrection) {
  MakeRoomy();
  Form->Diagram->SetCorrecting(true);
  Form->GoButton->setEnabled(true);
  Press(2, 100); // channel 0's On edge at x = 0, tolerance 4
  EXPECT_TRUE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Diagram->Drag().DragEdge, EdgeKind::On);
  EXPECT_EQ(Form->Diagram->Drag().DragChannel, 0);
  EXPECT_EQ(Form->Diagram->Drag().DragOffsetX, 2);
  EXPECT_FALSE(Form->Diagram->Correcting());
  EXPECT_FALSE(Form->GoButton->isEnabled());
  EXPECT_FALSE(Form->StopButton->isEnabled());

  // Moves within the same second change nothing and ask for no redraw.
  Form->Diagram->Paint();
  const bool dirty = Form->Session().MutableSetup().SettingsDirty;
  Move(2, 100);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].On, 0);
  EXPECT_FALSE(Form->Diagram->RepaintRequested());
  EXPECT_EQ(Form->Session().MutableSetup().SettingsDirty, dirty);
}

TEST_F(DiagramWindowTest, DragToSecondFiveThenCorrectionShiftsBackAndSaves) {
  MakeRoomy();
  Press(0, 100);
  Move(5, 100);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].On, 5);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[5].On, 10);
  EXPECT_TRUE(Form->Session().MutableSetup().SettingsDirty);
  EXPECT_TRUE(Form->Diagram->RepaintRequested());
  Form->Diagram->Paint();
  EXPECT_EQ(At(1, 1), kDarkRed); // invalid while dragging
  EXPECT_FALSE(Form->Diagram->Correcting());

  Release(5, 100);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  EXPECT_TRUE(Form->Diagram->Correcting());
  std::vector<int32_t> on;
  for (int tick = 0; tick < 3; ++tick) {
    ASSERT_TRUE(Form->Diagram->Correcting()) << "tick " << tick;
    Form->Diagram->CorrectionTick();
    on.push_back(Form->Session().MutableSetup().Channels[0].On);
  }
  EXPECT_EQ(on, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(Form->Session().MutableSetup().Channels[5].On, 5);
  EXPECT_FALSE(Form->Diagram->Correcting());                  // valid again: stopped
  EXPECT_FALSE(Form->Session().MutableSetup().SettingsDirty); // and saved
  EXPECT_TRUE(Form->Diagram->RepaintRequested());
}

TEST_F(DiagramWindowTest, OtherButtonsDoNotPressButAnyReleaseEndsTheDrag) {
  MakeRoomy();
  Form->Diagram->SetCorrecting(true);
  Press(0, 100, Qt::RightButton);
  Press(0, 100, Qt::MiddleButton);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  EXPECT_TRUE(Form->Diagram->Correcting());

  Press(0, 100);
  ASSERT_TRUE(Form->Diagram->Drag().Dragging);
  Release(0, 100, Qt::RightButton);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
}

TEST_F(DiagramWindowTest, PressOnNothingStopsTheViewAnimationWhereItIs) {
  MakeRoomy();
  Form->Session().MutableSetup().ViewSpanSecs = 1000;
  Form->Diagram->CommitSetup();
  ASSERT_TRUE(Form->Diagram->Correcting());
  Form->Diagram->CorrectionTick();
  EXPECT_EQ(Form->Session().MutableSetup().ViewSpanSecs, 1400);
  Press(400, 5);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  EXPECT_FALSE(Form->Diagram->Correcting());
  Form->Diagram->CorrectionTick(); // a tick still queued does nothing
  EXPECT_EQ(Form->Session().MutableSetup().ViewSpanSecs, 1400);
  Release(400, 5);
  EXPECT_FALSE(Form->Diagram->Correcting()); // no drag, no commit
}

TEST_F(DiagramWindowTest, MovingWithoutAButtonOnlyChangesTheCursor) {
  MakeRoomy();
  const auto before = Form->Session().MutableSetup().Channels;
  Form->Diagram->setCursor(Qt::ArrowCursor);
  Move(0, 100, Qt::NoButton);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::SizeHorCursor);
  Move(16, 100, Qt::NoButton);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::SizeHorCursor);
  Move(8, 100, Qt::NoButton); // between the edges, beyond both tolerances
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::ArrowCursor);
  Move(0, 50, Qt::NoButton); // between rows
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::ArrowCursor);
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(Form->Session().MutableSetup().Channels[k].On, before[k].On);
    EXPECT_EQ(Form->Session().MutableSetup().Channels[k].Off, before[k].Off);
  }
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
}

TEST_F(DiagramWindowTest, HeldMoveStartsADragWithoutMovingAndAnUnheldMoveEndsIt) {
  MakeRoomy();
  Move(300, 5); // held, nothing under it: no drag, the correction stops
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  Move(16, 100); // held over channel 0's Off edge: grabbed, not moved
  ASSERT_TRUE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Diagram->Drag().DragEdge, EdgeKind::Off);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].Off, 16);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::SizeHorCursor);
  Move(40, 300); // the drag follows x anywhere
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].Off, 40);
  Move(40, 300, Qt::NoButton);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].Off, 40);
}

TEST_F(DiagramWindowTest, NothingHappensWhileARunIsActive) {
  MakeRoomy();
  Form->Session().MutableSetup().Channels[0].On = 3; // invalid: a correction tick would act
  Form->Diagram->SetCorrecting(true);
  StartRun(0.0);
  Form->Diagram->setCursor(Qt::ArrowCursor);
  Press(0, 100);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  Move(0, 100, Qt::NoButton);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::ArrowCursor);
  Move(10, 100);
  Release(10, 100);
  Form->Diagram->CorrectionTick();
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].On, 3);
  EXPECT_TRUE(Form->Diagram->Correcting());

  // A drag in progress when the run is found active is left alone too.
  Form->Session().PosePhase(RunPhase::Idle);
  Form->Session().MutableSetup().Channels[0].On = 0;
  Press(0, 100);
  ASSERT_TRUE(Form->Diagram->Drag().Dragging);
  StartRun(0.0);
  Move(20, 100);
  Release(20, 100);
  EXPECT_TRUE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].On, 0);
}

TEST_F(DiagramWindowTest, QtMouseEventsReachTheHandlersWithFlooredPositions) {
  MakeRoomy();
  Send(QEvent::MouseButtonPress, QPointF(0.7, 100.2), Qt::LeftButton, Qt::LeftButton);
  ASSERT_TRUE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Diagram->Drag().DragOffsetX, 0);
  Send(QEvent::MouseMove, QPointF(-0.5, 100.0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].On, -1); // floor, not truncation
  Send(QEvent::MouseButtonRelease, QPointF(-0.5, 100.0), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);

  Send(QEvent::MouseButtonDblClick, QPointF(16.0, 100.0), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(Form->Diagram->Drag().Dragging);
  EXPECT_EQ(Form->Diagram->Drag().DragEdge, EdgeKind::Off);
  Send(QEvent::MouseButtonRelease, QPointF(16.0, 100.0), Qt::LeftButton, Qt::NoButton);

  // A press on the control panel is not a press on the diagram.
  Form->Diagram->SetCorrecting(true);
  DeliverPress(QPoint(50, 900));
  DeliverRelease(QPoint(50, 900));
  EXPECT_TRUE(Form->Diagram->Correcting());
}

// A press on one of the window's children, held and moved over an edge of
// the diagram, belongs to that child: no edge is grabbed, moved or saved.
struct ChildPress {
  const char *Name;
  QPoint At; // window position, in MakeRoomy's 1800 x 1013 window
  QWidget *(*Child)(const TMainForm &);
};

class PressOnAChild : public DiagramWindowTest, public testing::WithParamInterface<ChildPress> {};

TEST_P(PressOnAChild, HeldMoveIntoTheDiagramDragsNothing) {
  MakeRoomy();
  Form->DonePanel->show(); // as during a run, so that it can be pressed
  const ChildPress &c = GetParam();
  QWidget *hit = Form->childAt(c.At);
  QWidget *child = c.Child(*Form);
  ASSERT_TRUE(hit == child || child->isAncestorOf(hit))
      << "the press lands on " << hit->objectName().toStdString();
  const auto before = Form->Session().MutableSetup().Channels;
  const std::string settings = Bench.Dir.filePath(QStringLiteral("Kivota_6.reg")).toStdString();
  const std::string stored = ReadFile(settings);
  ASSERT_FALSE(stored.empty());
  Form->Diagram->SetCorrecting(true);

  DeliverPress(c.At);
  DeliverMove(QPoint(16, 100)); // channel 0's Off edge
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  DeliverMove(QPoint(40, 100));
  DeliverRelease(QPoint(40, 100));

  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
  for (int k = 0; k < kChannelCount; ++k) {
    EXPECT_EQ(Form->Session().MutableSetup().Channels[k].On, before[k].On) << k;
    EXPECT_EQ(Form->Session().MutableSetup().Channels[k].Off, before[k].Off) << k;
  }
  EXPECT_TRUE(Form->Diagram->Correcting()) << "the correction was not stopped";
  EXPECT_TRUE(ReadFile(settings) == stored) << "the settings were saved";

  // The next press on the diagram drags as ever.
  DeliverPress(QPoint(16, 100));
  DeliverMove(QPoint(20, 100));
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].Off, 20);
  DeliverRelease(QPoint(20, 100));
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);
}

INSTANTIATE_TEST_SUITE_P(
    Children, PressOnAChild,
    testing::Values(ChildPress{"ControlPanel", QPoint(450, 784),
                               [](const TMainForm &f) { return f.ControlPanel; }},
                    ChildPress{"ProgressBar", QPoint(900, 712),
                               [](const TMainForm &f) -> QWidget * { return f.ProgressBar; }},
                    ChildPress{"TimingTable", QPoint(372, 846),
                               [](const TMainForm &f) -> QWidget * { return f.TimePaint; }},
                    ChildPress{"FinishTimes", QPoint(600, 750),
                               [](const TMainForm &f) { return f.DonePanel; }}),
    [](const testing::TestParamInfo<ChildPress> &info) { return std::string(info.param.Name); });

TEST_F(DiagramWindowTest, ADragEndedOverThePanelLeavesThePanelsTheirArrow) {
  MakeRoomy();
  DeliverPress(QPoint(16, 100));
  ASSERT_TRUE(Form->Diagram->Drag().Dragging);
  DeliverMove(QPoint(450, 784)); // the window keeps the mouse over the panel
  EXPECT_EQ(Form->Session().MutableSetup().Channels[0].Off, 450);
  EXPECT_EQ(Form->Diagram->cursor().shape(), Qt::SizeHorCursor);
  DeliverRelease(QPoint(450, 784));
  EXPECT_FALSE(Form->Diagram->Drag().Dragging);

  for (QWidget *w : {Form->ControlPanel, static_cast<QWidget *>(Form->ProgressBar),
                     static_cast<QWidget *>(Form->TimePaint), Form->DonePanel,
                     static_cast<QWidget *>(Form->ProcessReportLabel)})
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor) << w->objectName().toStdString();
  EXPECT_EQ(Form->RepeatEdit->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(Form->windowHandle()->cursor().shape(), Qt::ArrowCursor)
      << "the cursor shown over the panel once the button is up";
}

} // namespace
