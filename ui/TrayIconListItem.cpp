/*
 * Ties one download to a tray icon, its context menu and an optional information panel. Every
 * callback handed out (icon clicks, menu commands, the panel's source) captures the owner, the
 * token from Owner.Lifetime() and a copy of the key, never this item. Each does nothing once that
 * token has expired. Update receives the live downloader each time. It redraws the icon only when
 * the frame colour or the bar length at some tray size changed, and sets the tooltip only when its
 * text changed.
 */
#include "ui/TrayIconListItem.h"

#include "engine/Downloader.h"
#include "platform/base/Guard.h"
#include "records/LocalDownloadinfo.h"
#include "ui/SystemTrayProgress.h"
#include "ui/ThemeIcon.h"
#include "ui/TrayInfoPanel.h"
#include "ui/TrayProgressIcon.h"
#include "ui/translation/Translator.h"

#include <QApplication>
#include <QMenu>

TTrayIconListItem::TTrayIconListItem(TSystemTrayProgress& owner, TDownloader& downloader,
                                     std::unique_ptr<ITrayIcon> icon)
    : Owner(owner)
    , ItemKey {downloader.DownloadInfo, downloader.DownloadInfo->TempFileName()}
    , TrayIcon(std::move(icon))
{
    Guarded("constructor TTrayIconListItem.Create(ADownloader: TDownloader);", [&] {
        BuildMenu();
        TrayIcon->SetMenu(PopupMenu);
        // A primary click shows or hides the download window; a middle click toggles the panel.
        TrayIcon->OnClick = [owner = &Owner, alive = Owner.Lifetime(), key = ItemKey](ITrayIcon::TClick click) {
            if (alive.expired())
                return;
            if (click == ITrayIcon::TClick::Primary)
                owner->ShowHideDownloadWindow(key);
            else
                owner->ToggleInfoPanel(key);
        };
        TrayIcon->SetToolTip(TrayFileName(*downloader.DownloadInfo));
    });
}

TTrayIconListItem::~TTrayIconListItem()
{
    Guarded("destructor TTrayIconListItem.Destroy;", [&] {
        // The icon is freed first, which takes it out of the tray before the menu it shows goes.
        TrayIcon.reset();
        // Later: the item may go while its menu's command runs a question.
        if (PopupMenu)
            PopupMenu->deleteLater();
        HideInfoPanel();
    });
}

void TTrayIconListItem::BuildMenu()
{
    // The menu has no parent. The destructor frees it with deleteLater, and the QPointer turns
    // null if it goes sooner.
    PopupMenu = new QMenu;
    const auto add = [this](const char* caption, const char* icon, QStyle::StandardPixmap fallback,
                            void (TSystemTrayProgress::*command)(const TTrayItemKey&)) {
        // A null icon name leaves the entry without a picture, so that entry's fallback is never
        // used.
        QAction* action = PopupMenu->addAction(Translate(QString::fromLatin1(caption)));
        if (icon)
            action->setIcon(ThemeIcon(icon, fallback));
        QObject::connect(action, &QAction::triggered, PopupMenu,
                         [owner = &Owner, alive = Owner.Lifetime(), key = ItemKey, command] {
                             if (!alive.expired())
                                 (owner->*command)(key);
                         });
    };
    add("Show/Hide Download Window", nullptr, QStyle::SP_CustomBase, &TSystemTrayProgress::ShowHideDownloadWindow);
    PopupMenu->addSeparator();
    add("Pause", "media-playback-pause", QStyle::SP_MediaPause, &TSystemTrayProgress::Pause);
    add("Schedule", "appointment-new", QStyle::SP_FileDialogInfoView, &TSystemTrayProgress::Schedule);
    add("Abort", "process-stop", QStyle::SP_BrowserStop, &TSystemTrayProgress::Abort);
    PopupMenu->addSeparator();
    // Tray hosts send no button press and release, and some no middle click: the
    // panel opens from the menu too.
    add("Details", "dialog-information", QStyle::SP_MessageBoxInformation, &TSystemTrayProgress::ShowInfoPanel);
}

void TTrayIconListItem::Update(TDownloader& downloader)
{
    const TLocalDownloadinfo& record = *downloader.DownloadInfo;
    const qint64 size = record.FileSize;
    // With an unknown size (0 or less) the count is taken as 0, so the bars stay empty.
    const qint64 done = size > 0 ? downloader.TransferCount() : 0;
    const QColor frame = TrayStateColor(record.Status(), QApplication::palette());
    // Bar lengths in pixels, one for each of the three tray sizes. Comparing these rather than
    // byte counts redraws the icon only when some size would show another pixel. For a 16-pixel
    // icon (13 pixels of bar) and a 1000000-byte file, that is about every 77000 bytes.
    std::array<int, 3> bars {};
    for (size_t index = 0; index < bars.size(); ++index)
        bars[index] = GaugeBarPixels(TrayIconSizes[index], done, size);
    // DrawnBars starts at -1 for each size, which no bar length equals, so the first Update always
    // draws.
    if (frame.rgba() != DrawnFrame || bars != DrawnBars) {
        TrayIcon->SetIcon(TrayProgressIcon(frame, done, size));
        DrawnFrame = frame.rgba();
        DrawnBars = bars;
    }
    QString tip = TrayToolTip(TrayFileName(record), done, size, downloader.TransferRate(), downloader.TimeLeft());
    if (tip != DrawnTip) {
        TrayIcon->SetToolTip(tip);
        DrawnTip = std::move(tip);
    }
}

void TTrayIconListItem::ShowInfoPanel()
{
    // A second request brings the open panel forward instead of making another.
    if (Panel) {
        Panel->raise();
        Panel->activateWindow();
        return;
    }
    Panel = new TTrayInfoPanel([owner = &Owner, alive = Owner.Lifetime(), key = ItemKey](TTrayInfo& info) {
        return !alive.expired() && owner->FillInfo(key, info);
    });
    Panel->Popup();
}

void TTrayIconListItem::HideInfoPanel()
{
    Guarded("procedure TTrayIconListItem.HideInfoForm;", [&] {
        // Panel then turns null, so a later ShowInfoPanel builds a new one.
        if (Panel)
            Panel->close(); // frees itself
    });
}
