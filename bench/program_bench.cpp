// Whole-program benchmark: times kvqpack (straightforward search, fast search
// on one thread, fast search on all cores), kvq2zrt and zrt2yjk as a user
// runs them, on sample sequences of every kind, and prints one table.
//
//   kvq_program_bench [--frames 10] [--decode-frames 100] [--tolerances 0,8,16]
//                     [--scenes still,moving,noise,flashes,pan] [--work DIR]
//
// Peak memory is each program's maximum resident set as getrusage reports it
// for the finished child. "same" says whether the three kvqpack runs wrote
// byte-identical KVQ files. The one-thread figures come from the processor
// time the child used (user + system), which other work on a shared machine
// hardly changes; the all-core figure can only come from the time on the
// clock, so it shows how busy the machine was.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/exit_codes.h"
#include "run/frame_names.h"
#include "tests/support/frame_gen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kvq::framegen::Scene;

struct Measured {
  double seconds = 0;      // on the clock
  double cpu_seconds = 0;  // user + system
  long peak_kb = 0;
  bool ok = false;
};

// Runs the command once with its output discarded; times it from start to
// exit and reads the child's peak resident set.
Measured RunOnce(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Measured m;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
      m.peak_kb = usage.ru_maxrss;
      m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

// Removes what an earlier run wrote, so every run writes new files as a
// first conversion does (rewriting files in place costs the file system more).
void RemoveOutputs(const fs::path& dir, const std::string& suffix) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(suffix) && !fs::is_symlink(entry.path())) {
      fs::remove(entry.path());
    }
  }
}

// Runs the command on fresh outputs ending in `suffix` within `dir`.
Measured RunFresh(const std::vector<std::string>& command, const fs::path& dir,
                  const std::string& suffix) {
  RemoveOutputs(dir, suffix);
  return RunOnce(command);
}

// Short runs are repeated and the fastest kept, so a busy moment of the
// machine weighs less; long ones run once.
Measured Run(const std::vector<std::string>& command, const fs::path& dir,
             const std::string& suffix) {
  Measured best = RunFresh(command, dir, suffix);
  double spent = best.seconds;
  for (int i = 1; i < 7 && spent < 1.0 && best.ok; ++i) {
    const Measured again = RunFresh(command, dir, suffix);
    spent += again.seconds;
    best.seconds = std::min(best.seconds, again.seconds);
    best.cpu_seconds = std::min(best.cpu_seconds, again.cpu_seconds);
    best.peak_kb = std::max(best.peak_kb, again.peak_kb);
    best.ok = best.ok && again.ok;
  }
  return best;
}

// A folder holding links to the sequence's S12 files, for one program run.
std::string LinkSequence(const fs::path& source_dir, const fs::path& dir, int frames) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int i = 0; i < frames; ++i) {
    const std::string name = kvq::FrameStem("seq", i) + ".s12";
    fs::create_symlink(fs::absolute(source_dir / name), dir / name);
  }
  return (dir / "seq0000.s12").string();
}

