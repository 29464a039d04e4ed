#include "app/MainForm.h"

#include "app/ErrorBox.h"
#include "diagram/DiagramView.h"
#include "diagram/TimingTableView.h"
#include "platform/Regional.h"
#include "setup/SetupFields.h"
#include "support/TimeText.h"
#include "support/TintProgress.h"

#include <QApplication>
#include <QResizeEvent>

#include <algorithm>
#include <exception>

namespace {

constexpr int kPanelHeight = 289;
constexpr int kProgressHeight = 24;

TLabel *MakeLabel(QWidget *parent, const char *name, int x, int y, int w, int h,
                  const QString &text, Qt::Alignment align, bool wrap = false) {
  auto *label = new TLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(x, y, w, h);
  label->setAlignment(align);
  label->setWordWrap(wrap);
  label->SetText(text);
  return label;
}

TEdit *MakeEdit(QWidget *parent, const QString &name, int x, int y, int w, int h) {
  auto *edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(x, y, w, h);
  return edit;
}

QPushButton *MakeButton(QWidget *parent, const char *name, int x, int y, int w, int h,
                        const QString &caption) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, w, h);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

} // namespace

TMainForm::TMainForm(MainFormEnv env, QWidget *parent)
    // The session takes what is its own; the caption's flag stays here.
    : QWidget(parent),
      Sess(std::make_unique<TBenchSession>(std::move(static_cast<BenchSessionEnv &>(env)))) {
  // The settings file holds the window's place as it stands at each save.
  Sess->SetPlaceSource([this] { return WindowPlace{width(), height(), x(), y()}; });

  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(env.SimulatedBench ? QStringLiteral("Dorvix Kivota 6 (simulated bench)")
                                    : QStringLiteral("Dorvix Kivota 6"));
  BuildControls();
  WireEvents();
  WireSession();
  USBReportLabel->SetText(Sess->DeviceReport());

  try {
    FormCreate();
  } catch (const std::exception &e) {
    // The window opens as far as it was built.
    ReportError(QString::fromUtf8(e.what()));
  }
}

TMainForm::~TMainForm() {
  // QWidget's own destructor closes the window, which moves the focus out of
  // a field; by then this object is gone, so nothing of the children may call
  // back into it any more.
  // The control classes have no meta-objects of their own, so they are told
  // apart with dynamic_cast rather than with findChildren's qobject_cast.
  for (QObject *child : findChildren<QObject *>()) {
    QObject::disconnect(child, nullptr, this, nullptr);
    if (auto *edit = dynamic_cast<TEdit *>(child)) {
      edit->OnExit = nullptr;
      edit->OnKeyDown = nullptr;
    }
  }
  // The two views read the session, which is gone before QWidget's own
  // destructor deletes the children: they go first.
  delete Diagram;
  delete TimePaint;
}

