/*
 * Takes over a plug-in window by swapping in PluginWindowProc and storing the instance data as a
 * window property. Detaching restores the saved procedure and removes the property. The procedure
 * finds the data through that property, paints the notice itself and forwards every other message
 * to the saved procedure.
 */
#include "plugins/npcorvane/PluginInstance.h"

#include "platform/base/Guard.h"

intptr_t PluginWindowProc(TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Guarded("function PluginWindowProc: LRESULT", [&] {
        auto* data = static_cast<TPluginInstanceData*>(GetProp(window, InstanceDataProperty));
        if (message != WM_PAINT) {
            // Without instance data there is no saved procedure, so the message is dropped.
            if (data)
                CallWindowProc(data->PreviousWindowProc, window, message, wParam, lParam);
            return;
        }
        const TNpRect area = BeginPaint(window);
        // An empty update area skips the drawing, but EndPaint still closes the BeginPaint.
        if (!area.Empty()) {
            FillRect(window, area, RGB(255, 255, 255));
            SelectStockObject(window, TNpDrawCall::SelectPen, "black pen");
            SelectStockObject(window, TNpDrawCall::SelectBrush, "null brush");
            if (data && data->UrlSent) {
                TextOut(window, 20, 5, SentNoticeLine1);
                TextOut(window, 20, 30, SentNoticeLine2);
            }
        }
        EndPaint(window);
    });
    return 0;
}

void DetachWindow(TPluginInstanceData& data)
{
    if (!data.SubclassedWindow)
        return;
    SetWindowProc(data.SubclassedWindow, data.PreviousWindowProc);
    // The property is removed only after the old procedure is back, so PluginWindowProc never runs
    // on a window without its data.
    RemoveProp(data.SubclassedWindow, InstanceDataProperty);
    data.SubclassedWindow = nullptr;
    data.PreviousWindowProc = nullptr;
}

void AttachWindow(TPluginInstanceData& data, TNpWindow* window)
{
    // The old procedure is saved first, so DetachWindow and forwarded messages can reach it.
    data.PreviousWindowProc = SetWindowProc(window, &PluginWindowProc);
    data.SubclassedWindow = window;
    SetProp(window, InstanceDataProperty, &data);
    // The forced repaint shows the notice right away when a URL was already sent.
    InvalidateWindow(window, true);
    UpdateWindow(window);
}
