/*
 * Gives download-system tests fakes for the windows, main window, dial-up and power control that
 * record what the system asks of them, and a fixture that builds a TDownloadSystem on those fakes.
 * SetUp resets the site manager, installs a power recorder, writes the download settings and
 * starts the HTTP test server, whose handler serves whatever Serve last set. Create builds the
 * system, and TearDown frees it before waiting for ping and combine threads and putting the old
 * power control back. The remaining helpers add downloads, write record files as an earlier run
 * would leave them, look up records and rows, and run the event loop until a condition holds.
 */
#include "tests/coordination/SystemHarness.h"

#include "engine/CombineParts.h"
#include "engine/Downloader.h"
#include "engine/MirrorPing.h"
#include "records/Settings.h"
#include "records/SiteManager.h"
#include "tests/support/EventLoop.h"

#include <QDir>
#include <QFileInfo>

FakeFileInfoWindow::FakeFileInfoWindow(FakeWindows& owner, TDownloadSystem& system, TDownloadForms& forms)
    : owner(owner)
    , system(system)
    , forms(forms)
{
    // Registering here lets a test reach open dialogs through owner.dialogs in creation order.
    owner.dialogs.push_back(this);
}

FakeFileInfoWindow::~FakeFileInfoWindow()
{
    // std::erase drops every entry equal to this, so a freed dialog leaves no dangling pointer in
    // the owner's list.
    std::erase(owner.dialogs, this);
}

void FakeFileInfoWindow::Start(const QString& localFileName)
{
    // Hides first, as the real dialog closes, then sets the target on the forms' downloader before
    // asking the system to start it.
    visible = false;
    Downloader()->DownloadInfo->LocalFileName = localFileName;
    system.TryToStartDownload(Downloader());
}

void FakeFileInfoWindow::Abort()
{
    visible = false;
    Downloader()->Abort();
}

std::unique_ptr<IFileInfoWindow> FakeWindows::CreateFileInfoWindow(TDownloadSystem& system, TDownloadForms& forms)
{
    // The window keeps references to this FakeWindows, the system and the forms, so all three must
    // outlive it.
    return std::make_unique<FakeFileInfoWindow>(*this, system, forms);
}

std::unique_ptr<ICompletionDialog> FakeWindows::CreateCompletionDialog(TDownloadSystem&, TDownloadForms& forms)
{
    // Only counts the request and keeps the last forms; the returned object is a plain
    // ICompletionDialog.
    ++completionDialogs;
    completionForms = &forms;
    return std::make_unique<ICompletionDialog>();
}

void FakeWindows::ShowAuthWindow(const TAuthRequest& request)
{
    // The request is logged before it is answered, and the answer is given at once, inside this
    // call.
    authRequests.append(request.Host() + " " + request.Realm());
    if (credentials)
        request.Answer(credentials->first, credentials->second);
    else
        request.Cancel();
}

void FakeMainWindow::PopulateVDT(bool keepSelection)
{
    // Refills are counted even before Create sets system; the list is refreshed only once there is
    // a system.
    ++refills;
    if (system)
        system->List().Refresh(keepSelection);
}

void DownloadSystemTest::SetUp()
{
    TempHomeTest::SetUp();
    // No credentials from an earlier test; a window host made with the fixture keeps listening.
    std::function<void()> listener = std::move(SiteManager().OnWaitingSlotGone);
    SiteManager() = TSiteManager();
    SiteManager().OnWaitingSlotGone = std::move(listener);
    // The raw pointer is taken before ownership moves into SetPowerControl, and the control it
    // replaces is kept for TearDown.
    auto recorder = std::make_unique<PowerRecorder>();
    power = recorder.get();
    previousPower = SetPowerControl(std::move(recorder));
    // Shared because Create also hands this pinger to the host.
    pinger = std::make_shared<TFakePinger>(std::map<QString, std::optional<int>>{{"127.0.0.1", 10}});
    ASSERT_TRUE(QDir().mkpath(Path("dl")));
    Write(Setting::DefaultDownloadDirectory, Path("dl"));
    Write(Setting::TryLocalMirrorlist, false);
    ASSERT_TRUE(server.Listen());
    // For "GET /a.bin HTTP/1.1" the name is "a.bin"; a name Serve did not give gets 404, and a
    // known one is answered from the requested range start, then passed to the shape function if
    // there is one.
    server.Handler = [this](const QByteArray& request) {
        const QString name = RequestPath(request).mid(1);
        if (!served.contains(name))
            return HttpTestAnswer::Status(404, "Not Found");
        HttpTestAnswer answer = HttpTestAnswer::Partial(served.value(name), RequestedRangeStart(request));
        if (shapeAnswer)
            shapeAnswer(name, answer);
        return answer;
    };
}

