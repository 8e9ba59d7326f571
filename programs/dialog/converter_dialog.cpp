#include "dialog/converter_dialog.h"

#include <langinfo.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "run/typed_text.h"

namespace kvq {

namespace {

wxString Wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

// The look the dialog was drawn for, then the nearest faces a Debian system has.
constexpr std::array<const char*, 3> kFaceNames = {"MS UI Gothic", "IPAPGothic", "IPAGothic"};
constexpr int kFontPoints = 9;

wxFont DialogFont() {
  for (const char* face : kFaceNames) {
    if (wxFontEnumerator::IsValidFacename(face)) {
      return wxFont(wxFontInfo(kFontPoints).FaceName(face));
    }
  }
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(kFontPoints);
  return font;
}

// Window titles and texts pass through the C library as UTF-8; a C locale
// would leave windows with Japanese titles without a name.
void UseUtf8Characters() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

// The full path the user chose, with the default extension added to a name
// typed without one.
wxString ChosenPath(const wxFileDialog& dialog, std::string_view default_extension) {
  // GTK's chooser answers with the file itself; its folder is the one it
  // showed, which is not that of a path typed into its location bar. A path
  // set on the dialog before it is shown is known only as folder and name
  // until GTK has loaded that folder.
  wxString chosen = dialog.GetPath();
  wxFileName path =
      chosen.empty() ? wxFileName(dialog.GetDirectory(), dialog.GetFilename()) : wxFileName(chosen);
  if (!path.HasExt()) path.SetExt(Wx(default_extension));
  return path.GetFullPath();
}

void PumpEvents() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  }
}

// The run's view of the dialog: the two boxes, the message boxes, and the
// progress window with its Stop button while frames are converted.
class DialogRunUi : public UiOperations {
 public:
  DialogRunUi(wxWindow& dialog, const DialogTexts& texts, const ProgramRow& row,
              wxTextCtrl& file_name, wxTextCtrl* tolerance)
      : dialog_(dialog), texts_(texts), row_(row), file_name_(file_name), tolerance_(tolerance) {}
  DialogRunUi(const DialogRunUi&) = delete;
  DialogRunUi& operator=(const DialogRunUi&) = delete;
  ~DialogRunUi() override { CloseProgress(); }

  std::string NameText() override { return file_name_.GetValue().utf8_string(); }
  int Tolerance() override {
    return tolerance_ != nullptr ? ParseTolerance(tolerance_->GetValue().utf8_string())
                                 : kDefaultTolerance;
  }
  void ShowWarning(std::string_view message) override {
    wxMessageBox(Wx(message), Wx(texts_.caption), wxOK | wxICON_WARNING, &dialog_);
  }
  void ShowRunMessage(std::string_view message) override {
    CloseProgress();
    wxMessageBox(Wx(message), Wx(texts_.caption), wxOK | wxICON_NONE, &dialog_);
  }
  void FrameStarting(int number, std::string_view input_name) override {
    if (progress_ == nullptr) {
      // One listing of the sequence's files, before the first frame.
      total_ = CountSequenceInputs(row_, NameText());
      started_ = std::chrono::steady_clock::now();
      OpenProgress();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    progress_->ShowFrame(number, input_name, done_, total_, seconds);
    PumpEvents();
  }
  void FrameWritten(const FrameReport& /*report*/) override { ++done_; }
  bool StopRequested() override {
    PumpEvents();
    return progress_ != nullptr && progress_->stop_pressed();
  }

 private:
  void OpenProgress() {
    progress_ = new CProgressWnd(&dialog_, texts_);
    progress_->Show();
    // Modal to the dialog: everything but the progress window stays disabled.
    disabler_.emplace(progress_);
  }
  void CloseProgress() {
    if (progress_ == nullptr) return;
    disabler_.reset();
    progress_->Destroy();
    progress_ = nullptr;
  }

  wxWindow& dialog_;
  const DialogTexts& texts_;
  const ProgramRow& row_;
  int total_ = 0;
  int done_ = 0;
  std::chrono::steady_clock::time_point started_;
  wxTextCtrl& file_name_;
  wxTextCtrl* tolerance_;
  CProgressWnd* progress_ = nullptr;
  std::optional<wxWindowDisabler> disabler_;
};

}  // namespace

