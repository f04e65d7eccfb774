// Shared files at their largest: packing and expanding a document of the size limit, and saving
// a full-screen screenshot as BMP. These run on the user's behalf while a transfer waits, so
// they tell whether they may run on the interface thread.
#include "platform/files/bmp_writer.h"
#include "protocol/files/zip_archive.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace kestrel::files;

// Text-like (deflates well) or noise (does not deflate at all).
fs::path WriteDocument(const QTemporaryDir& dir, bool noise) {
    std::mt19937 random(7);
    std::string bytes(kMaxSharedFileSize, '\0');
    const std::string_view words = "minutes of the meeting, 会议纪要 ";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = noise ? static_cast<char>(random()) : words[i % words.size()];
    const fs::path path = dir.path().toStdString() + "/report.doc";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void BM_MakeArchive(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path source = WriteDocument(dir, state.range(0) != 0);
    const fs::path archive = dir.path().toStdString() + "/doc.zip";
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeArchive(source, archive).ok());
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
}
BENCHMARK(BM_MakeArchive)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

void BM_ExtractArchive(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path source = WriteDocument(dir, state.range(0) != 0);
    const fs::path archive = dir.path().toStdString() + "/doc.zip";
    const fs::path destination = dir.path().toStdString() + "/doc.doc";
    MakeArchive(source, archive);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExtractArchive(archive, destination).ok());
}
BENCHMARK(BM_ExtractArchive)->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);

void BM_WriteScreenshotBmp(benchmark::State& state) {
    QTemporaryDir dir;
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    const fs::path file = dir.path().toStdString() + "/shot.bmp";
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteBmp24(screen, file));
}
BENCHMARK(BM_WriteScreenshotBmp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
