#include "device/Detection.h"

#include "app/MainForm.h"
#include "support/TimeText.h"

#include <QPushButton>

#include <limits>

namespace {

constexpr uint32_t kIndexCount = 32;

// One relay board read, 4 bytes of which the low byte holds the relays.
bool ReadRelays(const VelmioApi &api, uint32_t device, uint32_t &image) {
  uint8_t lines[4] = {0, 0, 0, 0};
  if (api.ReadLines(device, lines) != 0)
    return false;
  image = lines[0];
  return true;
}

} // namespace

DetectionResult DetectDevices(const VelmioApi &api, uint32_t relayState) {
  DetectionResult result;
  result.RelayState = relayState;
  for (uint32_t j = 0; j < kIndexCount; ++j)
    api.CloseDevice(j);
  const uint32_t mask = api.DeviceMask();
  for (uint32_t j = 0; j < kIndexCount; ++j) {
    if ((mask & (1u << j)) == 0)
      continue;
    uint32_t pid = 0;
    if (api.ProductId(j, &pid, nullptr, nullptr, nullptr, nullptr) != 0)
      continue;
    if (IsAdcPid(pid)) {
      result.AdcDevice = j;
    } else if (IsRelayPid(pid)) {
      uint32_t image = 0;
      if (ReadRelays(api, j, image) || ReadRelays(api, j, image)) {
        result.RelayState = image;
        result.RelayDevice = j;
      } else {
        result.RelayState = kAllOpen;
      }
    }
  }
  result.Label = DetectionLabel(result.RelayDevice, result.AdcDevice);
  return result;
}

std::string DetectionLabel(uint32_t relayDevice, uint32_t adcDevice) {
  std::string label = "Detected:";
  label +=
      relayDevice == kNoDevice ? "\r\nNO Relays" : "\r\nRelays @ " + std::to_string(relayDevice);
  label += adcDevice == kNoDevice ? "\r\nNO A/D" : "\r\nA/D @ " + std::to_string(adcDevice);
  return label;
}

int NextRecoveryRelay(uint32_t relayState, uint32_t relayTarget) {
  const uint32_t differ = (relayState ^ relayTarget) & 0xFFFFu;
  for (int i = kRelayCount - 1; i >= 0; --i)
    if (differ & (1u << i))
      return i;
  return -1;
}

uint16_t SwitchRelay(uint32_t relayState, int relay) {
  return static_cast<uint16_t>((relayState & 0xFFFFu) ^ (1u << relay));
}

uint32_t WriteRelayImage(const VelmioApi &api, uint32_t device, uint32_t image) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(image & 0xFFu),
                            static_cast<uint8_t>((image >> 8) & 0xFFu)};
  return api.WriteOutputs(device, bytes);
}

std::string DeviceErrorText(uint32_t status, const char *suffix) {
  return "Error " + std::to_string(status) + suffix;
}

void TMainForm::RedetectButtonClick() {
  if (RunActive())
    return;
  const DetectionResult found = DetectDevices(*Devices, Dev.RelayState);
  Dev.RelayDevice = found.RelayDevice;
  Dev.AdcDevice = found.AdcDevice;
  Dev.RelayState = found.RelayState;
  DetectLabel->SetText(QString::fromStdString(found.Label));
  CommitSetup();
  if (Dev.RelayDevice == kNoDevice) {
    // Nothing to bring to the target any more. Detection runs outside a run,
    // where only a start can wait; carried out once a later detection finds
    // some board, it would start a run long after it was asked for.
    if (RecoverTime->isActive() && Dev.Pending == PendingAction::Start)
      USBReportLabel->SetText(
          QStringLiteral("No relay board: the start waiting for the relays was dropped."));
    SetTimerEnabled(RecoverTime, false);
    Dev.Pending = PendingAction::None;
    return;
  }
  // A waiting action stays as it is; recovery carries it out once the relays
  // read back here reach the target.
  if (Dev.RelayState != Dev.RelayTarget)
    SetTimerEnabled(RecoverTime, true);
}

void TMainForm::RecoverTimeTimer() {
  if (!RecoverTime->isActive())
    return;
  const int relay = NextRecoveryRelay(Dev.RelayState, Dev.RelayTarget);
  if (relay >= 0) {
    const uint16_t image = SwitchRelay(Dev.RelayState, relay);
    const uint32_t status = WriteRelayImage(*Devices, Dev.RelayDevice, image);
    if (status != 0) {
      USBReportLabel->SetText(
          QString::fromStdString(DeviceErrorText(status, " writing to relays(will retry).")));
      return;
    }
    Dev.RelayState = image;
  }
  if (Dev.RelayState != Dev.RelayTarget)
    return;
  SetTimerEnabled(RecoverTime, false);
  const PendingAction action = Dev.Pending;
  Dev.Pending = PendingAction::None;
  switch (action) {
  case PendingAction::Start:
    StartRun();
    break;
  case PendingAction::End:
    EndRun();
    break;
  case PendingAction::Halt: {
    ResetButton->setEnabled(true);
    ResumeButton->setEnabled(true);
    // Drops the "(Resetting relays first...)" line that the halt appended.
    const std::string report = ProcessReportLabel->Text().toStdString();
    const int32_t cut = LastCharPos('\r', report, std::numeric_limits<int32_t>::max());
    if (cut > 0)
      ProcessReportLabel->SetText(QString::fromStdString(report.substr(0, cut - 1)));
    break;
  }
  default:
    break;
  }
}
