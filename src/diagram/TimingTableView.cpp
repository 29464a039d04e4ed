#include "diagram/TimingTableView.h"

#include "diagram/DiagramDraw.h"
#include "run/BenchSession.h"
#include "support/PutOnScreen.h"
#include "support/ScanBitmap.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

namespace {

// Everything of the table's key but the voltages: while it stays, only cell
// texts can change, and a cell whose text stays keeps its pixels.
TablePictureKey LayoutOf(TablePictureKey key) {
  key.VoltBits = {};
  return key;
}

} // namespace

TTimingTableView::TTimingTableView(const TBenchSession &session, QWidget *parent)
    : QWidget(parent), Session(session), Picture(std::make_unique<TScanBitmap>()),
      Pace(session.CounterFrequency() / kReadingsPerSecond) {
  // Every pixel is the picture's: nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  for (auto signal : {&TBenchSession::setupChanged, &TBenchSession::runEnded})
    connect(&session, signal, this, [this] { Refresh(); });
  // A run shows itself from its first tick on, with that tick's scan; a halt
  // shows at the next tick, which still scans. Between two refreshes of the
  // readings a tick changes nothing else the table shows: its layout follows
  // the setup, the palette and whether a run is active, and a run that
  // starts, halts, resumes or ends makes the readings due at once. Most
  // ticks stop here.
  connect(&session, &TBenchSession::ticked, this, [this] {
    if (!HavePicture || Pace.Due(Session.Run().LastTick, DisplayState()))
      Refresh();
  });
}

TTimingTableView::~TTimingTableView() = default;

TTimingTableView::Colors TTimingTableView::ColorsNow() const {
  const QPalette &p = palette();
  return {RefFromColor(p.color(QPalette::Button)), RefFromColor(p.color(QPalette::ButtonText))};
}

RunDisplayState TTimingTableView::DisplayState() const {
  if (!Session.RunActive())
    return RunDisplayState::Idle;
  return Session.Halted() ? RunDisplayState::Halted : RunDisplayState::Running;
}

// The readings shown become the latest scan's (the run tick's counter value
// dates it).
void TTimingTableView::TakeLatestReadings() {
  Volts = Session.Run().AdcVolts;
  Pace.Shown(Session.Run().LastTick, DisplayState());
}

void TTimingTableView::Redraw() {
  DrawPicture();
  update();
}

void TTimingTableView::DrawPicture() {
  // A table drawn afresh (the run started or ended, the setup or the palette
  // changed) shows the latest scan.
  if (Picture->Width() != width() || Picture->Height() != height())
    Picture->SetSize(width(), height());
  TakeLatestReadings();
  const Colors c = ColorsNow();
  const SetupState &setup = Session.Setup();
  const bool running = Session.RunActive();
  DrawTimingTable(*Picture, setup, running, Volts, c.Face, c.Text);
  Shown = MakeTableKey(setup, running, Volts, c.Face, c.Text);
  Cells = MakeTableTexts(setup, running, Volts);
  HavePicture = true;
}

void TTimingTableView::Refresh() {
  const Colors c = ColorsNow();
  const SetupState &setup = Session.Setup();
  const bool running = Session.RunActive();
  const TablePictureKey layout = LayoutOf(MakeTableKey(setup, running, {}, c.Face, c.Text));
  if (!HavePicture || layout != LayoutOf(Shown)) {
    Redraw();
    return;
  }
  // Between two refreshes the readings shown stay as they are, however the
  // scans move.
  if (!Pace.Due(Session.Run().LastTick, DisplayState()))
    return;
  TakeLatestReadings();
  const TablePictureKey key = MakeTableKey(setup, running, Volts, c.Face, c.Text);
  if (key == Shown)
    return;
  // Readings move in digits the table does not show most of the time.
  std::array<QRect, 45> changed;
  const int n = UpdateTimingTable(*Picture, Cells, MakeTableTexts(setup, running, Volts), c.Face,
                                  c.Text, changed);
  Shown = key;
  QRegion cells;
  for (int i = 0; i < n; ++i)
    cells += changed[static_cast<size_t>(i)];
  // New readings go straight to the screen, as the run line does.
  if (!PutOnScreenNow(*this, Picture->Image(), cells))
    update(cells);
}

void TTimingTableView::paintEvent(QPaintEvent *event) {
  if (!HavePicture || Picture->Width() != width() || Picture->Height() != height())
    DrawPicture();
  QPainter painter(this);
  for (const QRect &r : event->region())
    painter.drawImage(r.topLeft(), Picture->Image(), r);
}

void TTimingTableView::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange)
    Refresh();
}
