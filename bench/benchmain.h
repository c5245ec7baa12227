#pragma once
// The main of a benchmark program that needs the application object: the offscreen platform unless the caller
// chose one, an application that goes on when a benchmark closes its last window, the benchmark data set up
// before any benchmark runs (a filtered run may skip the ones that would make it), and the data released
// again while the application object still exists.
#include <QApplication>
#include <QByteArray>

#include <benchmark/benchmark.h>

template <typename SetUp, typename TearDown>
int runWidgetBenchmarks(int argc, char** argv, SetUp setUp, TearDown tearDown)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
