// The converter dialog of the three programs in a real window: texts, tab
// order, runs from the start button, the tolerance box, browsing, the keys
// that end the program, and Stop. Runs under Xvfb (tools/xvfb-test.sh).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialog/converter_dialog.h"
#include "run/compress_program.h"
#include "run/decode_program.h"
#include "run/transcode_program.h"
#include "tests/support/frame_gen.h"
#include "tests/support/temp_dir.h"

// Readable failure messages for the toolkit's geometry.
void PrintTo(const wxPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const wxSize& s, std::ostream* os) { *os << s.x << " x " << s.y; }

namespace kvq {
namespace {

using framegen::ReadFileBytes;
using testing::TempDir;

// The three programs live at namespace scope, so the case tables below can hold their addresses.
// Each brings its texts, its row and a factory that makes a new step object at every call.
const DialogProgram kCompressor{kCompressorTexts, kCompressorRow,
                                [] { return std::make_unique<CompressStep>(); }};
const DialogProgram kTranscoder{kTranscoderTexts, kTranscoderRow,
                                [] { return std::make_unique<TranscodeStep>(); }};
const DialogProgram kDecoder{kDecoderTexts, kDecoderRow,
                             [] { return std::make_unique<DecodeStep>(); }};

// Passes the length along, because a string_view need not end in a null character, and decodes as
// UTF-8 whatever the locale is.
wxString Wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

// Lets the toolkit work until `done` holds or the time is up.
bool YieldUntil(const std::function<bool()>& done, int milliseconds = 10000) {
  // Measured on the steady clock, so that a change of the system time neither shortens nor
  // stretches the wait.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The condition is tested before the time, so one that already holds returns true without
  // handling any event. A timeout is only reported as false; the caller has to check it.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Needs an active event loop: the one main() activates, or the dialog's own while it is shown
    // modally.
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
    // The short sleep keeps the wait from using a whole processor while nothing happens.
    wxMilliSleep(5);
  }
  return true;
}

// For effects that offer no condition to poll, such as a pointer move or a pending deletion. Five
// rounds of handling events and sleeping 10 ms make it last at least 50 ms.
void Settle() {
  for (int i = 0; i < 5; ++i) {
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
    wxMilliSleep(10);
  }
}

// What a message box showed.
struct SeenMessage {
  wxString text;
  wxString caption;
  long style = 0;
  // Counted rather than flagged, so that Start() can both wait for the first box and insist on
  // exactly one.
  int count = 0;
};

// Dismisses a message box with OK and records it.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
 public:
  // Takes a reference but keeps a pointer: OnInvoked is const and the test macro works on a clone
  // of this object, so results must go to the caller's record, which has to outlive the macro's
  // block.
  explicit ExpectMessage(SeenMessage& seen) : seen_(&seen) {}

 protected:
  // The toolkit's modal hook calls this instead of showing the box, and the returned id becomes
  // the result of ShowModal.
  int OnInvoked(wxMessageDialog* box) const override {
    seen_->text = box->GetMessage();
    seen_->caption = box->GetTitle();
    seen_->style = box->GetMessageDialogStyle();
    ++seen_->count;
    return wxID_OK;
  }

 private:
  SeenMessage* seen_;
};

// Answers the browse dialog with a path (or Cancel) and records its filter.
class ExpectBrowse : public wxExpectModalBase<wxFileDialog, ExpectBrowse> {
 public:
  ExpectBrowse(wxString path, int answer, wxString& wildcard)
      : path_(std::move(path)), answer_(answer), wildcard_(&wildcard) {}

 protected:
  int OnInvoked(wxFileDialog* chooser) const override {
    *wildcard_ = chooser->GetWildcard();
    // The chooser is never really shown, so the path must be set here for the dialog to read it
    // afterwards. With Cancel the chooser keeps what it had.
    if (answer_ == wxID_OK) chooser->SetPath(path_);
    return answer_;
  }

 private:
  wxString path_;
  int answer_;
  wxString* wildcard_;
};

