/*
 * Finds the argv_recorder test executable and reads back what it recorded. It polls until the
 * record file appears, then splits its NUL-terminated contents into one string per argument.
 */
#include "tests/support/ArgvRecorder.h"

#include "tests/support/TempHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

QString ArgvRecorderPath()
{
    return QStringLiteral(CORVANE_TEST_BIN_DIR "/argv_recorder");
}

std::vector<std::string> WaitForRecordedArgv(const QString& recordFile, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms and stops once the file exists or timeoutMs has passed.
    while (!QFile::exists(recordFile) && timer.elapsed() < timeoutMs)
        QThread::msleep(10);
    std::vector<std::string> arguments;
    const QByteArray bytes = ReadWholeFile(recordFile);
    qsizetype start = 0;
    // Only arguments followed by a NUL are taken: "a\0bc\0" gives {"a", "bc"}, and any trailing
    // bytes without a NUL are dropped.
    for (qsizetype end; (end = bytes.indexOf('\0', start)) >= 0; start = end + 1)
        arguments.emplace_back(bytes.constData() + start, size_t(end - start));
    return arguments;
}
