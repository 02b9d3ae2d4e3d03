// Renders a scan summary of 100,000 items in each report format.
#include "bench/support/Usage.h"
#include "platform/AllocatorTuning.h"
#include "reports/PdfRenderer.h"
#include "reports/ReportBuilders.h"
#include "reports/TextRenderers.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace {

using namespace SorrelCore;
using namespace SorrelReports;

// Times turning one in-memory scan run into a report, once for each output format. The benchmark
// functions differ only in the renderer they hand to a shared timing template, which takes the run
// from here, builds the report content and renders it. The run is built on the first call and
// shared by reference afterwards, so every format works on the same items and must leave them
// unchanged.
const ScanRun &largeRun()
{
    static const ScanRun run = [] {
        ScanRun r{.id = Uuid::generate(),
                  .startedAt = now(),
                  .finishedAt = now(),
                  .status = ScanRunStatus::completed,
                  .categoryIDs = {"system-junk"},
                  .items = {}};
        r.items.reserve(100'000);
        // Paths are spread over 97 folders and sizes climb by 37 bytes: item 100 lands in the
        // folder ending in app3 with 4,700 bytes, and the last item has 3,700,963 bytes, well
        // within int.
        for (int i = 0; i < 100'000; ++i) {
            const std::string name = "cache-file-" + std::to_string(i) + ".db";
            r.items.push_back(ScanItem{.id = Uuid::generate(),
                                       .path = "/home/someone/Library/Caches/com.example.app" +
                                               std::to_string(i % 97) + "/" + name,
                                       .displayName = name,
                                       .sizeBytes = 1'000 + i * 37,
                                       .categoryID = "system-junk",
                                       .riskLevel = CleanupRiskLevel::safe,
                                       .reason = "Application cache \u2014 rebuilt on demand",
                                       .discoveredAt = now(),
                                       .relatedBundleID = std::nullopt,
                                       .lastModifiedAt = std::nullopt,
                                       .lastOpenedAt = std::nullopt});
        }
        return r;
    }();
    return run;
}

template <typename Render>
void renderScanSummary(benchmark::State &state, Render render)
{
    // Fetched before the timed loop, so building the items on the first call is not counted in any
    // format's time.
    const ScanRun &run = largeRun();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Building the content is inside the loop, so each figure covers both this step and the
        // rendering.
        const ReportContent content = scanSummaryContent(run);
        const std::string out = render(content);
        bytes = out.size();
        // Keeps the compiler from dropping a render whose text is otherwise unused.
        benchmark::DoNotOptimize(out.data());
    }
    // The size of the last iteration's output, not a sum over iterations.
    state.counters["output_bytes"] = static_cast<double>(bytes);
    state.counters["items"] = static_cast<double>(run.items.size());
}

void BM_ScanSummaryHTML(benchmark::State &state)
{
    renderScanSummary(state, [](const ReportContent &c) { return renderHTML(c.title, c.tables); });
}
void BM_ScanSummaryMarkdown(benchmark::State &state)
{
    renderScanSummary(state,
                      [](const ReportContent &c) { return renderMarkdown(c.title, c.tables); });
}
void BM_ScanSummaryCSV(benchmark::State &state)
{
    // CSV gets the tables alone, without the title the other renderers take.
    renderScanSummary(state, [](const ReportContent &c) { return renderCSV(c.tables); });
}
void BM_ScanSummaryJSON(benchmark::State &state)
{
    renderScanSummary(state, [](const ReportContent &c) { return renderJSON(c.title, c.tables); });
}
void BM_ScanSummaryPDF(benchmark::State &state)
{
    renderScanSummary(state, [](const ReportContent &c) { return renderPDF(c.title, c.tables); });
}

BENCHMARK(BM_ScanSummaryHTML)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanSummaryMarkdown)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanSummaryCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanSummaryJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
// A single iteration, so this figure is one sample, not an average over three.
BENCHMARK(BM_ScanSummaryPDF)->Unit(benchmark::kMillisecond)->Iterations(1);

const char *const usage = R"(Renders a scan summary of 100,000 items in each report format.

  reports_bench [BENCHMARK FLAGS]
  reports_bench --help             this text
)";

} // namespace

int main(int argc, char **argv)
{
    SorrelPlatform::growHeapsInLargeSteps(); // as the application does
    // Must come before the QGuiApplication is constructed, because Qt picks its platform plugin
    // there; it also replaces any value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes the options it recognises out of argc and argv, so the benchmark runner sees only
    // the rest.
    QGuiApplication app(argc, argv);
    return SorrelBench::runBenchmarks(argc, argv, usage);
}