// Makes a folder the working one for a while, so that the names typed into
// the dialog stay short (the simulator types a key at a time).
class InFolder {
 public:
  // The old folder is saved in the initializer, before the body changes it, so that the destructor
  // can go back.
  explicit InFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  // A copy would switch the folder back a second time when it is destroyed.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  ~InFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Opens one dialog at a time without ShowModal, so the test body keeps control and drives it with
// simulated mouse and keys. The helpers find controls by id and need Open() first. A test that
// opens several programs in turn destroys each dialog and clears dialog_ before the next Open(),
// which would otherwise overwrite the pointer.
class Dialog : public ::testing::Test {
 protected:
  void Open(const DialogProgram& program) {
    // On the heap, because a top-level window is released through Destroy() and not by the end of
    // a scope.
    dialog_ = new CConverterDlg(program);
    dialog_->Show();
    dialog_->Raise();
    ASSERT_TRUE(YieldUntil([&] { return dialog_->IsShownOnScreen(); }));
    Settle();
    // Without a window manager the keyboard follows the pointer.
    simulator_.MouseMove(dialog_->GetScreenRect().GetPosition() + wxPoint(5, 5));
    // Lets the pointer's arrival take effect before a test sends keys.
    Settle();
  }
  void TearDown() override {
    // Reached after a failed assertion too. Destroy() only schedules the deletion, and the
    // Settle() that follows gives the toolkit time to carry it out.
    if (dialog_ != nullptr) dialog_->Destroy();
    Settle();
  }

  wxTextCtrl& Box(int id) {
    auto* box = dynamic_cast<wxTextCtrl*>(dialog_->FindWindow(id));
    EXPECT_NE(box, nullptr) << id;
    return *box;
  }
  void Click(int id) {
    wxWindow* control = dialog_->FindWindow(id);
    ASSERT_NE(control, nullptr) << id;
    const wxRect r = control->GetScreenRect();
    // Aims at the middle of the control: one 60 pixels wide and 40 high is hit 30 right of and 20
    // below its corner. The position is read at each call, so it holds for any font or window
    // place.
    simulator_.MouseMove(r.GetPosition() + wxPoint(r.GetWidth() / 2, r.GetHeight() / 2));
    // The toolkit must see the pointer over the control before the button goes down.
    Settle();
    simulator_.MouseClick();
  }
  // Types into a box as the user would.
  void Type(int id, const std::string& text) {
    wxTextCtrl& box = Box(id);
    box.SetFocus();
    // With everything selected the typed text replaces the old. Without it, "20" typed into the
    // tolerance box would join the "8" that is already there.
    box.SelectAll();
    Settle();
    simulator_.Text(text.c_str());
    // Keys arrive as events, so the text is complete only some time after the simulator returns.
    // Waiting for the exact value also catches a lost or wrong key.
    ASSERT_TRUE(YieldUntil([&] { return box.GetValue().utf8_string() == text; }))
        << "typed '" << text << "', box holds '" << box.GetValue().utf8_string() << "'";
  }
  // Presses start and waits for the run's one message box.
  SeenMessage Start() {
    SeenMessage seen;
    // The expectation holds only while the block runs, so both the click and the wait for the box
    // must be inside it.
    wxTEST_DIALOG(
        {
          Click(kIdStart);
          EXPECT_TRUE(YieldUntil([&] { return seen.count > 0; })) << "no message box";
          Settle();
        },
        ExpectMessage(seen));
    EXPECT_EQ(seen.count, 1);
    return seen;
  }

  // Null means that there is nothing for TearDown to destroy.
  CConverterDlg* dialog_ = nullptr;
  wxUIActionSimulator simulator_;
};

// Follows the child list, which is in creation order. Text boxes are left out, since their content
// is not a label.
std::vector<std::string> Labels(wxWindow& dialog) {
  std::vector<std::string> labels;
  for (wxWindow* child : dialog.GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxButton*>(child)) {
      labels.push_back(child->GetLabel().utf8_string());
    }
  }
  return labels;
}

