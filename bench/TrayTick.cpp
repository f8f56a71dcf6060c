// corvane_tray_tick BASE_URL [--icons N] [--ticks T]
// The cost of the tray progress icons' 500 ms tick on the GUI thread, with N downloads
// (default 20) of BASE_URL + "file-<i>" running from a throttled server. Run it where a
// tray exists (bench/tray-tick runs it under Xvfb with the fake StatusNotifier host on a
// private session bus), so every icon really is registered and read.
//
// Prints the thread CPU and wall time of the tick itself (median and maximum over T
// ticks, default 40), and the GUI thread's CPU per 500 ms with the icons and without
// them: the difference also counts the host reading the icons' pictures and tooltips.
#include "coordination/DownloadSystem.h"
#include "engine/Downloader.h"
#include "engine/Pinger.h"
#include "records/LocalDownloadinfo.h"
#include "records/Settings.h"
#include "records/StatusTexts.h"
#include "ui/SystemTrayProgress.h"
#include "ui/TrayProgressIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
class TNoPinger : public TPinger {
public:
    std::optional<int> Ping(const QString&) override { return 1; }
};

double ThreadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void RunFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The GUI thread's CPU per tick interval over count intervals.
double CpuPerInterval(int count)
{
    const double start = ThreadCpuMs();
    RunFor(count * TSystemTrayProgress::UpdateMs);
    return (ThreadCpuMs() - start) / count;
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: corvane_tray_tick BASE_URL [--icons N] [--ticks T]\n");
        return 2;
    }
    const int icons = arguments.contains("--icons") ? arguments.value(arguments.indexOf("--icons") + 1).toInt() : 20;
    const int ticks = arguments.contains("--ticks") ? arguments.value(arguments.indexOf("--ticks") + 1).toInt() : 40;
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("CORVANE_HOME"))
        qputenv("CORVANE_HOME", home.path().toLocal8Bit());
    Write(Setting::MaxSimultaneousDownloads, icons);
    Write(Setting::TryLocalMirrorlist, false);
    Write(Setting::DefaultDownloadDirectory, home.path());

    TDownloadSystemHost host;
    host.Pinger = std::make_shared<TNoPinger>();
    host.KeepsList = false;
    TDownloadSystem system(host);
    for (int index = 0; index < icons; ++index)
        system.AddDownload(std::make_unique<TLocalDownloadinfo>(
                               std::make_unique<TUrl>(arguments[1] + QStringLiteral("file-%1").arg(index))),
                           false);
    QElapsedTimer wait;
    wait.start();
    const auto downloading = [&] {
        return std::count_if(system.ActiveDownloaders().begin(), system.ActiveDownloaders().end(),
                             [](TDownloader* d) { return d->DownloadInfo->Status() == StatusTexts().Downloading; });
    };
    while (downloading() < icons && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (downloading() < icons) {
        std::fprintf(stderr, "only %d of %d downloads running\n", int(downloading()), icons);
        return 1;
    }
    std::printf("tray available: %s; %d downloads running\n", QSystemTrayIcon::isSystemTrayAvailable() ? "yes" : "no",
                icons);

    double with = 0, redrawing = 0;
    std::vector<double> cpu, wall, redraw;
    {
        TSystemTrayProgress tray(system);
        const double first = ThreadCpuMs();
        tray.OnUpdateTimer(); // the first tick makes and draws every icon
        std::printf("first tick (makes %zu icons): CPU %.2f ms\n", tray.Items().size(), ThreadCpuMs() - first);
        RunFor(1000);
        for (int tick = 0; tick < ticks; ++tick) {
            QElapsedTimer clock;
            clock.start();
            const double before = ThreadCpuMs();
            tray.OnUpdateTimer();
            cpu.push_back(ThreadCpuMs() - before);
            wall.push_back(double(clock.nsecsElapsed()) / 1e6);
            RunFor(TSystemTrayProgress::UpdateMs / 2);
        }
        // Now only the icons' own timer ticks, once per interval.
        with = CpuPerInterval(ticks / 2);
        // The worst tick: every gauge moved, so every icon is drawn and sent again (and
        // the host reads every picture back).
        const double start = ThreadCpuMs();
        for (int tick = 0; tick < ticks / 2; ++tick) {
            const double before = ThreadCpuMs();
            for (const auto& item : tray.Items())
                item->Icon().SetIcon(TrayProgressIcon(QColor(255, 255, 0), tick + 1, ticks));
            redraw.push_back(ThreadCpuMs() - before);
            RunFor(TSystemTrayProgress::UpdateMs);
        }
        redrawing = (ThreadCpuMs() - start) / (ticks / 2);
    }
    const double without = CpuPerInterval(ticks / 2);
    std::printf("tick with %d icons: CPU median %.2f ms, max %.2f ms; wall median %.2f ms, max %.2f ms\n", icons,
                Median(cpu), *std::max_element(cpu.begin(), cpu.end()), Median(wall),
                *std::max_element(wall.begin(), wall.end()));
    std::printf("drawing and setting all %d icons again: CPU median %.2f ms, max %.2f ms\n", icons, Median(redraw),
                *std::max_element(redraw.begin(), redraw.end()));
    std::printf("GUI thread CPU per 500 ms: %.2f ms with the icons, %.2f ms with every icon redrawn each time, "
                "%.2f ms without icons (the downloads alone)\n",
                with, redrawing, without);
    return 0;
}
