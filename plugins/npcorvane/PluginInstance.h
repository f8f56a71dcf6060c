#pragma once
#include "platform/npapi/NpApi.h"
#include "platform/npapi/NpWindow.h"

// One plug-in instance's data, from the browser's allocator with its real size.
struct TPluginInstanceData {
    NPWindow* Window = nullptr;
    uint16_t Mode = 0;
    TNpWindow* SubclassedWindow = nullptr;
    TWindowProc PreviousWindowProc = nullptr;
    int UrlSent = 0;
};

// The window property that finds the instance data from the window.
inline constexpr const char* InstanceDataProperty = "instance->pdata";

// The two lines painted once the URL went to the program.
inline constexpr const char* SentNoticeLine1 = "URL sent to Corvane.";
inline constexpr const char* SentNoticeLine2 = "Click 'Back' to go back and keep browsing.    ";

// The plug-in's window procedure: paints the notice, passes everything else on.
intptr_t PluginWindowProc(TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Gives the window its own procedure back and forgets it.
void DetachWindow(TPluginInstanceData& data);
// Takes the window over: its procedure, the property, a repaint.
void AttachWindow(TPluginInstanceData& data, TNpWindow* window);