// The focus order is read from the running dialog by pressing Tab, apart from the creation order
// of labels and buttons. The tolerance box shows the difference: its label comes before the file
// label, yet the box is last in the tab order.
TEST_F(Dialog, EachProgramShowsItsTextsInTabOrder) {
  struct Case {
    const DialogProgram* program;
    const char* caption;
    std::vector<std::string> labels;  // buttons and static texts, in creation order
    std::vector<int> tab_order;
  };
  const Case cases[] = {
      {&kCompressor,
       "KVQPACK",
       {"参照", "圧縮", "終了", "誤差", "S12ファイル"},
       {kIdFileName, kIdBrowse, kIdStart, kIdExit, kIdTolerance}},
      {&kTranscoder,
       "KVQ to ZRT",
       {"参照", "変換", "終了", "KVQファイル"},
       {kIdFileName, kIdBrowse, kIdStart, kIdExit}},
      {&kDecoder,
       "ZRT to YJK",
       {"参照", "変換", "終了", "ZRTファイル"},
       {kIdFileName, kIdBrowse, kIdStart, kIdExit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Open(*c.program);
    EXPECT_EQ(dialog_->GetTitle().utf8_string(), c.caption);
    EXPECT_EQ(Labels(*dialog_), c.labels);
    EXPECT_EQ(Box(kIdFileName).GetValue(), "");
    EXPECT_EQ(dialog_->FindWindow(kIdTolerance) != nullptr, c.program->texts.has_tolerance);
    // 241 by 120 is in dialog units, so the expected pixels follow the dialog's font.
    EXPECT_EQ(dialog_->GetClientSize(), dialog_->ConvertDialogToPixels(wxSize(241, 120)));
    EXPECT_EQ(dialog_->FindWindow(kIdExit)->GetPosition(),
              dialog_->ConvertDialogToPixels(wxPoint(170, 70)));
    EXPECT_EQ(dialog_->GetDefaultItem(), nullptr) << "no button is the default one";
    const wxIconBundle& icons = dialog_->GetIcons();
    // FALLBACK_NONE accepts only an exact match; otherwise another size in the bundle could stand
    // in for a missing one.
    for (const int size : {16, 32, 48}) {
      EXPECT_EQ(icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth(), size)
          << "the icon comes in size " << size;
    }

    // The focus starts in the name box, and Tab walks the controls in order.
    ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() != nullptr; }));
    // The first entry is where the focus starts, without a key press. The loop then presses Tab
    // once less than there are controls: four times for the compressor's five, three times for the
    // others.
    std::vector<int> order{wxWindow::FindFocus()->GetId()};
    for (std::size_t i = 1; i < c.tab_order.size(); ++i) {
      wxWindow* before = wxWindow::FindFocus();
      simulator_.Char(WXK_TAB);
      // Waits for the focus to leave the old control; read too early, it would enter the same id
      // twice.
      ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() != before; }));
      order.push_back(wxWindow::FindFocus()->GetId());
    }
    EXPECT_EQ(order, c.tab_order);
    dialog_->Destroy();
    dialog_ = nullptr;
    Settle();
  }
}

// A control's place in dialog units, as the dialog template gives it.
struct Placement {
  int id;             // or wxID_ANY for a static text, found by its label
  const char* label;  // of a static text
  // Position, then width and height: {20, 20, 150, 20} starts at (20, 20) and is 150 wide and 20
  // high.
  wxRect units;
};

// Static texts are matched by type and label, so a button with the same label is not taken for
// one. The result is null if nothing fits, which the caller must check.
wxWindow* FindControl(wxWindow& dialog, const Placement& p) {
  if (p.id != wxID_ANY) return dialog.FindWindow(p.id);
  for (wxWindow* child : dialog.GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) != nullptr && child->GetLabel().utf8_string() == p.label)
      return child;
  }
  return nullptr;
}

