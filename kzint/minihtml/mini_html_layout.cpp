#include "kzint/minihtml/mini_html_layout.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kzint {

namespace {

// Attribute text is cut to 127 bytes before it is searched, so attributes beyond that are not
// found.
constexpr size_t kMaxAttributeBytes = 127;
// Faces from tags and from the base font are cut to the same length, so the same font gives equal
// descriptions.
constexpr size_t kMaxFaceBytes = 31;

struct Entity {
    std::string_view text;
    char character;
};
// &nbsp; becomes an ordinary blank drawn as its own run.
constexpr Entity kEntities[] = {
    {"&nbsp;", ' '}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
};

std::string Upper(std::string_view text) {
    std::string out(text);
    // Bytes are cast to unsigned char because toupper of a negative value is undefined; UTF-8
    // bytes above 0x7f pass unchanged in the default C locale.
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// An unquoted value ends at the first byte that is not alphanumeric, '-' or '#'.
bool IsValueChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '#'; }

// Bytes of the UTF-8 character starting with this byte.
size_t CharBytes(unsigned char lead) {
    // A stray continuation byte (0x80 to 0xbf) counts as one byte, so the scan always advances.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

} // namespace

QFont FontDescription::ToFont() const {
    QFont font;
    if (!face.empty()) font.setFamily(QString::fromStdString(face));
    if (height > 0) {
        // The height is the character cell (line spacing); Qt sizes fonts by
        // their em, which is smaller by the face's leading.
        font.setPixelSize(height);
        // For height 24 and a measured cell of 28, the pixel size becomes round(24 * 24 / 28) =
        // 21, but never less than 1.
        const int cell = QFontMetrics(font).height();
        if (cell > 0 && cell != height)
            font.setPixelSize(std::max(1, int(std::lround(double(height) * height / cell))));
    }
    // The tags store 700 for bold and 400 for normal.
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    return font;
}

FontDescription FontDescription::From(const QFont& font) {
    FontDescription d;
    // The measured cell height is stored, the same measure ToFont aims for.
    d.height = QFontMetrics(font).height();
    d.weight = font.weight();
    d.italic = font.italic();
    d.underline = font.underline();
    d.strikeOut = font.strikeOut();
    d.face = font.family().toStdString().substr(0, kMaxFaceBytes);
    return d;
}

namespace minihtml {

bool FindAttribute(std::string_view attributes, std::string_view name, std::string& value) {
    // The leading blank keeps "COLOR" from matching inside "BGCOLOR"; HandleTag's attribute text
    // begins at the blank after the tag name, so the first attribute is found too.
    std::string needle = " " + std::string(name);
    size_t at = attributes.find(needle);
    if (at == std::string_view::npos) return false;
    size_t i = at + needle.size();
    value.clear();
    while (i < attributes.size() && attributes[i] == ' ') ++i;
    // A name with no '=' counts as found, with an empty value.
    if (i >= attributes.size() || attributes[i] != '=') return true;
    ++i;
    while (i < attributes.size() && attributes[i] == ' ') ++i;
    if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
        char quote = attributes[i++];
        size_t end = attributes.find(quote, i);
        // A quote that is never closed takes the rest of the text as the value.
        value = std::string(attributes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        return true;
    }
    size_t start = i;
    while (i < attributes.size() && IsValueChar(attributes[i])) ++i;
    value = std::string(attributes.substr(start, i - start));
    return true;
}

int FontHeightForSize(std::string_view value) {
    static const int heights[] = {15, 20, 24, 27, 36, 48, 72};
    // "1" to "7" give 15 to 72 pixels; anything else, such as "+1" or "8", gives 24.
    if (value.size() == 1 && value[0] >= '1' && value[0] <= '7') return heights[value[0] - '1'];
    return 24;
}

QRgb ColorFor(std::string_view value) {
    // Only #RRGGBB is parsed: "#FF8000" gives 255, 128, 0.
    if (value.size() == 7 && value[0] == '#' && std::all_of(value.begin() + 1, value.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c));
        })) {
        unsigned rgb = unsigned(std::stoul(std::string(value.substr(1)), nullptr, 16));
        return qRgb(int(rgb >> 16) & 255, int(rgb >> 8) & 255, int(rgb) & 255);
    }
    const QPalette palette = QGuiApplication::palette();
    // The names are upper-case because HandleTag upper-cases attribute text; any other name gives
    // black.
    if (value == "WINDOW") return palette.color(QPalette::Base).rgb();
    if (value == "WINDOWTEXT") return palette.color(QPalette::Text).rgb();
    if (value == "BUTTONFACE") return palette.color(QPalette::Button).rgb();
    if (value == "BUTTONTEXT") return palette.color(QPalette::ButtonText).rgb();
    return qRgb(0, 0, 0);
}

} // namespace minihtml

uint32_t MiniHtmlLayout::Hash(std::string_view text) {
    uint32_t hash = 0;
    // Each byte is added as a sign-extended value; multiplying by 33 wraps modulo 2^32.
    for (char c : text) hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    return hash;
}

bool MiniHtmlLayout::Update(std::string_view text, const LayoutKey& key) {
    // The same key and no invalidation keep the cached runs.
    if (!dirty_ && key == key_) return false;
    Layout(text, key);
    dirty_ = false;
    return true;
}

int MiniHtmlLayout::FindOrCreateFont(const FontDescription& description) {
    for (size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i].description == description) return int(i);
    FontEntry entry{description, description.ToFont(), 0};
    entry.cellHeight = QFontMetrics(entry.font).height();
    fonts_.push_back(std::move(entry));
    // Counts every font made, across all layouts; Layout does not reset it.
    ++fontsCreated_;
    return int(fonts_.size() - 1);
}