void DownloadSystemTest::TearDown()
{
    // The system goes before the pinger's gate is opened and before the waits of up to 5000 ms
    // each; the previous power control goes back only after those waits.
    system.reset();
    pinger->OpenGate();
    EXPECT_TRUE(TMirrorPing::WaitForThreads(5000));
    EXPECT_TRUE(TCombineParts::WaitForThreads(5000));
    SetPowerControl(std::move(previousPower));
    TempHomeTest::TearDown();
}

TDownloadSystem& DownloadSystemTest::Create(const std::function<void(TDownloadSystemHost&)>& edit)
{
    // edit may change any host field before construction; mainWindow.system is set afterwards, so
    // PopulateVDT refreshes this system's list. Calling Create again frees the system it made
    // before.
    TDownloadSystemHost host{.Windows = &windows, .MainWindow = &mainWindow, .DialUp = &dialUp, .Pinger = pinger};
    if (edit)
        edit(host);
    system = std::make_unique<TDownloadSystem>(host);
    mainWindow.system = system.get();
    return *system;
}

TLocalDownloadinfo* DownloadSystemTest::Add(const QString& url, const QString& name)
{
    auto record = std::make_unique<TLocalDownloadinfo>(std::make_unique<TUrl>(url));
    // With an empty name LocalFileName is left as the record sets it.
    if (!name.isEmpty())
        record->LocalFileName = Path(name);
    return system->AddDownload(std::move(record), true);
}

QString DownloadSystemTest::StoreRecord(const QString& localFileName, const QString& status, qint64 fileSize,
                                        const std::function<void(TLocalDownloadinfo&)>& edit)
{
    TLocalDownloadinfo record(std::make_unique<TUrl>("http://127.0.0.1:9/" + QFileInfo(localFileName).fileName()));
    record.LocalFileName = localFileName;
    record.SetStatus(status);
    record.FileSize = fileSize;
    if (edit)
        edit(record);
    EXPECT_TRUE(record.SaveToDatFile());
    return record.TempFileName();
}

QStringList DownloadSystemTest::StoreRecords(int count, const QString& folder, const QString& status, qint64 fileSize)
{
    const QString partial = Read(Setting::PartialDownloadsDirectory);
    EXPECT_TRUE(QDir().mkpath(partial));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        // For i = 5 this gives the record "R0000005" and the target Path("<folder>/file-5.bin");
        // the text is written straight to the ".dat", bypassing SaveToDatFile.
        const QString temp = QDir(partial).filePath(QStringLiteral("R%1").arg(i, 7, 10, QLatin1Char('0')));
        const QString target = Path(QStringLiteral("%1/file-%2.bin").arg(folder).arg(i));
        const QString text = QStringLiteral("[Options]\r\nURL=http://127.0.0.1:9/file-%1.bin\r\nLocalFileName=%2\r\n"
                                            "Status=%3\r\nFileSize=%4\r\nNumOfParts=1\r\n")
                                 .arg(i).arg(target, status).arg(fileSize);
        EXPECT_TRUE(WriteWholeFile(temp + ".dat", text.toUtf8()));
        names.append(temp);
    }
    return names;
}

TLocalDownloadinfo* DownloadSystemTest::Named(const QString& fileName) const
{
    for (TLocalDownloadinfo* record : system->Records()) {
        // Matching on "/" plus the name keeps "a.iso" from matching "data.iso"; the first match in
        // Records() order wins.
        if (record->LocalFileName.endsWith("/" + fileName))
            return record;
    }
    return nullptr;
}

bool DownloadSystemTest::WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return ProcessEventsUntil(condition, timeoutMs);
}

bool DownloadSystemTest::WaitForStatus(const TLocalDownloadinfo* record, const QString& status, int timeoutMs)
{
    return WaitFor([&] { return record->Status() == status; }, timeoutMs);
}

std::optional<TDownloadRow> DownloadSystemTest::RowOf(const TLocalDownloadinfo* record)
{
    // The row is copied into the optional, so later list changes do not alter what the caller
    // holds.
    const TDownloadRow* row = system->List().Row(system->AssociatedRow(record));
    return row ? std::optional<TDownloadRow>(*row) : std::nullopt;
}

void DownloadSystemTest::Serve(const QMap<QString, QByteArray>& files,
                               std::function<void(const QString& name, HttpTestAnswer& answer)> shape)
{
    // Replaces the whole served set and the shape; the server handler reads both on every request.
    served = files;
    shapeAnswer = std::move(shape);
}

int DownloadSystemTest::RequestsFor(const QString& name) const
{
    int count = 0;
    for (const QByteArray& request : server.Requests())
        count += RequestPath(request) == "/" + name ? 1 : 0;
    return count;
}

QByteArray Content(qint64 size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7 + i / 251) % 26);
    return bytes;
}

QString RequestPath(const QByteArray& request)
{
    // Takes the first line up to CRLF and returns its second space-separated word; a line with
    // fewer than two words gives an empty string.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
}
