#pragma once
// TTimingTableView: the timing table below the diagram. It keeps its picture
// off screen and follows the session: a change of the setup, of the run's
// state or of the palette draws it afresh; a tick only takes new readings, at
// the pace of TReadingPace, and repaints just the cells whose text changed.

#include "diagram/DiagramState.h"
#include "run/ReadingPace.h"

#include <QWidget>

#include <array>
#include <memory>

class TBenchSession;
class TScanBitmap;

class TTimingTableView : public QWidget {
public:
  TTimingTableView(const TBenchSession &session, QWidget *parent);
  ~TTimingTableView() override;

  // Draws the whole table from the setup and the latest scan.
  void Redraw();
  // Brings the table up to date: drawn afresh when its layout changed,
  // otherwise the readings when they are due.
  void Refresh();

  TScanBitmap &Bitmap() { return *Picture; }
  const TScanBitmap &Bitmap() const { return *Picture; }
  // The readings the "V" column is drawn from.
  const std::array<double, 16> &ShownVolts() const { return Volts; }
  // The text of every cell as the picture shows it.
  const TableTexts &ShownCells() const { return Cells; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  struct Colors {
    uint32_t Face;
    uint32_t Text;
  };
  Colors ColorsNow() const;
  RunDisplayState DisplayState() const;
  void TakeLatestReadings();
  void DrawPicture();

  const TBenchSession &Session;
  std::unique_ptr<TScanBitmap> Picture;
  bool HavePicture = false;
  TablePictureKey Shown; // what the picture was drawn from
  TableTexts Cells;      // the texts it shows
  std::array<double, 16> Volts{};
  TReadingPace Pace;
};
