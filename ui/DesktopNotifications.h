#pragma once
#include <QString>

// "Download complete" as a desktop notification (org.freedesktop.Notifications on the
// session bus) with the actions "Open" and "Show in folder", which open the file or its
// folder with the desktop's handler. Without a session bus or a notification service
// nothing is shown and nothing is reported. Never waits for the bus.
void NotifyDownloadComplete(const QString& localFileName);