ProgressTexts DialogProgressTexts(int done, int total, double seconds) {
  ProgressTexts texts;
  char line[96];
  if (total > done) {
    std::snprintf(line, sizeof line, "フレーム %d / %d (%d%%)", done + 1, total,
                  static_cast<int>(100LL * done / total));
  } else {
    std::snprintf(line, sizeof line, "フレーム %d", done + 1);
  }
  texts.frame = line;
  if (total > done && done > 0 && seconds > 0) {
    const auto left = static_cast<long>((total - done) * seconds / done + 0.5);
    std::snprintf(line, sizeof line, "残り %ld:%02ld", left / 60, left % 60);
    texts.time_left = line;
  }
  return texts;
}

std::string FileDialogWildcard(std::string_view filter) {
  while (filter.ends_with('|')) filter.remove_suffix(1);
  return std::string(filter);
}

int RunDialog(const DialogProgram& program, int argc, char** argv) {
  wxApp::SetInstance(new CConverterApp(program));
  if (!wxEntryStart(argc, argv)) return -1;
  wxTheApp->CallOnInit();
  wxEntryCleanup();
  return 0;
}

bool CConverterApp::OnInit() {
  if (!wxApp::OnInit()) return false;
  wxUILocale::UseDefault();
  UseUtf8Characters();
  SetVendorName(Wx(kApplicationKey));
  CConverterDlg dialog(program_);
  SetTopWindow(&dialog);
  dialog.ShowModal();
  SetTopWindow(nullptr);
  return false;
}

