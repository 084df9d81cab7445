#pragma once
#include <QColor>
#include <QFont>
#include <QRect>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kzint {

// What a font is made from; fonts are shared between equal descriptions.
struct FontDescription {
    int height = 0; // character-cell height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;

    bool operator==(const FontDescription&) const = default;
    QFont ToFont() const;
    static FontDescription From(const QFont& font);
};

struct FontEntry {
    FontDescription description;
    QFont font;
    int cellHeight = 0;
};

enum class Align : int { Left = 0, Center = 1, Right = 2 };

struct TextState {
    int font = 0;
    QRgb textColor = 0;
    QRgb backgroundColor = 0;
    Align align = Align::Left;
    bool operator==(const TextState&) const = default;
};

enum class RunKind : int { Text = 0, Entity = 1, StateChange = 2, LineBreak = 3 };

// Each run covers the next `length` bytes of the source text.
struct Run {
    RunKind kind;
    int length;
    int value; // line height so far, replacement character, state index or line height
    bool operator==(const Run&) const = default;
};

// The key a layout was made for; an equal key reuses the layout.
struct LayoutKey {
    QRect rect;
    QRgb textColor = 0;
    QRgb backgroundColor = 0;
    QFont baseFont;
    uint32_t textHash = 0;
    bool operator==(const LayoutKey&) const = default;
};

// Parses a text in a small subset of HTML (B, I, UL, FONT, DIV, BR and six
// entities) into runs, text states and shared fonts.
class MiniHtmlLayout {
public:
    static uint32_t Hash(std::string_view text);

    // Lays the text out afresh unless the key matches the cached one.
    // Returns whether a new layout was made.
    bool Update(std::string_view text, const LayoutKey& key);
    void Invalidate() { dirty_ = true; }

    const std::vector<Run>& Runs() const { return runs_; }
    std::vector<Run>& MutableRuns() { return runs_; }
    const std::vector<TextState>& States() const { return states_; }
    const std::vector<FontEntry>& Fonts() const { return fonts_; }
    // Fonts created over the life of the layout, for telling cached paints apart.
    int FontsCreated() const { return fontsCreated_; }

private:
    void Layout(std::string_view text, const LayoutKey& key);
    size_t HandleTag(std::string_view text, size_t at, int& lineHeight);
    int FindOrCreateFont(const FontDescription& description);
    int FindOrAddState(const TextState& state);

    LayoutKey key_;
    bool dirty_ = true;
    std::vector<FontEntry> fonts_;
    std::vector<TextState> states_;
    std::vector<Run> runs_;
    std::vector<int> stateStack_;
    int fontsCreated_ = 0;

    // Working values during a layout.
    FontDescription workingFont_;
    TextState workingState_;
};

// Reads FONT and DIV attributes: COLOR, SIZE, FACE, ALIGN.
namespace minihtml {
// Present (possibly empty) value of " NAME" in the upper-cased attribute text.
bool FindAttribute(std::string_view attributes, std::string_view name, std::string& value);
int FontHeightForSize(std::string_view value);
QRgb ColorFor(std::string_view value);
} // namespace minihtml

} // namespace kzint
