// Whole-program benchmark: times kvqpack (straightforward search, fast search
// on one thread, fast search on all cores), kvq2zrt and zrt2yjk as a user
// runs them, on sample sequences of every kind, and prints one table.
//
//   kvq_program_bench [--frames 10] [--decode-frames 100] [--tolerances 0,8,16]
//                     [--scenes still,moving,noise,flashes,pan] [--work DIR]
//                     [--runs 3] [--seconds 1]
//
// Peak memory is each program's maximum resident set as getrusage reports it
// for the finished child. "same" says whether the three kvqpack runs wrote
// byte-identical KVQ files. The one-thread figures come from the processor
// time the child used (user + system), which other work on a shared machine
// hardly changes; the all-core figure can only come from the time on the
// clock, so it shows how busy the machine was.
//
// Every timed command, the straightforward search included, is measured the
// same way: run --runs times, and again (up to 15 runs) while its runs so far
// took less than --seconds on the clock. Each figure is the least of those
// runs, since other work on the machine only ever adds to a run's time; the
// ratios of the medians are printed beside them.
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

// The runs of one command: the least of each time, and the medians.
struct Timed {
  Measured least;
  double median_seconds = 0;
  double median_cpu_seconds = 0;
  int runs = 0;
};

// How often each timed command runs.
struct Repeats {
  int least_runs = 3;
  double seconds = 1.0;  // more runs, up to kMostRuns, while they took less in all
  static constexpr int kMostRuns = 15;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Runs the command as Repeats says, each time on fresh outputs.
Timed Run(const std::vector<std::string>& command, const fs::path& dir, const std::string& suffix,
          const Repeats& repeats) {
  std::vector<double> seconds, cpu_seconds;
  Timed timed;
  timed.least.ok = true;
  double spent = 0;
  while (timed.least.ok && (timed.runs < repeats.least_runs ||
                            (timed.runs < Repeats::kMostRuns && spent < repeats.seconds))) {
    const Measured run = RunFresh(command, dir, suffix);
    seconds.push_back(run.seconds);
    cpu_seconds.push_back(run.cpu_seconds);
    spent += run.seconds;
    timed.least.peak_kb = std::max(timed.least.peak_kb, run.peak_kb);
    timed.least.ok = run.ok;
    ++timed.runs;
  }
  timed.least.seconds = *std::min_element(seconds.begin(), seconds.end());
  timed.least.cpu_seconds = *std::min_element(cpu_seconds.begin(), cpu_seconds.end());
  timed.median_seconds = Median(seconds);
  timed.median_cpu_seconds = Median(cpu_seconds);
  return timed;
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
  Timed straightforward, fast1, fast_all, transcode, decode;
  Measured pack_long;  // run once, for its peak memory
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
  Repeats repeats;
  app.add_option("--runs", repeats.least_runs, "Runs of each timed command at least")
      ->check(CLI::Range(1, Repeats::kMostRuns));
  app.add_option("--seconds", repeats.seconds,
                 "More runs of a command (up to 15) while its runs took less than this in all")
      ->check(CLI::NonNegativeNumber);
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
          Run(pack_command("straightforward", frames, {"-j", "1", "--straightforward-search"}),
              base / "straightforward", ".kvq", repeats);
      row.fast1 = Run(pack_command("fast1", frames, {"-j", "1"}), base / "fast1", ".kvq", repeats);
      row.fast_all = Run(pack_command("fast_all", frames, {}), base / "fast_all", ".kvq", repeats);
      row.same = row.straightforward.least.ok && row.fast1.least.ok && row.fast_all.least.ok &&
                 SameOutputs(base / "straightforward", base / "fast1", frames) &&
                 SameOutputs(base / "straightforward", base / "fast_all", frames);
      const std::string long_first = (base / "long" / "seq0000").string();
      row.pack_long = RunOnce(pack_command("long", decode_frames, {}));
      row.transcode = Run({to_zrt, "-q", long_first + ".kvq"}, base / "long", ".zrt", repeats);
      row.decode = Run({to_s12, "-q", long_first + ".zrt"}, base / "long", "_.s12", repeats);
      rows.push_back(row);
    }
  }

  PrintLoad("after");
  std::printf(
      "Measured on %u cores; fps = frames per second of the whole program run, from processor "
      "time (user + system) except the all-core column, which is from the clock. Each figure is "
      "the least of %d to %d runs of its command (more while they took less than %.1f s), the "
      "straightforward search's as the others.\n\n",
      cores, repeats.least_runs, Repeats::kMostRuns, repeats.seconds);
  std::printf(
      "| sequence | tol | straightforward fps | fast 1 thread fps (speed-up) | fast %u threads fps "
      "(speed-up) | same | kvq2zrt fps | zrt2yjk fps | peak MB kvqpack 1 thread / all cores %d fr. "
      "/ all cores %d fr. / kvq2zrt / zrt2yjk | runs |\n",
      cores, frames, decode_frames);
  std::printf("|---|---:|---:|---:|---:|:-:|---:|---:|---:|---:|\n");
  // Sums over tolerances 0 and 8 of the least times and of the medians.
  struct Totals {
    double straight = 0, fast1 = 0, all = 0;
  } least_total, median_total;
  double straight_wall = 0, fast1_wall = 0;
  double worst1 = 1e9, worst_all = 1e9, slowest_decoder = 1e12, slowest_decoder_wall = 1e12;
  bool all_same = true;
  long peak_kb = 0;
  for (const Row& r : rows) {
    const Measured& straightforward = r.straightforward.least;
    const Measured& fast1 = r.fast1.least;
    const Measured& fast_all = r.fast_all.least;
    // A one-thread run on a free core takes about its processor time.
    const double up1 = straightforward.cpu_seconds / fast1.cpu_seconds;
    const double up_all = straightforward.cpu_seconds / fast_all.seconds;
    std::printf(
        "| %s | %d | %.2f | %.1f (%.0fx) | %.1f (%.0fx) | %s | %.0f | %.0f | %.1f / %.1f / %.1f / "
        "%.1f / %.1f | %d / %d / %d |\n",
        r.scene.c_str(), r.tolerance, CpuFps(frames, straightforward), CpuFps(frames, fast1), up1,
        WallFps(frames, fast_all), up_all, r.same ? "yes" : "NO",
        CpuFps(decode_frames, r.transcode.least), CpuFps(decode_frames, r.decode.least),
        static_cast<double>(std::max(fast1.peak_kb, straightforward.peak_kb)) / 1024,
        static_cast<double>(fast_all.peak_kb) / 1024,
        static_cast<double>(r.pack_long.peak_kb) / 1024,
        static_cast<double>(r.transcode.least.peak_kb) / 1024,
        static_cast<double>(r.decode.least.peak_kb) / 1024, r.straightforward.runs, r.fast1.runs,
        r.fast_all.runs);
    all_same = all_same && r.same && r.transcode.least.ok && r.decode.least.ok && r.pack_long.ok;
    for (const Measured* m :
         {&straightforward, &fast1, &fast_all, &r.pack_long, &r.transcode.least, &r.decode.least}) {
      peak_kb = std::max(peak_kb, m->peak_kb);
    }
    slowest_decoder = std::min({slowest_decoder, CpuFps(decode_frames, r.transcode.least),
                                CpuFps(decode_frames, r.decode.least)});
    slowest_decoder_wall =
        std::min({slowest_decoder_wall, WallFps(decode_frames, r.transcode.least),
                  WallFps(decode_frames, r.decode.least)});
    if (r.tolerance == 0 || r.tolerance == 8) {
      least_total.straight += straightforward.cpu_seconds;
      least_total.fast1 += fast1.cpu_seconds;
      least_total.all += fast_all.seconds;
      median_total.straight += r.straightforward.median_cpu_seconds;
      median_total.fast1 += r.fast1.median_cpu_seconds;
      median_total.all += r.fast_all.median_seconds;
      straight_wall += straightforward.seconds;
      fast1_wall += fast1.seconds;
      worst1 = std::min(worst1, up1);
      worst_all = std::min(worst_all, up_all);
    }
  }
  std::printf(
      "\nTolerances 0 and 8 together: fast 1 thread %.0fx, fast %u threads %.0fx the "
      "straightforward search\n",
      least_total.straight / least_total.fast1, cores, least_total.straight / least_total.all);
  std::printf(
      "(1 thread on the clock: %.0fx; by the medians of the runs: 1 thread %.0fx, %u "
      "threads %.0fx);\n",
      straight_wall / fast1_wall, median_total.straight / median_total.fast1, cores,
      median_total.straight / median_total.all);
  std::printf(
      "least on one sequence: 1 thread %.0fx, %u threads %.0fx. Slowest kvq2zrt/zrt2yjk: "
      "%.0f fps (on the clock %.0f fps). Largest peak: %.1f MB. Outputs identical: %s.\n",
      worst1, cores, worst_all, slowest_decoder, slowest_decoder_wall,
      static_cast<double>(peak_kb) / 1024, all_same ? "yes" : "NO");
  return all_same ? 0 : 1;
}
