// A UiOperations that answers with a fixed name and tolerance and records what
// the run shows.
#pragma once

#include <string>
#include <vector>

#include "run/run_loop.h"

namespace kvq::testing {

class RecordingUi : public UiOperations {
 public:
  explicit RecordingUi(std::string name, int tolerance = 8)
      : name_(std::move(name)), tolerance_(tolerance) {}

  std::string NameText() override { return name_; }
  int Tolerance() override {
    ++tolerance_reads;
    return tolerance_;
  }
  void ShowWarning(std::string_view message) override { warnings.emplace_back(message); }
  void ShowRunMessage(std::string_view message) override { run_messages.emplace_back(message); }
  void FrameWritten(const FrameReport& report) override {
    written.emplace_back(report.output_name);
  }
  void FrameStarting(int /*number*/, std::string_view input_name) override {
    started.emplace_back(input_name);
  }
  bool StopRequested() override {
    return stop_after >= 0 && static_cast<int>(written.size()) >= stop_after;
  }

  std::vector<std::string> warnings;
  std::vector<std::string> run_messages;
  std::vector<std::string> written;
  std::vector<std::string> started;
  int stop_after = -1;  // asks to stop once this many frames were written
  int tolerance_reads = 0;

 private:
  std::string name_;
  int tolerance_;
};

}  // namespace kvq::testing