void TMainForm::BuildControls() {
  Diagram = new TDiagramView(*Sess, this);
  ControlPanel = new QWidget(this);
  ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
  ControlPanel->setAutoFillBackground(true);
  QWidget *p = ControlPanel;
  const auto centre = Qt::AlignCenter;
  const auto hcentre = Qt::AlignHCenter | Qt::AlignTop;
  const auto vcentre = Qt::AlignLeft | Qt::AlignVCenter;

  Label1 = MakeLabel(p, "Label1", 0, 0, 105, 17, QStringLiteral("Repeat Cycle"), centre, true);
  RepeatEdit = MakeEdit(p, QStringLiteral("RepeatEdit"), 8, 16, 89, 21);
  Label6 = MakeLabel(p, "Label6", 0, 40, 105, 17, QStringLiteral("Overall Time"), centre, true);
  TotalTimeEdit = MakeEdit(p, QStringLiteral("TotalTimeEdit"), 8, 56, 89, 21);
  Label7 = MakeLabel(p, "Label7", 0, 80, 105, 17, QStringLiteral("Log Every"), centre, true);
  LogTimeEdit = MakeEdit(p, QStringLiteral("LogTimeEdit"), 8, 96, 89, 21);
  LogCycleLabel = MakeLabel(p, "LogCycleLabel", 0, 120, 105, 17, QStringLiteral("Cycles"), hcentre);
  Label8 = MakeLabel(p, "Label8", 112, 8, 57, 21, QStringLiteral("Customer"), vcentre);
  CustomerEdit = MakeEdit(p, QStringLiteral("CustomerEdit"), 168, 8, 169, 21);
  Label9 = MakeLabel(p, "Label9", 112, 32, 57, 21, QStringLiteral("Ref #"), vcentre);
  RefNumEdit = MakeEdit(p, QStringLiteral("RefNumEdit"), 168, 32, 169, 21);
  RedetectButton = MakeButton(p, "RedetectButton", 120, 56, 73, 33, QStringLiteral("Redetect"));
  DetectLabel = MakeLabel(p, "DetectLabel", 120, 88, 73, 49, QString(), centre);
  Label2 = MakeLabel(p, "Label2", 216, 96, 57, 25, QStringLiteral("Relays"), centre);
  RelaysEdit = MakeEdit(p, QStringLiteral("RelaysEdit"), 224, 72, 25, 24);
  RelaysUpButton = MakeButton(p, "RelaysUpButton", 248, 72, 17, 12, QStringLiteral("/\\"));
  RelaysDnButton = MakeButton(p, "RelaysDnButton", 248, 84, 17, 12, QStringLiteral("\\/"));
  for (QPushButton *b : {RelaysUpButton, RelaysDnButton}) {
    QFont f = b->font();
    f.setPixelSize(9);
    b->setFont(f);
  }
  TimePaint = new TTimingTableView(*Sess, p);
  TimePaint->setObjectName(QStringLiteral("TimePaint"));
  TimePaint->setGeometry(272, 72, 321, 145);
  ViewLabel = MakeLabel(p, "ViewLabel", 344, 8, 153, 17, QString(), hcentre);
  ViewTrack = new TTrackBar(p);
  ViewTrack->setObjectName(QStringLiteral("ViewTrack"));
  ViewTrack->setGeometry(344, 24, 153, 25);
  ViewTrack->setMinimum(1);
  ViewTrack->setMaximum(10);
  ViewTrack->setValue(1);
  ViewTrack->setTickInterval(1);
  ViewTrack->setSingleStep(1);
  ViewTrack->setPageStep(1);
  ViewTrack->setTickPosition(QSlider::TicksBelow);
  ViewTrack->setFocusPolicy(Qt::StrongFocus);

  DonePanel = new QWidget(p);
  DonePanel->setObjectName(QStringLiteral("DonePanel"));
  DonePanel->setGeometry(504, 0, 193, 49);
  DonePanel->hide();
  CountdownLabel = MakeLabel(DonePanel, "CountdownLabel", 0, 0, 193, 17, QString(), hcentre);
  DoneCycleLabel = MakeLabel(DonePanel, "DoneCycleLabel", 0, 16, 193, 17, QString(), hcentre);
  DoneAllLabel = MakeLabel(DonePanel, "DoneAllLabel", 0, 32, 193, 17, QString(), hcentre);
  // The finish times carry a date in the user's format; a smaller face keeps
  // them within the panel, as small as a long date needs.
  for (TLabel *label : {CountdownLabel, DoneCycleLabel, DoneAllLabel})
    label->ShrinkToFit(10);
  CompletedLabel = MakeLabel(p, "CompletedLabel", 504, 48, 193, 17, QString(), hcentre);
  Label4 = MakeLabel(p, "Label4", 600, 72, 41, 17, QStringLiteral("Tar. V"), hcentre);
  Label5 = MakeLabel(p, "Label5", 648, 72, 41, 17, QStringLiteral("Tol. V"), hcentre);
  for (int k = 0; k < kChannelCount; ++k) {
    VTarEdits[k] = MakeEdit(p, QStringLiteral("VTarEdit%1").arg(k), 600, 88 + 16 * k, 41, 16);
    VTarEdits[k]->hide();
    VTolEdits[k] = MakeEdit(p, QStringLiteral("VTolEdit%1").arg(k), 648, 88 + 16 * k, 41, 16);
    VTolEdits[k]->hide();
    for (TEdit *e : {VTarEdits[k], VTolEdits[k]}) {
      QFont f = e->font();
      f.setPixelSize(11);
      e->setFont(f);
      e->setTextMargins(0, -2, 0, -2);
    }
  }
  GoButton = MakeButton(p, "GoButton", 704, 8, 73, 25, QStringLiteral("Start"));
  StopButton = MakeButton(p, "StopButton", 704, 40, 73, 25, QStringLiteral("End"));
  ResetButton = MakeButton(p, "ResetButton", 704, 72, 73, 25, QStringLiteral("Reset"));
  ResumeButton = MakeButton(p, "ResumeButton", 704, 104, 73, 25, QStringLiteral("Resume"));
  ResetButton->setToolTip(QStringLiteral("Reset overall countdown and clear fault."));
  ResumeButton->setToolTip(QStringLiteral("Resume overall countdown and clear fault."));
  for (QPushButton *b : {GoButton, StopButton, ResetButton, ResumeButton})
    b->setEnabled(false);
  ProcessReportLabel =
      MakeLabel(p, "ProcessReportLabel", 0, kPanelHeight - 64, kDefaultClientWidth, 40,
                QStringLiteral("Drag the rise and fall lines to adjust them."), centre, true);
  USBReportLabel = MakeLabel(p, "USBReportLabel", 0, kPanelHeight - 24, kDefaultClientWidth, 24,
                             QString(), centre);

  // Keyboard focus order.
  QList<QWidget *> order{RepeatEdit, TotalTimeEdit,  LogTimeEdit, CustomerEdit,   RefNumEdit,
                         ViewTrack,  RedetectButton, RelaysEdit,  RelaysUpButton, RelaysDnButton};
  for (int k = 0; k < kChannelCount; ++k) {
    order.append(VTarEdits[k]);
    order.append(VTolEdits[k]);
  }
  order.append({GoButton, StopButton, ResetButton, ResumeButton});
  for (int i = 0; i + 1 < order.size(); ++i)
    QWidget::setTabOrder(order[i], order[i + 1]);
}