// Four controls are in the same place in all three programs. The file label differs only in its
// text, and the tolerance box with its label is added where the program has one, which makes seven
// placements instead of five.
TEST_F(Dialog, ControlsSitWhereTheDialogUnitsPutThem) {
  const std::vector<Placement> shared = {
      {kIdFileName, "", {20, 20, 150, 20}},
      {kIdBrowse, "", {190, 20, 30, 20}},
      {kIdStart, "", {20, 70, 50, 30}},
      {kIdExit, "", {170, 70, 50, 30}},
  };
  struct Case {
    const DialogProgram* program;
    const char* file_label;
  };
  const Case cases[] = {
      {&kCompressor, "S12ファイル"}, {&kTranscoder, "KVQファイル"}, {&kDecoder, "ZRTファイル"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->texts.caption);
    Open(*c.program);
    std::vector<Placement> placements = shared;
    placements.push_back({wxID_ANY, c.file_label, {20, 10, 100, 8}});
    if (c.program->texts.has_tolerance) {
      placements.push_back({kIdTolerance, "", {100, 80, 40, 15}});
      placements.push_back({wxID_ANY, "誤差", {100, 70, 40, 8}});
    }
    for (const Placement& p : placements) {
      wxWindow* control = FindControl(*dialog_, p);
      ASSERT_NE(control, nullptr) << p.id << " " << p.label;
      // A horizontal unit is a quarter of the font's average character width, a vertical one an
      // eighth of its height. With characters of 8 by 16 pixels, the name box's 150 by 20 units
      // become 300 by 40 pixels.
      const wxPoint at = dialog_->ConvertDialogToPixels(p.units.GetPosition());
      const wxSize size = dialog_->ConvertDialogToPixels(p.units.GetSize());
      EXPECT_EQ(control->GetPosition(), at) << p.id << " " << p.label;
      EXPECT_EQ(control->GetSize(), size) << p.id << " " << p.label;
    }
    // Dialog units follow the dialog's 9-point font, not the system's.
    EXPECT_EQ(dialog_->GetFont().GetPointSize(), 9);
    dialog_->Destroy();
    dialog_ = nullptr;
    Settle();
  }
}

// Runs a program as a Makefile would, in `dir`.
void RunCommand(const char* program, const std::string& arguments) {
  // DISPLAY is removed from the environment, so the command has to do its work without a window.
  // The program path is quoted here; the arguments go to the shell as they are, so callers quote
  // their own paths.
  const std::string command =
      std::string("env -u DISPLAY '") + program + "' -q " + arguments + " >/dev/null 2>&1";
  // std::system returns a wait status, not an exit code. It must show a normal exit before the
  // code is read, so a program ended by a signal fails as well.
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
}

// Replaces an existing target, where the default would be an error.
void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The frames are numbered 0000 to 0002, so 0003 is the first number a run does not find.
constexpr int kFrames = 3;

