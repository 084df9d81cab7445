#pragma once
#include "kzint/minihtml/mini_html_layout.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QPainter;

namespace kzint {

// Draws a static text control's text as a small subset of HTML. Attached to an
// existing label, it takes over the label's painting and keeps a layout cache,
// so that repainting an unchanged text only draws.
template <typename Derived>
class CMiniHtmlImpl : public QObject {
public:
    ~CMiniHtmlImpl() override = default;

    bool Attach(QLabel* label);
    QLabel* Label() const { return label_; }
    const MiniHtmlLayout& Layout() const { return layout_; }

    // -1: the system's button text and button face colours.
    int64_t textColorOverride = -1;
    int64_t backgroundColorOverride = -1;

    // Paints the attached label's text into any painter (a widget or an image).
    void Paint(QPainter& painter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawTextRun(QPainter& painter, std::string_view piece, int run, int& x, int& y, int flags);

    QPointer<QLabel> label_;
    MiniHtmlLayout layout_;
};

class CMiniHtmlCtrl final : public CMiniHtmlImpl<CMiniHtmlCtrl> {};

} // namespace kzint
