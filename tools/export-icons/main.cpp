// export-icons: the application's blue dot, drawn by the program's own Dot, written as the
// hicolor icon theme wants it: DIR/hicolor/NxN/apps/sorvanta-monitor.png for each size given.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "icon/dot.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("Usage: export-icons DIR SIZE...\n", stderr);
    return 2;
  }
  const icon::Colour app{59, 130, 217, 255};
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    std::string n = std::to_string(size);
    std::filesystem::path dir = std::filesystem::path(argv[1]) / "hicolor" / (n + "x" + n) / "apps";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "sorvanta-monitor.png", std::ios::binary);
    out << icon::Dot(app, size);
    if (!out) return 1;
  }
  return 0;
}