// Compares every output of the dialog byte for byte with what the command wrote for the same
// input, one program at a time.
TEST_F(Dialog, StartRunsTheSequenceAsTheCommandDoes) {
  // The command line's outputs of the whole chain are the reference.
  TempDir reference;
  framegen::WriteS12Sequence(reference.File("clip"), framegen::Scene::kMovingShapes, kFrames);
  // The order matters, as each command reads what the one before it wrote: .s12 to .kvq, .kvq to
  // .zrt, .zrt to _.s12.
  RunCommand(KVQPACK_PATH, "'" + reference.File("clip0000.s12") + "'");
  RunCommand(KVQ2ZRT_PATH, "'" + reference.File("clip0000.kvq") + "'");
  RunCommand(ZRT2YJK_PATH, "'" + reference.File("clip0000.zrt") + "'");

  struct Case {
    const DialogProgram* program;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {&kCompressor, ".s12", ".kvq"},
      {&kTranscoder, ".kvq", ".zrt"},
      {&kDecoder, ".zrt", "_.s12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->texts.caption);
    TempDir dir;
    // Only this program's input is copied. The outputs are not there beforehand, so the ones
    // compared below must come from the dialog's run.
    for (int i = 0; i < kFrames; ++i) {
      const std::string stem = "clip" + NumberText(i);
      CopyFile(reference.File(stem + c.input), dir.File(stem + c.input));
    }
    // Declared after the TempDir and therefore destroyed first: the process leaves the folder
    // before the TempDir goes.
    const InFolder in(dir.path());
    Open(*c.program);
    // Any frame of the sequence names it; the run starts at 0000.
    Type(kIdFileName, std::string("clip0001") + c.input);
    const SeenMessage seen = Start();
    // A run goes on until a number is missing, so this message is its normal end and comes without
    // an icon, unlike the warning for a wrong extension.
    EXPECT_EQ(seen.text.utf8_string(), "ファイルが見つかりません");
    EXPECT_EQ(seen.caption.utf8_string(), c.program->texts.caption);
    // The style also holds the box's button flags; the mask leaves only the icon.
    EXPECT_EQ(seen.style & wxICON_MASK, wxICON_NONE);
    for (int i = 0; i < kFrames; ++i) {
      const std::string name = "clip" + NumberText(i) + c.output;
      EXPECT_EQ(ReadFileBytes(dir.File(name)), ReadFileBytes(reference.File(name))) << name;
    }
    EXPECT_TRUE(dialog_->IsEnabled()) << "the dialog takes input again after the run";
    Settle();
    EXPECT_EQ(wxWindow::FindFocus(), dialog_->FindWindow(kIdStart))
        << "the focus is back where it was, or Escape would be lost";
    dialog_->Destroy();
    dialog_ = nullptr;
    Settle();
  }
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no particular order, so two listings can be compared only after
  // sorting.
  std::sort(names.begin(), names.end());
  return names;
}

// The named file exists in every case, so the warning can only come from its extension and not
// from a missing file.
TEST_F(Dialog, WrongExtensionWarnsAndTouchesNothing) {
  struct Case {
    const DialogProgram* program;
    const char* name;
    const char* warning;
  };
  const Case cases[] = {
      {&kCompressor, "clip0000.kvq", "S12ファイルを指定して下さい"},
      {&kTranscoder, "clip0000.s12", "kvqファイルを指定して下さい"},
      {&kDecoder, "clip0000.kvq", "zrtファイルを指定して下さい"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->texts.caption);
    TempDir dir;
    framegen::WriteS12Sequence(dir.File("clip"), framegen::Scene::kStill, 1);
    // The 96 zero bytes are filler. The files are there to be named and to appear in the listing,
    // which compares names and not contents.
    framegen::WriteFileBytes(dir.File("clip0000.kvq"), std::vector<std::uint8_t>(96, 0));
    framegen::WriteFileBytes(dir.File("clip0000.zrt"), std::vector<std::uint8_t>(96, 0));
    // Taken before the dialog opens, so any file the refused start might create would show up as a
    // difference.
    const std::vector<std::string> before = FilesIn(dir.path());
    const InFolder in(dir.path());
    Open(*c.program);
    Type(kIdFileName, c.name);
    const SeenMessage seen = Start();
    EXPECT_EQ(seen.text.utf8_string(), c.warning);
    EXPECT_EQ(seen.caption.utf8_string(), c.program->texts.caption);
    EXPECT_EQ(seen.style & wxICON_MASK, wxICON_WARNING);
    EXPECT_EQ(FilesIn(dir.path()), before);
    dialog_->Destroy();
    dialog_ = nullptr;
    Settle();
  }
}

TEST_F(Dialog, EnterOnAFocusedButtonPressesThatButton) {
  // Only in a text box does Enter end the program; on the start button it
  // starts a run (here of an empty name, so the warning shows).
  TempDir dir;
  const InFolder in(dir.path());
  Open(kTranscoder);
  wxWindow* start = dialog_->FindWindow(kIdStart);
  start->SetFocus();
  // The key goes to whatever has the focus. Sent too early it would reach the name box, where
  // Enter ends the program.
  ASSERT_TRUE(YieldUntil([&] { return wxWindow::FindFocus() == start; }));
  SeenMessage seen;
  wxTEST_DIALOG(
      {
        simulator_.Char(WXK_RETURN);
        EXPECT_TRUE(YieldUntil([&] { return seen.count > 0; })) << "no message box";
        Settle();
      },
      ExpectMessage(seen));
  EXPECT_EQ(seen.text.utf8_string(), "kvqファイルを指定して下さい");
  EXPECT_TRUE(dialog_->IsShown()) << "the dialog stays open";
  EXPECT_FALSE(dialog_->IsModal());
}

// Checks the box against the command twice: with 20 against -t 20, then with the untouched 8
// against a command without -t, which ties the box's first value to the command's default.
TEST_F(Dialog, ToleranceBoxReadsEightAtEveryStartAndReachesTheCompressor) {
  TempDir dir;
  // A folder of its own keeps the command's outputs from overwriting those of the dialog, which
  // have the same names.
  TempDir by_command;
  framegen::WriteS12Sequence(dir.File("clip"), framegen::Scene::kMovingShapes, 2);
  framegen::WriteS12Sequence(by_command.File("clip"), framegen::Scene::kMovingShapes, 2);
  RunCommand(KVQPACK_PATH, "-t 20 '" + by_command.File("clip0000.s12") + "'");

  const InFolder in(dir.path());
  Open(kCompressor);
  EXPECT_EQ(Box(kIdTolerance).GetValue(), "8");
  Type(kIdFileName, "clip0000.s12");
  Type(kIdTolerance, "20");
  // The message is not looked at here, but Start() still waits for the end of the run and checks
  // that exactly one box came.
  Start();
  for (const char* name : {"clip0000.kvq", "clip0001.kvq"}) {
    EXPECT_EQ(ReadFileBytes(dir.File(name)), ReadFileBytes(by_command.File(name))) << name;
  }
  dialog_->Destroy();
  dialog_ = nullptr;
  Settle();

  // The next start shows "8" again: nothing typed is kept.
  Open(kCompressor);
  EXPECT_EQ(Box(kIdTolerance).GetValue(), "8");
  Type(kIdFileName, "clip0000.s12");
  Start();
  RunCommand(KVQPACK_PATH, "'" + by_command.File("clip0000.s12") + "'");
  EXPECT_EQ(ReadFileBytes(dir.File("clip0001.kvq")),
            ReadFileBytes(by_command.File("clip0001.kvq")));
  // Two empty results would pass the comparison above, so this makes sure that there was something
  // to compare.
  EXPECT_NE(ReadFileBytes(dir.File("clip0001.kvq")).size(), 0u);
}

// Browses three times in one dialog: Cancel, a full name, and a name without extension. Each step
// starts from the box content that the step before left.
TEST_F(Dialog, BrowseCancelKeepsTheBoxAndAChoiceReplacesIt) {
  struct Case {
    const DialogProgram* program;
    const char* wildcard;
  };
  const Case cases[] = {
      {&kCompressor, "s12 ファイル(*.s12)|*.s12"},
      {&kTranscoder, "KVQ ファイル(*.kvq)|*.kvq"},
      {&kDecoder, "ZRT ファイル(*.zrt)|*.zrt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program->texts.caption);
    TempDir dir;
    Open(*c.program);
    // A text no chooser answer produces, so the box shows whether it was kept or replaced.
    Type(kIdFileName, "typed0000.x");
    wxString wildcard;
    // With Cancel the box must not change, so the wait watches the recorded filter instead, which
    // is filled as soon as the chooser is invoked.
    wxTEST_DIALOG(
        {
          Click(kIdBrowse);
          YieldUntil([&] { return !wildcard.empty(); });
        },
        ExpectBrowse("", wxID_CANCEL, wildcard));
    EXPECT_EQ(wildcard.utf8_string(), c.wildcard);
    EXPECT_EQ(Box(kIdFileName).GetValue(), "typed0000.x");

    const std::string chosen =
        dir.File("chosen0004." + std::string(c.program->texts.default_extension));
    wildcard.clear();
    // The answer reaches the box only after the chooser has returned, so this wait looks at the
    // box and not at the filter.
    wxTEST_DIALOG(
        {
          Click(kIdBrowse);
          YieldUntil([&] { return Box(kIdFileName).GetValue() != "typed0000.x"; });
        },
        ExpectBrowse(Wx(chosen), wxID_OK, wildcard));
    EXPECT_EQ(Box(kIdFileName).GetValue().utf8_string(), chosen);

    // A name chosen without extension gets the program's default one.
    wxTEST_DIALOG(
        {
          Click(kIdBrowse);
          YieldUntil([&] { return Box(kIdFileName).GetValue().utf8_string() != chosen; });
        },
        ExpectBrowse(Wx(dir.File("bare0000")), wxID_OK, wildcard));
    EXPECT_EQ(Box(kIdFileName).GetValue().utf8_string(),
              dir.File("bare0000." + std::string(c.program->texts.default_extension)));
    dialog_->Destroy();
    dialog_ = nullptr;
    Settle();
  }
}

// Shows the dialog modally, lets `act` press keys once it is up, and returns
// the modal result (or wxID_NONE if the dialog had to be closed by force).
int ModalResultAfter(const DialogProgram& program, const std::function<void(CConverterDlg&)>& act) {
  CConverterDlg dialog(program);
  // Tells an end forced by the test from one caused by the keys.
  bool ended_by_test = false;
  // ShowModal returns only when the dialog ends, so the action is queued beforehand and runs
  // inside the modal loop. It refers to this function's locals, which stay alive because ShowModal
  // keeps the function from returning.
  wxTheApp->CallAfter([&] {
    if (!YieldUntil([&] { return dialog.IsShownOnScreen(); })) return;
    Settle();
    act(dialog);
    // Asks IsModal() once more after the 3 seconds, as the dialog may have ended at the last
    // moment and EndModal is only valid on a modal dialog.
    if (!YieldUntil([&] { return !dialog.IsModal(); }, 3000) && dialog.IsModal()) {
      ended_by_test = true;
      dialog.EndModal(wxID_NONE);
    }
  });
  const int result = dialog.ShowModal();
  return ended_by_test ? wxID_NONE : result;
}

// Does not use the Dialog fixture: that one shows the dialog without ShowModal, and here the modal
// result is what counts.
TEST(DialogEnd, EnterInABoxEscapeAndTheCloseBoxEndTheProgram) {
  wxUIActionSimulator simulator;
  const auto keys_in = [&](int id, int key) {
    // The id and the key are copied, because this function runs long after keys_in has returned.
    // The simulator lives for the whole test and is taken by reference.
    return [&simulator, id, key](CConverterDlg& dialog) {
      wxWindow* box = dialog.FindWindow(id);
      // The pointer goes into the dialog first, for the same reason as in Dialog::Open: without a
      // window manager the keyboard follows it.
      simulator.MouseMove(dialog.GetScreenRect().GetPosition() + wxPoint(5, 5));
      Settle();
      box->SetFocus();
      Settle();
      simulator.Char(key);
    };
  };
  struct Case {
    const char* what;
    const DialogProgram* program;
    std::function<void(CConverterDlg&)> act;
  };
  // Each way out uses a program and a control of its own, so all three programs are covered. The
  // Exit button is pressed with Space while it has the focus.
  const Case cases[] = {
      {"Enter in the name box", &kTranscoder, keys_in(kIdFileName, WXK_RETURN)},
      {"Enter in the tolerance box", &kCompressor, keys_in(kIdTolerance, WXK_RETURN)},
      {"Escape", &kDecoder, keys_in(kIdFileName, WXK_ESCAPE)},
      {"Exit", &kCompressor, keys_in(kIdExit, WXK_SPACE)},
      {"close box", &kCompressor, [](CConverterDlg& dialog) { dialog.Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A dialog that ignores the key is closed by force and gives wxID_NONE, so it cannot pass as
    // wxID_OK.
    EXPECT_EQ(ModalResultAfter(*c.program, c.act), wxID_OK);
    Settle();
  }
}

// Searches all open top-level windows and gives null if none is a progress window.
CProgressWnd* ProgressWindow() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* progress = dynamic_cast<CProgressWnd*>(window)) return progress;
  }
  return nullptr;
}

// Presses Stop, as a user would with the mouse, once the progress window
// takes events.
class PressStopWhenProgressShows : public wxEventFilter {
 public:
  explicit PressStopWhenProgressShows(wxWindow& dialog) : dialog_(dialog) {}

  // The first event of the shown progress window, with the dialog disabled
  // behind it, presses Stop.
  int FilterEvent(wxEvent& event) override {
    // An event may have no source, or one that is not a window; the cast then gives null and the
    // event is passed on.
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    auto* progress =
        window != nullptr ? dynamic_cast<CProgressWnd*>(wxGetTopLevelParent(window)) : nullptr;
    // Acts only once the window is visible and the converter dialog behind it is disabled, that
    // is, during a run.
    if (progress == nullptr || !progress->IsShown() || dialog_.IsEnabled()) return Event_Skip;
    // Rebuilt at every such event, also after the press, so the list always holds the latest texts
    // and not a mixture.
    shown_texts_.clear();
    for (wxWindow* child : progress->GetChildren()) {
      if (dynamic_cast<wxStaticText*>(child) != nullptr) {
        shown_texts_.push_back(child->GetLabel().utf8_string());
      }
    }
    if (pressed_) return Event_Skip;
    // Set before the click is sent, because that event passes through this filter too and would
    // otherwise press Stop again without end.
    pressed_ = true;
    wxWindow* stop = progress->FindWindow(wxID_CANCEL);
    EXPECT_EQ(stop->GetLabel().utf8_string(), "中止");
    // A button event made by hand arrives within this call, whereas a simulated mouse click would
    // come at some later time.
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(stop);
    stop->GetEventHandler()->ProcessEvent(click);
    // The filter only watches; the event goes on to its usual handlers.
    return Event_Skip;
  }
  bool pressed() const { return pressed_; }
  // The progress window's texts when it last took an event.
  const std::vector<std::string>& shown_texts() const { return shown_texts_; }

 private:
  wxWindow& dialog_;
  bool pressed_ = false;
  std::vector<std::string> shown_texts_;
};

TEST_F(Dialog, StopEndsTheRunAfterTheFrameBeingWritten) {
  TempDir dir;
  TempDir reference;
  // Three frames here but one in the reference: Stop during the first must leave a complete
  // clip0000.kvq and no second file.
  framegen::WriteS12Sequence(dir.File("clip"), framegen::Scene::kMovingShapes, 3);
  framegen::WriteS12Sequence(reference.File("clip"), framegen::Scene::kMovingShapes, 1);
  RunCommand(KVQPACK_PATH, "'" + reference.File("clip0000.s12") + "'");
  const InFolder in(dir.path());
  Open(kCompressor);
  Type(kIdFileName, "clip0000.s12");
  // Stop is pressed as soon as the progress window is up, while the first
  // frame is converted.
  PressStopWhenProgressShows press(*dialog_);
  // Event filters apply to the whole application and are held by address, so this one must be
  // removed before `press` goes out of scope.
  wxEvtHandler::AddFilter(&press);
  const SeenMessage seen = Start();
  wxEvtHandler::RemoveFilter(&press);
  EXPECT_TRUE(press.pressed());
  // While frame 1 of 3 is being converted none is finished, hence 0% and an empty text for the
  // time left.
  EXPECT_EQ(press.shown_texts(),
            (std::vector<std::string>{"フレーム 1 / 3 (0%)", "", "clip0000.s12"}))
      << "the progress window shows frame n of N, the share done, the time left (known after "
         "the first frame) and the file being converted";
  EXPECT_EQ(seen.text.utf8_string(), "中止しました\n1 フレームを書き込みました");
  EXPECT_EQ(ReadFileBytes(dir.File("clip0000.kvq")), ReadFileBytes(reference.File("clip0000.kvq")));
  // Shows that the run stopped between frames and did not begin the second output.
  EXPECT_FALSE(std::filesystem::exists(dir.File("clip0001.kvq")));
  EXPECT_TRUE(dialog_->IsEnabled());
  EXPECT_EQ(ProgressWindow(), nullptr) << "the progress window closes before the message box";
}

}  // namespace
}  // namespace kvq

namespace {

// Replaces the base class's OnInit, which would parse the command line as the toolkit's own, and
// opens no window, since the tests open theirs.
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Turns an assertion inside the toolkit into a failure of the running test, reported at the
// toolkit's file and line, instead of a box that would wait for an answer.
void ReportAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << func.utf8_string() << ": " << cond.utf8_string() << " " << msg.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // needs no display
  // The application object must be in place before wxEntryStart, which would otherwise create one
  // itself.
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "dialog_test: no display (run it through tools/xvfb-test.sh)\n");
    return 1;
  }
  // wxEntryStart only initializes the toolkit; OnInit has to be called separately.
  wxTheApp->CallOnInit();
  wxUILocale::UseDefault();
  wxSetAssertHandler(ReportAssert);
  int status = 0;
  {
    // The application's own main loop never runs. This loop is activated in its place, so that
    // GetActive() in YieldUntil and Settle finds one.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    status = RUN_ALL_TESTS();
  }
  // Comes after the inner block, so the loop and its activator are gone before the toolkit is shut
  // down.
  wxEntryCleanup();
  return status;
}