int MiniHtmlLayout::FindOrAddState(const TextState& state) {
    for (size_t i = 0; i < states_.size(); ++i)
        if (states_[i] == state) return int(i);
    states_.push_back(state);
    return int(states_.size() - 1);
}

void MiniHtmlLayout::Layout(std::string_view text, const LayoutKey& key) {
    fonts_.clear();
    states_.clear();
    runs_.clear();
    // Cleared so that a FONT or DIV left open by the last text doesn't carry over.
    stateStack_.clear();
    key_ = key;

    workingFont_ = FontDescription::From(key.baseFont);
    // State 0 is the base state, and the first run, a zero-length StateChange to it, gives the
    // painter the base font and colours before any text.
    workingState_ = TextState{FindOrCreateFont(workingFont_), key.textColor, key.backgroundColor, Align::Left};
    states_.push_back(workingState_);
    runs_.push_back({RunKind::StateChange, 0, 0});

    int pending = 0, lineHeight = 0;
    auto flush = [&] {
        // A Text run records the tallest cell height seen on its line so far.
        if (pending > 0) runs_.push_back({RunKind::Text, pending, lineHeight});
        pending = 0;
    };
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            flush();
            // A newline consumes one byte; the break records the height of the line it ends, 0 for
            // an empty line, which Paint fills in.
            runs_.push_back({RunKind::LineBreak, 1, lineHeight});
            lineHeight = 0;
            ++i;
        } else if (c == '&') {
            flush();
            auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                       [&](const Entity& e) { return text.substr(i).starts_with(e.text); });
            if (entity != std::end(kEntities)) {
                // The run's length is the entity's byte count, so the painter's offset skips over
                // it.
                runs_.push_back({RunKind::Entity, int(entity->text.size()), entity->character});
                i += entity->text.size();
            } else {
                // An ampersand that starts no entity is drawn as itself.
                runs_.push_back({RunKind::Entity, 1, '&'});
                ++i;
            }
        } else if (c == '<') {
            flush();
            i = HandleTag(text, i, lineHeight);
        } else {
            // Clamped so that a multi-byte character cut short at the end of the text does not
            // read past it.
            size_t bytes = std::min(CharBytes(static_cast<unsigned char>(c)), text.size() - i);
            pending += int(bytes);
            // Measured with the font in force, so a line that mixes sizes gets the tallest cell.
            lineHeight = std::max(lineHeight, fonts_[size_t(workingState_.font)].cellHeight);
            i += bytes;
        }
    }
    flush();
}

size_t MiniHtmlLayout::HandleTag(std::string_view text, size_t at, int& lineHeight) {
    // The name ends at a blank or '>'; with neither, it runs to the end of the text.
    size_t nameEnd = text.find_first_of(" >", at + 1);
    if (nameEnd == std::string_view::npos) nameEnd = text.size();
    const std::string name = Upper(text.substr(at + 1, nameEnd - at - 1));
    size_t close = text.find('>', nameEnd);
    // An unclosed tag consumes the rest of the text.
    const size_t tagEnd = close == std::string_view::npos ? text.size() : close + 1;
    const size_t attributesEnd = close == std::string_view::npos ? text.size() : close;
    // The attribute text starts at the blank after the name, which FindAttribute's leading-blank
    // search needs.
    const std::string attributes = Upper(text.substr(nameEnd, std::min(attributesEnd - nameEnd, kMaxAttributeBytes)));

    // The state in force before this tag, for the matching closing tag.
    auto pushCurrent = [&] { stateStack_.push_back(FindOrAddState(workingState_)); };
    std::string value;
    if (name == "B")
        workingFont_.weight = 700;
    else if (name == "/B")
        workingFont_.weight = 400;
    else if (name == "I")
        workingFont_.italic = true;
    else if (name == "/I")
        workingFont_.italic = false;
    else if (name == "UL")
        workingFont_.underline = true;
    else if (name == "/UL")
        workingFont_.underline = false;
    else if (name == "FONT") {
        // Pushed before any edit, so that the closing tag returns to the state before this tag.
        pushCurrent();
        if (minihtml::FindAttribute(attributes, "COLOR", value)) workingState_.textColor = minihtml::ColorFor(value);
        if (minihtml::FindAttribute(attributes, "SIZE", value))
            workingFont_.height = minihtml::FontHeightForSize(value);
        if (minihtml::FindAttribute(attributes, "FACE", value)) {
            // The attribute text is upper-cased; font matching ignores case.
            workingFont_.face = value.substr(0, kMaxFaceBytes);
        }
    } else if (name == "DIV") {
        pushCurrent();
        if (minihtml::FindAttribute(attributes, "ALIGN", value)) {
            if (value == "CENTER")
                workingState_.align = Align::Center;
            else if (value == "LEFT")
                workingState_.align = Align::Left;
            else if (value == "RIGHT")
                workingState_.align = Align::Right;
        }
    } else if (name == "/FONT" || name == "/DIV") {
        // A closing tag without an opening one changes nothing.
        if (!stateStack_.empty()) {
            workingState_ = states_[size_t(stateStack_.back())];
            stateStack_.pop_back();
            workingFont_ = fonts_[size_t(workingState_.font)].description;
        }
    } else if (name == "BR") {
        // The break itself has length 0; the StateChange run below carries the tag's bytes.
        runs_.push_back({RunKind::LineBreak, 0, lineHeight});
        lineHeight = 0;
    }

    // Every tag, unknown ones included, ends here, so unknown tags are skipped rather than drawn.
    workingState_.font = FindOrCreateFont(workingFont_);
    int state = FindOrAddState(workingState_);
    // "<b>" gives a run of length 3, which moves Paint's offset past the tag.
    runs_.push_back({RunKind::StateChange, int(tagEnd - at), state});
    return tagEnd;
}

} // namespace kzint