bool SameOutputs(const fs::path& a, const fs::path& b, int frames) {
  for (int i = 0; i < frames; ++i) {
    const std::string name = kvq::FrameStem("seq", i) + ".kvq";
    try {
      if (kvq::framegen::ReadFileBytes((a / name).string()) !=
          kvq::framegen::ReadFileBytes((b / name).string())) {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

struct Row {
  std::string scene;
  int tolerance = 0;
  Measured straightforward, fast1, fast_all, transcode, decode, pack_long;
  bool same = false;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

double Fps(int frames, double seconds) { return seconds > 0 ? frames / seconds : 0; }
double CpuFps(int frames, const Measured& m) { return Fps(frames, m.cpu_seconds); }
double WallFps(int frames, const Measured& m) { return Fps(frames, m.seconds); }

void PrintLoad(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) {
    std::printf("Load average %s: %.1f %.1f %.1f\n", when, load[0], load[1], load[2]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Times the three programs on sample sequences and prints one table"};
  int frames = 10;
  int decode_frames = 100;
  std::string tolerances_text = "0,8,16";
  std::string scenes_text = "still,moving,noise,flashes,pan";
  std::string work = "build/program-bench";
  std::string bin = KVQ_APP_DIR;
  app.add_option("--frames", frames, "Frames per sequence for kvqpack")
      ->check(CLI::Range(1, kvq::kLastFrameNumber));
  app.add_option("--decode-frames", decode_frames,
                 "Frames per sequence for kvq2zrt and zrt2yjk (coded by the fast kvqpack)")
      ->check(CLI::Range(1, kvq::kLastFrameNumber));
  app.add_option("--tolerances", tolerances_text, "Comma-separated tolerances");
  app.add_option("--scenes", scenes_text, "Comma-separated kinds of sequence");
  app.add_option("--work", work, "Folder for the sequences and outputs");
  app.add_option("--bin", bin, "Folder holding kvqpack, kvq2zrt and zrt2yjk");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kvq::kExitOk : kvq::kExitUsage;
  }

  const std::map<std::string, Scene> scenes{{"still", Scene::kStill},
                                            {"moving", Scene::kMovingShapes},
                                            {"noise", Scene::kNoise},
                                            {"flashes", Scene::kFlashes},
                                            {"pan", Scene::kPan}};
  const std::string pack = bin + "/kvqpack", to_zrt = bin + "/kvq2zrt", to_s12 = bin + "/zrt2yjk";
  const unsigned cores = std::thread::hardware_concurrency();
  std::vector<Row> rows;
  PrintLoad("before");
  for (const std::string& scene_name : Split(scenes_text)) {
    const auto found = scenes.find(scene_name);
    if (found == scenes.end()) {
      std::fprintf(stderr, "unknown scene %s\n", scene_name.c_str());
      return kvq::kExitUsage;
    }
    const fs::path source = fs::path(work) / scene_name / "source";
    fs::create_directories(source);
    const int longest = std::max(frames, decode_frames);
    kvq::framegen::WriteS12Sequence((source / "seq").string(), found->second, longest);
    for (const std::string& tolerance_text : Split(tolerances_text)) {
      Row row;
      row.scene = scene_name;
      row.tolerance = std::stoi(tolerance_text);
      const fs::path base = fs::path(work) / scene_name / ("t" + tolerance_text);
      std::fprintf(stderr, "%s, tolerance %d ...\n", scene_name.c_str(), row.tolerance);
      const std::vector<std::string> common{"-q", "-t", tolerance_text};
      auto pack_command = [&](const std::string& dir, int count, std::vector<std::string> extra) {
        std::vector<std::string> command{pack};
        command.insert(command.end(), common.begin(), common.end());
        command.insert(command.end(), extra.begin(), extra.end());
        command.push_back(LinkSequence(source, base / dir, count));
        return command;
      };
      row.straightforward =
          RunOnce(pack_command("straightforward", frames, {"-j", "1", "--straightforward-search"}));
      row.fast1 = Run(pack_command("fast1", frames, {"-j", "1"}), base / "fast1", ".kvq");
      row.fast_all = Run(pack_command("fast_all", frames, {}), base / "fast_all", ".kvq");
      row.same = row.straightforward.ok && row.fast1.ok && row.fast_all.ok &&
                 SameOutputs(base / "straightforward", base / "fast1", frames) &&
                 SameOutputs(base / "straightforward", base / "fast_all", frames);
      const std::string long_first = (base / "long" / "seq0000").string();
      row.pack_long = RunOnce(pack_command("long", decode_frames, {}));
      row.transcode = Run({to_zrt, "-q", long_first + ".kvq"}, base / "long", ".zrt");
      row.decode = Run({to_s12, "-q", long_first + ".zrt"}, base / "long", "_.s12");
      rows.push_back(row);
    }
  }

  PrintLoad("after");
  std::printf(
      "Measured on %u cores; fps = frames per second of the whole program run, from processor "
      "time (user + system) except the all-core column, which is from the clock.\n\n",
      cores);
  std::printf(
      "| sequence | tol | straightforward fps | fast 1 thread fps (speed-up) | fast %u threads fps "
      "(speed-up) | same | kvq2zrt fps | zrt2yjk fps | peak MB kvqpack 1 thread / all cores %d fr. "
      "/ all cores %d fr. / kvq2zrt / zrt2yjk |\n",
      cores, frames, decode_frames);
  std::printf("|---|---:|---:|---:|---:|:-:|---:|---:|---:|\n");
  double straight_total = 0, fast1_total = 0, all_total = 0;
  double straight_wall = 0, fast1_wall = 0;
  double worst1 = 1e9, worst_all = 1e9, slowest_decoder = 1e12, slowest_decoder_wall = 1e12;
  bool all_same = true;
  long peak_kb = 0;
  for (const Row& r : rows) {
    // A one-thread run on a free core takes about its processor time.
    const double up1 = r.straightforward.cpu_seconds / r.fast1.cpu_seconds;
    const double up_all = r.straightforward.cpu_seconds / r.fast_all.seconds;
    std::printf(
        "| %s | %d | %.2f | %.1f (%.0fx) | %.1f (%.0fx) | %s | %.0f | %.0f | %.1f / %.1f / %.1f / "
        "%.1f / %.1f |\n",
        r.scene.c_str(), r.tolerance, CpuFps(frames, r.straightforward), CpuFps(frames, r.fast1),
        up1, WallFps(frames, r.fast_all), up_all, r.same ? "yes" : "NO",
        CpuFps(decode_frames, r.transcode), CpuFps(decode_frames, r.decode),
        static_cast<double>(std::max(r.fast1.peak_kb, r.straightforward.peak_kb)) / 1024,
        static_cast<double>(r.fast_all.peak_kb) / 1024,
        static_cast<double>(r.pack_long.peak_kb) / 1024,
        static_cast<double>(r.transcode.peak_kb) / 1024,
        static_cast<double>(r.decode.peak_kb) / 1024);
    all_same = all_same && r.same && r.transcode.ok && r.decode.ok && r.pack_long.ok;
    for (const Measured* m :
         {&r.straightforward, &r.fast1, &r.fast_all, &r.pack_long, &r.transcode, &r.decode}) {
      peak_kb = std::max(peak_kb, m->peak_kb);
    }
    slowest_decoder = std::min(
        {slowest_decoder, CpuFps(decode_frames, r.transcode), CpuFps(decode_frames, r.decode)});
    slowest_decoder_wall = std::min({slowest_decoder_wall, WallFps(decode_frames, r.transcode),
                                     WallFps(decode_frames, r.decode)});
    if (r.tolerance == 0 || r.tolerance == 8) {
      straight_total += r.straightforward.cpu_seconds;
      fast1_total += r.fast1.cpu_seconds;
      all_total += r.fast_all.seconds;
      straight_wall += r.straightforward.seconds;
      fast1_wall += r.fast1.seconds;
      worst1 = std::min(worst1, up1);
      worst_all = std::min(worst_all, up_all);
    }
  }
  std::printf(
      "\nTolerances 0 and 8 together: fast 1 thread %.0fx, fast %u threads %.0fx the "
      "straightforward search\n",
      straight_total / fast1_total, cores, straight_total / all_total);
  std::printf("(1 thread on the clock: %.0fx);\n", straight_wall / fast1_wall);
  std::printf(
      "least on one sequence: 1 thread %.0fx, %u threads %.0fx. Slowest kvq2zrt/zrt2yjk: "
      "%.0f fps (on the clock %.0f fps). Largest peak: %.1f MB. Outputs identical: %s.\n",
      worst1, cores, worst_all, slowest_decoder, slowest_decoder_wall,
      static_cast<double>(peak_kb) / 1024, all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}
