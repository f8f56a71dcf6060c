#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A tiny native-window layer for plug-ins: a window has a replaceable window
// procedure, named properties and an invalid region, and records what is painted
// into it, so a host can check what a plug-in drew. A plain struct both a host and a
// plug-in library operate on through the functions below; it keeps no global state.

constexpr uint32_t WM_PAINT = 15;

struct TNpWindow;
using TWindowProc = intptr_t (*)(TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct TNpRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TNpRect&) const = default;
};

// One drawing call as the window recorded it.
struct TNpDrawCall {
    enum TKind { FillRect, SelectPen, SelectBrush, TextOut };
    TKind Kind;
    TNpRect Rect;        // FillRect
    uint32_t Color = 0;  // FillRect: 0x00BBGGRR
    std::string Object;  // SelectPen, SelectBrush: "black pen", "null brush"
    int X = 0, Y = 0;    // TextOut
    std::string Text;    // TextOut
    bool operator==(const TNpDrawCall&) const = default;
};

struct TNpWindow {
    TWindowProc Proc = nullptr;
    TNpRect Client;
    TNpRect Invalid;     // empty: nothing to repaint
    bool EraseBackground = false;
    std::map<std::string, void*> Properties;
    std::vector<TNpDrawCall> Drawn;
};

// Replaces the window procedure; returns the one it replaced.
TWindowProc SetWindowProc(TNpWindow* window, TWindowProc proc);
intptr_t CallWindowProc(TWindowProc proc, TNpWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t SendMessage(TNpWindow* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

void SetProp(TNpWindow* window, const std::string& name, void* data);
void* GetProp(const TNpWindow* window, const std::string& name);
// Returns the data the property held.
void* RemoveProp(TNpWindow* window, const std::string& name);

// Marks the whole client area for repainting.
void InvalidateWindow(TNpWindow* window, bool erase);
// Sends WM_PAINT at once when something is invalid.
void UpdateWindow(TNpWindow* window);

// Painting inside WM_PAINT: BeginPaint hands out the invalid rectangle (and validates
// it), the calls between record what is drawn.
TNpRect BeginPaint(TNpWindow* window);
void EndPaint(TNpWindow* window);
void FillRect(TNpWindow* window, const TNpRect& rect, uint32_t color);
void SelectStockObject(TNpWindow* window, TNpDrawCall::TKind kind, const std::string& object);
void TextOut(TNpWindow* window, int x, int y, const std::string& text);

constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
