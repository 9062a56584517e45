// How fast the log panel absorbs lines from four worker threads, how much memory a million lines
// take, and how long the window's thread is busy once the list is that long.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/log_model.h"
#include "app/log_panel.h"
#include "emulators/log_target.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kLinesPerWorker = 250000;
constexpr int kTotalLines = kWorkers * kLinesPerWorker;

// Resident memory after handing freed heap back, so transient queues do not count.
long ResidentBytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double Ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QListView view;
    view.setUniformItemSizes(true);
    view.resize(980, 400);
    CLogPanel panel(&view);
    view.show();
    QApplication::processEvents();

    const long residentBefore = ResidentBytes();
    std::atomic<int> producersDone{0};
    QElapsedTimer total;
    total.start();
    std::vector<std::thread> workers;
    std::vector<double> producerMs(kWorkers, 0.0);
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            QElapsedTimer own;
            own.start();
            for (int i = 0; i < kLinesPerWorker; ++i)
                panel.AddLine(MakeLogLine("Worker " + std::to_string(w) + " RECV: 7E 00 0C E7 01 00 00 00 2A 7E #" +
                                          std::to_string(i)));
            producerMs[size_t(w)] = Ms(own);
            ++producersDone;
        });
    }
    double longestTurnMs = 0.0;
    while (panel.Count() < kTotalLines) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        longestTurnMs = std::max(longestTurnMs, Ms(turn));
    }
    const double totalMs = Ms(total);
    for (std::thread& worker : workers)
        worker.join();
    const long residentAfter = ResidentBytes();

    double slowestProducer = 0.0;
    for (double ms : producerMs)
        slowestProducer = std::max(slowestProducer, ms);

    // One more line and a repaint with a million lines in the list, as a vendor exchange on
    // the window's thread adds its lines: the append (with selection and scrolling) and the
    // event-loop turn that lays out and paints.
    QElapsedTimer oneLine;
    oneLine.start();
    panel.AddLine(MakeLogLine("one more line"));
    const double appendMs = Ms(oneLine);
    view.repaint();
    QApplication::processEvents();
    const double oneLineMs = Ms(oneLine);

    QElapsedTimer clear;
    clear.start();
    panel.Clear();
    QApplication::processEvents();
    const double clearMs = Ms(clear);

    // The store alone, without a view: what the lines themselves cost.
    long modelBytes = 0;
    {
        const long before = ResidentBytes();
        CLogModel model;
        std::vector<std::string> batch;
        for (int i = 0; i < kTotalLines; ++i) {
            batch.push_back(MakeLogLine("Worker 0 RECV: 7E 00 0C E7 01 00 00 00 2A 7E #" + std::to_string(i)));
            if (batch.size() == 10000) {
                model.Append(batch);
                batch.clear();
            }
        }
        modelBytes = ResidentBytes() - before;
    }

    std::printf("log panel: %d lines from %d threads shown in %.0f ms = %.0f lines/s\n", kTotalLines, kWorkers,
                totalMs, kTotalLines / (totalMs / 1000.0));
    std::printf("  slowest producer finished its %d AddLine calls in %.0f ms (never waits for the window)\n",
                kLinesPerWorker, slowestProducer);
    std::printf("  longest single turn of the window's event loop while absorbing: %.1f ms\n", longestTurnMs);
    std::printf("  resident memory for %d lines: %.1f MB (%.0f bytes per line, line text ~%zu bytes)\n", kTotalLines,
                (residentAfter - residentBefore) / 1e6, double(residentAfter - residentBefore) / kTotalLines,
                MakeLogLine("Worker 0 RECV: 7E 00 0C E7 01 00 00 00 2A 7E #123456").size());
    std::printf("  of which the line store alone: %.1f MB (%.0f bytes per line)\n", modelBytes / 1e6,
                double(modelBytes) / kTotalLines);
    std::printf("  one more line at %d lines: append %.1f ms, with layout and repaint %.1f ms; Clear: %.1f ms\n",
                kTotalLines + 1, appendMs, oneLineMs, clearMs);
    return 0;
}
