// The toolkit classes of the converter dialog, for the dialog module itself
// and for the tests that drive it in a real window.
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/iconbndl.h>

#include <string_view>

#include "dialog/dialog_program.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace kvq {

// Control numbers, which also give the tab order.
inline constexpr int kIdFileName = 1000;
inline constexpr int kIdBrowse = 1001;
inline constexpr int kIdStart = 1002;
inline constexpr int kIdExit = 1003;
inline constexpr int kIdTolerance = 1004;

// The application's name in the toolkit (its counterpart of a registry key).
// Nothing is ever stored or read under it.
inline constexpr std::string_view kApplicationKey =
    "アプリケーション ウィザードで生成されたローカル アプリケーション";

class CConverterApp : public wxApp {
 public:
  explicit CConverterApp(const DialogProgram& program) : program_(program) {}

  // Shows the dialog modally and returns false, so that no message loop of
  // the application's own follows.
  bool OnInit() override;

 private:
  const DialogProgram& program_;
};

class CConverterDlg : public wxDialog {
 public:
  explicit CConverterDlg(const DialogProgram& program, wxWindow* parent = nullptr);

 private:
  void CreateControls();
  void OnInitDialog(wxInitDialogEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnBrowse(wxCommandEvent& event);
  void OnStart(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);

  const DialogProgram& program_;
  wxIconBundle icons_;
  wxTextCtrl* file_name_ = nullptr;
  wxTextCtrl* tolerance_ = nullptr;  // compressor only
  bool running_ = false;
};

// Shown modal to the dialog while a run lasts: the frame being converted and
// a Stop button, which ends the run after the frame being written.
class CProgressWnd : public wxDialog {
 public:
  CProgressWnd(wxWindow* parent, const DialogTexts& texts);

  // Frame `done` + 1 of `total` (0: not known) is being made.
  void ShowFrame(int number, std::string_view input_name, int done, int total, double seconds);
  bool stop_pressed() const { return stop_pressed_; }

 private:
  void OnStop(wxCommandEvent& event);

  wxStaticText* frame_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxStaticText* time_left_ = nullptr;
  wxStaticText* file_ = nullptr;
  wxButton* stop_ = nullptr;
  bool stop_pressed_ = false;
};

inline constexpr std::string_view kStopCaption = "中止";

// The program's icon, a small grid of coloured tiles, in several sizes.
wxIconBundle TileGridIcons();

}  // namespace kvq
