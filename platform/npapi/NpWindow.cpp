/*
 * Implements the window functions over a plain TNpWindow. The procedure pointer is swapped and
 * called directly, properties live in a map, and invalidating copies the client rectangle into
 * Invalid. Painting calls append TNpDrawCall records to Drawn. A repaint runs InvalidateWindow,
 * then UpdateWindow, which sends WM_PAINT synchronously to the procedure; the procedure calls
 * BeginPaint to take and clear the invalid area before it draws. The functions that touch the
 * window do nothing on a null one.
 */
#include "platform/npapi/NpWindow.h"

TWindowProc SetWindowProc(TNpWindow* window, TWindowProc proc)
{
    if (!window)
        return nullptr;
    // The old procedure is handed back so a replacing procedure can forward messages to it through
    // CallWindowProc.
    const TWindowProc previous = window->Proc;
    window->Proc = proc;
    return previous;
}

intptr_t CallWindowProc(TWindowProc proc, TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // A window without a procedure answers every message with 0.
    return proc ? proc(window, message, wParam, lParam) : 0;
}

intptr_t SendMessage(TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return window ? CallWindowProc(window->Proc, window, message, wParam, lParam) : 0;
}

void SetProp(TNpWindow* window, const std::string& name, void* data)
{
    // Assigning through operator[] replaces an earlier value of the same name; a stored null reads
    // back exactly like an absent name.
    if (window)
        window->Properties[name] = data;
}

void* GetProp(const TNpWindow* window, const std::string& name)
{
    if (!window)
        return nullptr;
    const auto found = window->Properties.find(name);
    return found == window->Properties.end() ? nullptr : found->second;
}

void* RemoveProp(TNpWindow* window, const std::string& name)
{
    // Read before erasing so the pointer can still be returned; a missing name or a null window
    // gives null.
    void* data = GetProp(window, name);
    if (window)
        window->Properties.erase(name);
    return data;
}

void InvalidateWindow(TNpWindow* window, bool erase)
{
    if (!window)
        return;
    // The whole client rectangle replaces any earlier invalid area rather than being joined to it,
    // so an empty Client leaves nothing to repaint.
    window->Invalid = window->Client;
    // Erase requests accumulate until BeginPaint: (true) then (false) still leaves it set.
    window->EraseBackground = window->EraseBackground || erase;
}

void UpdateWindow(TNpWindow* window)
{
    if (window && !window->Invalid.Empty())
        SendMessage(window, WM_PAINT);
}

TNpRect BeginPaint(TNpWindow* window)
{
    if (!window)
        return {};
    // Copied before clearing, so a second UpdateWindow sends nothing until the window is
    // invalidated again.
    const TNpRect area = window->Invalid;
    window->Invalid = {};
    window->EraseBackground = false;
    return area;
}

void EndPaint(TNpWindow*) {}

void FillRect(TNpWindow* window, const TNpRect& rect, uint32_t color)
{
    if (window)
        window->Drawn.push_back({TNpDrawCall::FillRect, rect, color, {}, 0, 0, {}});
}

void SelectStockObject(TNpWindow* window, TNpDrawCall::TKind kind, const std::string& object)
{
    if (window)
        window->Drawn.push_back({kind, {}, 0, object, 0, 0, {}});
}

void TextOut(TNpWindow* window, int x, int y, const std::string& text)
{
    if (window)
        window->Drawn.push_back({TNpDrawCall::TextOut, {}, 0, {}, x, y, text});
}