CConverterDlg::CConverterDlg(const DialogProgram& program, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Wx(program.texts.caption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      program_(program),
      icons_(TileGridIcons()) {
  SetFont(DialogFont());
  CreateControls();
  // Escape and the close box press Exit; no button is the default one.
  SetEscapeId(kIdExit);
  Bind(wxEVT_INIT_DIALOG, &CConverterDlg::OnInitDialog, this);
  Bind(wxEVT_PAINT, &CConverterDlg::OnPaint, this);
  Bind(wxEVT_BUTTON, &CConverterDlg::OnBrowse, this, kIdBrowse);
  Bind(wxEVT_BUTTON, &CConverterDlg::OnStart, this, kIdStart);
  Bind(wxEVT_BUTTON, &CConverterDlg::OnExit, this, kIdExit);
  // Enter in a text box ends the program, as it does in a dialog without a
  // default button.
  Bind(wxEVT_TEXT_ENTER, &CConverterDlg::OnExit, this);
}

void CConverterDlg::CreateControls() {
  struct Layout {
    int x, y, width, height;  // dialog units
  };
  const auto place = [this](Layout l) {
    return std::pair{ConvertDialogToPixels(wxPoint(l.x, l.y)),
                     ConvertDialogToPixels(wxSize(l.width, l.height))};
  };
  const auto edit = [&](int id, Layout l) {
    const auto [pos, size] = place(l);
    return new wxTextCtrl(this, id, wxEmptyString, pos, size, wxTE_PROCESS_ENTER);
  };
  const auto button = [&](int id, std::string_view text, Layout l) {
    const auto [pos, size] = place(l);
    return new wxButton(this, id, Wx(text), pos, size);
  };
  const auto label = [&](std::string_view text, Layout l) {
    const auto [pos, size] = place(l);
    return new wxStaticText(this, wxID_ANY, Wx(text), pos, size, wxALIGN_LEFT | wxST_NO_AUTORESIZE);
  };

  SetClientSize(ConvertDialogToPixels(wxSize(241, 120)));
  // Created in tab order.
  file_name_ = edit(kIdFileName, {20, 20, 150, 20});
  button(kIdBrowse, "参照", {190, 20, 30, 20});
  button(kIdStart, program_.texts.start_caption, {20, 70, 50, 30});
  button(kIdExit, "終了", {170, 70, 50, 30});
  if (program_.texts.has_tolerance) {
    tolerance_ = edit(kIdTolerance, {100, 80, 40, 15});
    label("誤差", {100, 70, 40, 8});
  }
  label(program_.texts.file_label, {20, 10, 100, 8});
}

void CConverterDlg::OnInitDialog(wxInitDialogEvent& event) {
  SetIcons(icons_);
  if (tolerance_ != nullptr) tolerance_->ChangeValue(Wx(kDefaultToleranceText));
  event.Skip();  // the toolkit then puts the focus on the first control
}

void CConverterDlg::OnPaint(wxPaintEvent& event) {
  if (!IsIconized()) {
    event.Skip();
    return;
  }
  wxPaintDC dc(this);
  dc.Clear();
  const wxIcon icon = icons_.GetIcon(wxSystemSettings::GetMetric(wxSYS_ICON_X, this));
  const wxSize client = GetClientSize();
  const IconOrigin at =
      CentredIconOrigin(client.GetWidth(), client.GetHeight(), icon.GetWidth(), icon.GetHeight());
  dc.DrawIcon(icon, at.x, at.y);
}

void CConverterDlg::OnBrowse(wxCommandEvent& /*event*/) {
  wxFileDialog chooser(nullptr, wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                       Wx(FileDialogWildcard(program_.texts.filter)), wxFD_OPEN);
  if (chooser.ShowModal() != wxID_OK) return;
  file_name_->ChangeValue(ChosenPath(chooser, program_.texts.default_extension));
}

void CConverterDlg::OnStart(wxCommandEvent& /*event*/) {
  if (running_) return;  // runs stay one at a time
  running_ = true;
  // Disabling the dialog for the run takes the focus from its controls.
  wxWindow* focused = wxWindow::FindFocus();
  {
    DialogRunUi ui(*this, program_.texts, program_.row, *file_name_, tolerance_);
    AllocRegistry registry;
    const std::unique_ptr<FrameStep> step = program_.make_step();
    RunSequence(program_.row, *step, ui, registry);
  }
  if (focused != nullptr) focused->SetFocus();
  running_ = false;
}

void CConverterDlg::OnExit(wxCommandEvent& /*event*/) {
  if (running_) return;
  TransferDataFromWindow();
  EndModal(wxID_OK);
}

CProgressWnd::CProgressWnd(wxWindow* parent, const DialogTexts& texts)
    : wxDialog(parent, wxID_ANY, Wx(texts.start_caption) + Wx("中 - ") + Wx(texts.caption),
               wxDefaultPosition, wxDefaultSize, wxCAPTION) {
  SetFont(parent->GetFont());
  auto* column = new wxBoxSizer(wxVERTICAL);
  frame_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  gauge_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition,
                       wxSize(ConvertDialogToPixels(wxSize(200, 8)).GetWidth(), -1));
  time_left_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  file_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                           wxSize(ConvertDialogToPixels(wxSize(200, 8)).GetWidth(), -1),
                           wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_START);
  // The cancel number lets Escape press Stop as well.
  stop_ = new wxButton(this, wxID_CANCEL, Wx(kStopCaption));
  const int gap = ConvertDialogToPixels(wxSize(7, 7)).GetWidth();
  column->Add(frame_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  column->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  column->Add(time_left_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  column->Add(file_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, gap);
  column->Add(stop_, 0, wxALIGN_CENTER | wxALL, gap);
  SetSizerAndFit(column);
  CentreOnParent();
  Bind(wxEVT_BUTTON, &CProgressWnd::OnStop, this, wxID_CANCEL);
  stop_->SetFocus();
}

void CProgressWnd::ShowFrame(int /*number*/, std::string_view input_name, int done, int total,
                             double seconds) {
  const ProgressTexts texts = DialogProgressTexts(done, total, seconds);
  frame_->SetLabel(Wx(texts.frame));
  time_left_->SetLabel(Wx(texts.time_left));
  if (total > 0) {
    gauge_->SetRange(total);
    gauge_->SetValue(std::min(done, total));
  } else {
    gauge_->Pulse();
  }
  file_->SetLabel(Wx(input_name));
  Update();
}

void CProgressWnd::OnStop(wxCommandEvent& /*event*/) {
  stop_pressed_ = true;
  stop_->Disable();
}

}  // namespace kvq
