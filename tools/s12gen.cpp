// Writes a numbered sample sequence of S12 images: s12gen --scene moving --frames 12 out/demo
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <string>

#include "run/decimal_option.h"
#include "run/exit_codes.h"
#include "run/file_io.h"
#include "run/frame_names.h"
#include "run/plain_help.h"
#include "run/standard_output.h"
#include "tests/support/frame_gen.h"

namespace {

// Hands back an exit code instead of exiting, so that main can pass it through
// WithStandardOutputChecked.
int Run(int argc, char** argv) {
  using kvq::framegen::Scene;
  CLI::App app{"Writes a numbered sequence of synthetic S12 images (BASE0000.s12, ...)", "s12gen"};
  kvq::UsePlainHelp(app, "s12gen");
  std::string base;
  int frames = 8;
  Scene scene = Scene::kMovingShapes;
  unsigned seed = 1;
  const std::map<std::string, Scene> scenes{
      {"black", Scene::kBlack}, {"still", Scene::kStill},     {"moving", Scene::kMovingShapes},
      {"noise", Scene::kNoise}, {"flashes", Scene::kFlashes}, {"pan", Scene::kPan}};
  app.add_option("base", base, "Path and name before the 4-digit number")->required();
  app.add_option("-n,--frames", frames, "Number of frames")
      ->check(kvq::DecimalNumber())
      ->check(CLI::Range(1, kvq::kMaxFrames));
  // Scene names match in any case; a word that is not in the map fails the parse and ends in
  // kExitUsage.
  app.add_option("-s,--scene", scene, "Picture content")
      ->transform(CLI::CheckedTransformer(scenes, CLI::ignore_case));
  app.add_option("--seed", seed, "Seed of the noise scene")->check(kvq::DecimalNumber());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for a help request as well as for a bad option. exit() prints the text and
    // returns 0 for help, so help counts as success and every real parse error becomes kExitUsage.
    return app.exit(e) == 0 ? kvq::kExitOk : kvq::kExitUsage;
  }
  // Numbers start at 0, so 12 frames end at number 11.
  for (int number = 0; number < frames; ++number) {
    const std::string name = kvq::FrameStem(base, number) + ".s12";
    const kvq::Error written =
        kvq::WriteWholeFile(name, kvq::framegen::MakeS12Frame(scene, number, seed));
    // The first failed write ends the run; the files written before it stay.
    if (!written.ok()) {
      std::fprintf(stderr, "s12gen: %s: %s\n", name.c_str(), written.message().c_str());
      return kvq::kExitFailure;
    }
  }
  return kvq::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  return kvq::WithStandardOutputChecked("s12gen", Run(argc, argv));
}
