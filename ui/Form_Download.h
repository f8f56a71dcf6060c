#pragma once
#include "coordination/DownloadWindows.h"

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TDownloadSystem;
class TLocalDownloadinfo;

// The progress window of one running download: where it goes, its state, the totals,
// and one row per connection slot, with Pause, Abort and Properties. Closing only
// hides it; the download goes on. Every progress window shares one saved position.
// It belongs to its download's window set and never deletes itself.
class TForm_Download final : public QWidget, public IProgressWindow {
public:
    TForm_Download(TDownloadSystem& system, TDownloader& downloader);
    ~TForm_Download() override;

    bool IsVisible() const override { return isVisible(); }
    void Show() override;
    void Hide() override;
    void Close() override;
    void UpdateInfo(TDownloader& downloader) override;
    void UpdateSlot(TPartDownloadSlot* slot) override;
    void DeleteSlot(TPartDownloadSlot* slot) override;
    void SetCaption(const QString& caption) override;
    void SetStatus(const QString& text, uint32_t color) override;

    // The properties dialog for the download's record; unset: the button does nothing.
    std::function<void(TLocalDownloadinfo* record)> OnShowProperties;

    // For tests and the screenshots: the slot grid's cell and row count.
    QString Cell(int row, int column) const;
    int Rows() const;
    QPushButton* PauseButton() const { return SpeedButton_Pause; }
    QPushButton* AbortButton() const { return SpeedButton_Abort; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void AddSlotRow(TPartDownloadSlot* slot);
    void RebuildRows();
    void SetCell(int row, int column, const QString& text);
    void Pause();
    void Abort();
    void SaveWindowPosition();

    TDownloadSystem& System;
    TDownloader& Downloader;
    std::vector<TPartDownloadSlot*> RowSlots; // the slot of each grid row
    int RefreshCountdown = 0;
    bool Closed = false;
    QLineEdit* Edit_SavePath;
    QLineEdit* Edit_URL;
    QLabel* Label_Status;
    QLabel* Label_Resume;
    QLabel* Label_TimeLeft;
    QLabel* Label_TransferRate;
    QLabel* Label_FileSize;
    QTableWidget* StringGrid_SimultaneousDownloads;
    QProgressBar* ProgressBar_DownloadProgress;
    QPushButton* SpeedButton_Properties;
    QPushButton* SpeedButton_Pause;
    QPushButton* SpeedButton_Abort;
};
