// corvane_start: the download system's start without a window, in the data folder
// CORVANE_HOME names: the program prepared as corvane-gui prepares it, every record
// loaded, the list's rows filled (the window shows them next), one pass of the event
// loop. Prints the records and rows and the milliseconds the start took; run it under
// /usr/bin/time for the whole process's wall time and peak RSS.
#include "app/Startup.h"
#include "coordination/DownloadSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QElapsedTimer timer;
    timer.start();
    PrepareProgram();
    TDownloadSystem system;
    system.RefreshList();
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::fprintf(stderr, "%d records, %d rows: started in %lld ms\n", system.Records().Count(),
                 system.List().rowCount(), timer.elapsed());
    return 0;
}
