#pragma once
#include <QComboBox>
#include <cstdint>
#include <functional>

// A list of named colours to choose from: the standard and extended colours and the
// desktop's system colours (stored as 0x80000000 + index), each with a swatch in the
// palette's own rendering. A stored value that is none of them joins the list as a
// custom colour; "Custom..." lets the user mix one.
class TColorBox : public QComboBox {
public:
    explicit TColorBox(QWidget* parent = nullptr);

    uint32_t Value() const;
    void SetValue(uint32_t value);

    // The user chose another colour (not raised by SetValue).
    std::function<void()> OnChange;

private:
    int IndexOf(uint32_t value) const;
    int AddColor(uint32_t value, const QString& name);
    void Chosen(int index);

    uint32_t Current = 0;
};
