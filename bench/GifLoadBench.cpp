// Reading GIF files that ask for far more memory or time than they hold (a
// huge logical screen, many frames on a large one, frames far larger than
// their screen, hundreds of thousands of blocks): the peak memory and the
// time of each file read through the codec's Qt plugin by QImageReader,
// through Qt's own GIF reader beside it, and through the codec alone (the
// picture loaded; then also its composed bitmap made; or every frame
// composed on a canvas of the screen's size by its disposal method, the
// road an animation takes, with or without the composed bitmap). Each road times
// the reading and, apart, the freeing of what it read: a picture of many
// blocks costs most when it goes. Each road runs in a child process limited
// to 4 GB of address space, so that a runaway allocation ends as a failure
// rather than taking the machine. Prints figures; asserts nothing.
//   gif_load_bench [FOLDER [ROAD...]]   every *.gif of FOLDER (by default the
//                             files that tests/fuzz/make-gif-seeds.py --hostile
//                             writes) by every road, or by the roads named
//                             (plugin, qt, codec, bitmap, compose, all)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QLibraryInfo>

#include "ChildProcess.h"
#include "GIFFrameCompositor.h"
#include "GIFGraphicControl.h"
#include "GIFImage.h"
#include "GIFQtRegistration.h"

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double, std::milli>(TClock::now() - AStart).count();
}

// QImageReader through the codec's plugin (AOurs) or through Qt's own.
int ReadWithQt(const std::string& AFile, bool AOurs) {
  int argc = 1;
  char name[] = "gif_load_bench";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  if (AOurs)
    RegisterGIFQt();
  else
    QCoreApplication::setLibraryPaths({QLibraryInfo::path(QLibraryInfo::PluginsPath)});
  const auto start = TClock::now();
  auto reader = std::make_unique<QImageReader>(QString::fromStdString(AFile), "gif");
  const int count = reader->imageCount();
  int frames = 0;
  QImage image;
  while (reader->read(&image))
    ++frames;
  const std::string error = frames == 0 ? ": " + reader->errorString().toStdString() : "";
  const double read = MillisecondsSince(start);
  const auto freeing = TClock::now();
  image = QImage();
  reader.reset();
  std::printf("%d of %d frames%s, read %.0f ms, free %.0f ms\n", frames, count, error.c_str(), read,
              MillisecondsSince(freeing));
  return 0;
}

// Every frame put on a canvas of the screen's size by its disposal method,
// as a painter puts them.
void ComposeEvery(TGIFImage& APicture) {
  TBitmap screen(APicture.Width(), APicture.Height(), 32);
  TGIFCanvas canvas(screen);
  TGIFFrameCompositor compositor(APicture, canvas, canvas.ClipRect(), gdTransparent);
  int oldDisposal = dmNoDisposal;
  for (int i = 0; i < APicture.FrameCount(); ++i) {
    const TGIFGraphicControlExtension* control = APicture.Frames(i).GraphicControlExtension();
    const int disposal = control ? control->Disposal() : static_cast<int>(dmNone);
    compositor.Paint(i, disposal, oldDisposal);
    oldDisposal = disposal;
  }
}

// The picture loaded, with ACompose every frame composed, and with ABitmap
// also its composed bitmap made; then freed.
int ReadWithCodec(const std::string& AFile, bool ABitmap, bool ACompose) {
  const auto start = TClock::now();
  auto picture = std::make_unique<TGIFImage>();
  std::string result;
  try {
    picture->LoadFromFile(AFile);
    if (ACompose) ComposeEvery(*picture);
    TBitmap* bitmap = ABitmap ? picture->GetBitmap() : nullptr;
    result = std::to_string(picture->FrameCount()) + " frames" +
             (bitmap ? ", bitmap " + std::to_string(bitmap->Width()) + "x" +
                           std::to_string(bitmap->Height())
                     : "");
  } catch (const std::exception& AError) {
    result = std::string("refused: ") + AError.what();
  }
  const double read = MillisecondsSince(start);
  const auto freeing = TClock::now();
  picture.reset();
  std::printf("%s, read %.0f ms, free %.0f ms\n", result.c_str(), read, MillisecondsSince(freeing));
  return 0;
}

int RunRoad(const std::string& ARoad, const std::string& AFile) {
  const rlimit limit{4000000ull * 1024, 4000000ull * 1024};
  setrlimit(RLIMIT_AS, &limit);
  if (ARoad == "plugin") return ReadWithQt(AFile, true);
  if (ARoad == "qt") return ReadWithQt(AFile, false);
  return ReadWithCodec(AFile, ARoad == "bitmap" || ARoad == "all",
                       ARoad == "compose" || ARoad == "all");
}

std::vector<std::string> Files(const std::string& AFolder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(AFolder))
    if (entry.path().extension() == ".gif") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--road") == 0) return RunRoad(argv[2], argv[3]);
  // Offscreen: the bench needs no display, and Qt's readers need none.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path runtime = NewTemporaryFolder("vexmora-gif-load-run");
  if (runtime.empty()) return 1;
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  std::string folder;
  if (argc > 1 && std::strcmp(argv[1], "-") != 0) {
    folder = argv[1];
  } else {
    folder = NewTemporaryFolder("vexmora-gif-load").string();
    if (folder.empty()) return 1;
    const std::string command =
        std::string("python3 ") + VEXMORA_GIF_SEEDS_SCRIPT + " --hostile " + folder;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot write the files: %s\n", command.c_str());
      return 1;
    }
  }

  std::printf("%-24s %-7s %9s %9s  %s\n", "file", "road", "peak MB", "wall ms", "result");
  const std::string errors = folder + "/road.err";
  std::vector<std::string> roads = {"plugin", "qt", "codec", "bitmap", "compose", "all"};
  if (argc > 2) roads.assign(argv + 2, argv + argc);
  for (const std::string& file : Files(folder)) {
    long peak[4] = {};
    double wall[4] = {};
    int road = 0;
    for (const std::string& name : roads) {
      std::string result;
      const TChildResult child = RunChild({SelfPath(), "--road", name, file}, errors,
                                          [&](pid_t, const std::string& ALine) { result = ALine; });
      // Qt's readers say on standard error why they refused a file.
      const std::string reason = LastLineOf(errors);
      if (!reason.empty()) result += " (" + reason + ")";
      if (!child.Ok())
        result = child.Signal ? "died of signal " + std::to_string(child.Signal) + " (" +
                                    strsignal(child.Signal) + ")"
                              : "failed";
      if (road < 4) {
        peak[road] = child.PeakRssKb;
        wall[road++] = child.WallSeconds;
      }
      std::printf("%-24s %-7s %9.1f %9.0f  %s\n", std::filesystem::path(file).filename().c_str(),
                  name.c_str(), static_cast<double>(child.PeakRssKb) / 1024,
                  child.WallSeconds * 1000, result.c_str());
      std::fflush(stdout);
    }
    if (roads.size() >= 2 && roads[0] == "plugin" && roads[1] == "qt" && peak[1] > 0 && wall[1] > 0)
      std::printf("%-24s plugin/qt peak memory %.2f, wall time %.2f\n", "",
                  static_cast<double>(peak[0]) / static_cast<double>(peak[1]), wall[0] / wall[1]);
  }
  std::filesystem::remove(errors);
  std::filesystem::remove_all(runtime);
  if (argc == 1 || std::strcmp(argv[1], "-") == 0) std::filesystem::remove_all(folder);
  return 0;
}