void TMainForm::WireEvents() {
  const SetupFieldControls fields{.RepeatEdit = RepeatEdit,
                                  .TotalTimeEdit = TotalTimeEdit,
                                  .LogTimeEdit = LogTimeEdit,
                                  .LogCycleLabel = LogCycleLabel,
                                  .ViewTrack = ViewTrack,
                                  .ViewLabel = ViewLabel,
                                  .RelaysEdit = RelaysEdit,
                                  .RelaysUpButton = RelaysUpButton,
                                  .RelaysDnButton = RelaysDnButton,
                                  .VTarEdits = VTarEdits,
                                  .VTolEdits = VTolEdits,
                                  .CustomerEdit = CustomerEdit,
                                  .RefNumEdit = RefNumEdit};
  Fields = std::make_unique<TSetupFields>(fields, *Sess);
  // An edited field commits the setup as a finished drag does.
  connect(Fields.get(), &TSetupFields::setupEdited, Diagram, [this] { Diagram->CommitSetup(); });
  connect(Fields.get(), &TSetupFields::viewStoreFailed, this,
          [](const QString &text) { ReportError(text); });
  connect(RedetectButton, &QPushButton::clicked, this, [this] { RedetectButtonClick(); });
  connect(GoButton, &QPushButton::clicked, this, [this] { GoButtonClick(); });
  connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
  connect(ResetButton, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
  connect(ResumeButton, &QPushButton::clicked, this, [this] { ResumeButtonClick(); });
}

void TMainForm::FormCreate() {
  // 3. The progress bar, directly above the control panel.
  ProgressBar = new TTintProgress(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setFixedHeight(kProgressHeight);
  ProgressBar->show();

  // 6. The finish-time pattern, from the regional settings as they are now.
  DoneTimeFormat = DoneTimePattern(SystemRegional());

  // 8. The client size and the minimum width.
  resize(kDefaultClientWidth, kDefaultClientHeight);
  setMinimumWidth(kDefaultClientWidth);
  LayoutPanels();

  // 9-10. The INI file and the settings store.
  Sess->ReadIniFile();
  const StoredPlace place = Sess->LoadSettings();
  // resize() keeps the window's minimum width; move() places the frame.
  if (place.ClientWidth)
    resize(*place.ClientWidth, height());
  if (place.ClientHeight)
    resize(width(), *place.ClientHeight);
  if (place.Left)
    move(*place.Left, y());
  if (place.Top)
    move(x(), *place.Top);

  // 11-14. The view.
  Fields->ShowView();
  Sess->SettleView();

  // 16-17. The field texts; each change handler runs as the text is set.
  Fields->ShowFields();

  // 18. Find the boards.
  RedetectButton->click();

  // 19. Settle the schedule and the view.
  Diagram->SetCorrecting(true);
}

void TMainForm::LayoutPanels() {
  const int w = width();
  const int h = height();
  const int diagramHeight = std::max(0, h - kPanelHeight - kProgressHeight);
  Diagram->setGeometry(0, 0, w, diagramHeight);
  ControlPanel->setGeometry(0, h - kPanelHeight, w, kPanelHeight);
  ProcessReportLabel->setGeometry(0, kPanelHeight - 64, w, 40);
  USBReportLabel->setGeometry(0, kPanelHeight - 24, w, 24);
  if (ProgressBar)
    ProgressBar->setGeometry(0, h - kPanelHeight - kProgressHeight, w, kProgressHeight);
}

void TMainForm::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  LayoutPanels();
}

void TMainForm::GoButtonClick() {
  if (Sess->RunActive())
    Sess->Pause();
  else if (!Sess->Start())
    QApplication::beep();
}

void TMainForm::WireSession() {
  TBenchSession *s = Sess.get();
  connect(s, &TBenchSession::stateChanged, this, [this] { ShowRunState(); });
  connect(s, &TBenchSession::setupChanged, this, [this] { ShowRunState(); });
  // The diagram and the table put what a tick changed on screen themselves,
  // at once; a progress bar that moved is painted in the next pass.
  connect(s, &TBenchSession::ticked, this, [this] {
    ProgressBar->SetPosition(Sess->ProgressSecs());
    Diagram->ShowTick();
  });
  connect(s, &TBenchSession::runStarted, this, [this] {
    DoneCycleLabel->SetText(QString());
    DoneAllLabel->SetText(QString());
    DonePanel->show();
    ProgressBar->SetMax(Sess->Setup().CountdownTotalSecs);
    ProgressBar->SetPosition(0);
  });
  connect(s, &TBenchSession::runEnded, this, [this] {
    DonePanel->hide();
    CompletedLabel->SetText(QString());
  });
  connect(s, &TBenchSession::overallLeftChanged, this, [this] { ShowOverallLeft(); });
  connect(s, &TBenchSession::doneTimesChanged, this, [this] { ShowDoneTimes(); });
  connect(s, &TBenchSession::cycleCompleted, this, [this] {
    CompletedLabel->SetText(QString::number(Sess->Run().CyclesCompleted) +
                            QStringLiteral(" Cycles Completed"));
  });
  connect(s, &TBenchSession::processReportChanged, ProcessReportLabel, &TLabel::SetText);
  connect(s, &TBenchSession::deviceReportChanged, USBReportLabel, &TLabel::SetText);
  connect(s, &TBenchSession::detectionChanged, DetectLabel, &TLabel::SetText);
}

void TMainForm::ShowRunState() {
  const bool active = Sess->RunActive();
  GoButton->setText(active ? QStringLiteral("Pause") : QStringLiteral("Start"));
  const bool ready = Sess->Ready();
  GoButton->setEnabled(ready);
  StopButton->setEnabled(ready);
  ResetButton->setEnabled(Sess->HaltClearable());
  ResumeButton->setEnabled(Sess->HaltClearable());
  // The fields that would change the schedule or the relay count under a
  // running test; the identity texts, the log interval and the view stay open.
  for (QWidget *control :
       {static_cast<QWidget *>(RedetectButton), static_cast<QWidget *>(RepeatEdit),
        static_cast<QWidget *>(TotalTimeEdit), static_cast<QWidget *>(RelaysEdit),
        static_cast<QWidget *>(RelaysUpButton), static_cast<QWidget *>(RelaysDnButton)})
    control->setEnabled(!active);
  for (int k = 0; k < kChannelCount; ++k) {
    VTarEdits[k]->setEnabled(!active);
    VTolEdits[k]->setEnabled(!active);
  }
  ProgressBar->SetPosition(Sess->ProgressSecs());
}

void TMainForm::ShowOverallLeft() {
  CountdownLabel->SetText(QStringLiteral("Overall Left: ") +
                          QString::fromStdString(SecsToText(Sess->Run().OverallLeftSecs, 0)));
}

void TMainForm::ShowDoneTimes() {
  ShowOverallLeft();
  // In the user's locale, for its own AM/PM words as its long time shows them.
  const QLocale locale = UserLocale();
  DoneCycleLabel->SetText(QStringLiteral("Cycle Done: ") +
                          locale.toString(Sess->CycleDoneAt(), DoneTimeFormat));
  DoneAllLabel->SetText(QStringLiteral("Overall Done: ") +
                        locale.toString(Sess->OverallDoneAt(), DoneTimeFormat));
}
