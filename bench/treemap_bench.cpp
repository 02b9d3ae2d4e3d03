// Lays out and paints a storage treemap of 10,000 entries at 1,600 × 1,000 points: the sizes
// fall off like a real folder's children (a few large, many small). Targets: layout under
// 5 ms, paint under 30 ms. SORREL_BENCH_TREEMAP_PNG=FILE also saves one painted frame.
#include "SorrelApp/screens/StorageTreemapView.h"
#include "SorrelApp/screens/TreemapLayout.h"
#include "bench/support/Usage.h"
#include "core/StorageBreakdownEntry.h"
#include "platform/AllocatorTuning.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

namespace {

constexpr int entryCount = 10'000;
constexpr int width = 1600;
constexpr int height = 1000;

const std::vector<SorrelCore::StorageBreakdownEntry> &entries()
{
    static const std::vector<SorrelCore::StorageBreakdownEntry> made = [] {
        std::vector<SorrelCore::StorageBreakdownEntry> list;
        list.reserve(entryCount);
        for (int i = 0; i < entryCount; ++i) {
            // Largest first, as the storage map hands them over.
            const auto size = static_cast<std::int64_t>(40'000'000'000.0 / (i + 1));
            list.emplace_back(SorrelCore::Uuid::generate(),
                              "/home/bench/entry-" + std::to_string(i), size, i % 3 != 0);
        }
        return list;
    }();
    return made;
}

void BM_TreemapLayout(benchmark::State &state)
{
    std::vector<SorrelApp::TreemapItem> items;
    for (const auto &entry : entries())
        items.push_back({entry.id, static_cast<double>(entry.sizeBytes)});
    for (auto _ : state) {
        auto rects = SorrelApp::treemapLayout(items, {0, 0, width, height});
        benchmark::DoNotOptimize(rects);
    }
}
BENCHMARK(BM_TreemapLayout)->Unit(benchmark::kMillisecond);

void BM_TreemapLayoutAndPaint(benchmark::State &state)
{
    SorrelApp::StorageTreemapView view;
    view.resize(width, height);
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new set of entries each time, so that the layout is made again too.
        view.setEntries(entries());
        frame.fill(Qt::transparent);
        view.render(&frame);
    }
    if (const QByteArray file = qgetenv("SORREL_BENCH_TREEMAP_PNG"); !file.isEmpty())
        frame.save(QString::fromLocal8Bit(file));
    state.counters["tiles"] = static_cast<double>(view.tiles().size());
}
BENCHMARK(BM_TreemapLayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_TreemapPaint(benchmark::State &state)
{
    SorrelApp::StorageTreemapView view;
    view.resize(width, height);
    view.setEntries(entries());
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        view.render(&frame);
    }
}
BENCHMARK(BM_TreemapPaint)->Unit(benchmark::kMillisecond);

const char *const usage =
    R"(Lays out and paints a storage treemap of 10,000 entries at 1,600 x 1,000 points (targets:
layout under 5 ms, paint under 30 ms). SORREL_BENCH_TREEMAP_PNG=FILE also saves one frame.

  treemap_bench [BENCHMARK FLAGS]
  treemap_bench --help             this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return SorrelBench::runBenchmarks(argc, argv, usage);
}
