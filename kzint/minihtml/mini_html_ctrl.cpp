/*
 * Paints a QLabel's text as simple HTML by intercepting the label's paint events and drawing from
 * a MiniHtmlLayout. Paint builds a LayoutKey from the label's rect, colours, font and a hash of
 * its text, and Update lays the text out again only when that key changes. It then walks the runs
 * with a pen position. State changes set the font, colour and alignment; text runs wrap at blanks;
 * entities draw one character; line breaks move down. Run lengths are byte offsets into the same
 * text Paint read, so the layout and the text must come from one label text.
 */
#include "kzint/minihtml/mini_html_ctrl.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPalette>

namespace kzint {

namespace {

// Any alignment other than Center or Right draws left-aligned.
int AlignFlags(Align align) {
    switch (align) {
    case Align::Center: return Qt::AlignHCenter;
    case Align::Right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// Every drawText call draws one line; wrapping is done by DrawTextRun, and AlignTop keeps each
// line at its y.
constexpr int kSingleLine = Qt::TextSingleLine | Qt::AlignTop;

} // namespace

template <typename Derived>
bool CMiniHtmlImpl<Derived>::Attach(QLabel* label) {
    if (!label) return false;
    label_ = label;
    label->installEventFilter(this);
    // Each Attach resets both overrides, so the palette's colours apply until a caller sets them
    // again.
    textColorOverride = backgroundColorOverride = -1;
    // Invalidated so that the next paint lays out again even if its key equals the cached one.
    layout_.Invalidate();
    label->update();
    return true;
}

template <typename Derived>
bool CMiniHtmlImpl<Derived>::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Paint) {
        QPainter painter(label_);
        Paint(painter);
        // Returning true suppresses the label's own painting, so the raw markup never shows.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

template <typename Derived>
void CMiniHtmlImpl<Derived>::Paint(QPainter& painter) {
    if (!label_) return;
    const QRect rect = label_->contentsRect();
    const std::string text = label_->text().toStdString();
    const QPalette palette = label_->palette();
    LayoutKey key;
    key.rect = rect;
    // A non-negative override is taken as a QRgb value; -1 selects the palette's colour.
    key.textColor = textColorOverride >= 0 ? QRgb(textColorOverride) : palette.color(QPalette::ButtonText).rgb();
    key.backgroundColor =
        backgroundColorOverride >= 0 ? QRgb(backgroundColorOverride) : palette.color(QPalette::Button).rgb();
    key.baseFont = label_->font();
    key.textHash = MiniHtmlLayout::Hash(text);

    // save and restore undo the fonts and pens that the state-change runs set.
    painter.save();
    layout_.Update(text, key);
    painter.fillRect(rect, QColor(key.backgroundColor));

    int x = rect.left(), y = rect.top();
    int flags = Qt::AlignLeft;
    size_t at = 0;
    // Mutable because line-break heights of 0 are filled in below and stay in the cached layout
    // for later paints.
    auto& runs = layout_.MutableRuns();
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        switch (run.kind) {
        case RunKind::Text:
            DrawTextRun(painter, std::string_view(text).substr(at, size_t(run.length)), int(i), x, y, flags);
            break;
        case RunKind::Entity: {
            // An entity's value is the single character from the layout's entity table.
            QString character(QChar(char16_t(run.value)));
            painter.drawText(QRect(x, y, rect.right() - x + 1, rect.bottom() - y + 1), flags | kSingleLine, character);
            x += painter.fontMetrics().horizontalAdvance(character);
            break;
        }
        case RunKind::StateChange: {
            const TextState& state = layout_.States()[size_t(run.value)];
            painter.setFont(layout_.Fonts()[size_t(state.font)].font);
            painter.setPen(QColor(state.textColor));
            flags = AlignFlags(state.align);
            break;
        }
        case RunKind::LineBreak:
            // A break on a line with no text carries height 0; the current font's height is used
            // and cached, e.g. two <br> in a row each move down one font height.
            if (run.value == 0) run.value = painter.fontMetrics().height();
            x = rect.left();
            y += run.value;
            break;
        }
        // Tags and entities also advance the offset by their byte length, which keeps at pointing
        // at the next run's text.
        at += size_t(run.length);
    }
    painter.restore();
}

template <typename Derived>
void CMiniHtmlImpl<Derived>::DrawTextRun(QPainter& painter, std::string_view piece, int run, int& x, int& y,
                                         int flags) {
    const QRect rect = label_->contentsRect();
    // A Text run's value is its line's height, as the layout measured it.
    const int lineHeight = layout_.Runs()[size_t(run)].value;
    const QFontMetrics metrics = painter.fontMetrics();
    auto width = [&](std::string_view part) {
        return metrics.horizontalAdvance(QString::fromUtf8(part.data(), qsizetype(part.size())));
    };
    while (!piece.empty()) {
        size_t take = piece.size();
        int w = width(piece);
        // rect.right() + 1 is the exclusive right edge.
        if (x + w > rect.right() + 1) {
            // Break after the last blank that leaves a fitting piece; none: draw it all.
            for (size_t k = piece.size() - 1; k > 0; --k) {
                if (piece[k - 1] != ' ') continue;
                int candidate = width(piece.substr(0, k));
                if (x + candidate <= rect.right() + 1) {
                    take = k;
                    w = candidate;
                    break;
                }
            }
        }
        const QString part = QString::fromUtf8(piece.data(), qsizetype(take));
        painter.drawText(QRect(x, y, rect.right() - x + 1, rect.bottom() - y + 1), flags | kSingleLine, part);
        piece.remove_prefix(take);
        // Only the last piece advances x; each earlier piece ends its line and moves the pen to
        // the next one.
        if (piece.empty()) {
            x += w;
        } else {
            x = rect.left();
            y += lineHeight;
        }
    }
}

// Explicit instantiation, since the template's member functions are defined only in this file.
template class CMiniHtmlImpl<CMiniHtmlCtrl>;

} // namespace kzint
