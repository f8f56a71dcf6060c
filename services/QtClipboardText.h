#pragma once
#include "services/ClipboardMonitor.h"

// The desktop's clipboard through QClipboard. Needs a QGuiApplication; under a bare
// QCoreApplication it reads nothing. A target of its own (services_clipboard), so that
// what links the services, `corvane get` among them, loads no Qt Gui.
class TQtClipboardText : public IClipboardText {
public:
    std::optional<QString> Text() override;
};
