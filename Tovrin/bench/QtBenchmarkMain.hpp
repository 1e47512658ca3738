#pragma once

// The main of a benchmark program that needs a Qt application object
// (`QCoreApplication`, or `QApplication` for widgets) alive while it runs.
#include <benchmark/benchmark.h>

namespace tovrin::bench {

template <typename Application>
int runBenchmarksInside(int argc, char** argv) {
    Application application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tovrin::bench
