/*
 * Tests the mini-HTML control end to end. Each test puts markup on a label, attaches the control
 * and paints into an image. It then checks either the layout's runs, states and fonts, or where
 * colours landed in the painted pixels. Painted does the setup and first paint, and ColumnsOf
 * locates a colour horizontally without depending on exact glyph metrics. The last test calls the
 * attribute helpers directly.
 */
#include "kzint/minihtml/mini_html_ctrl.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kzint;

namespace {

constexpr QRgb kInk = 0xff0000ffu; // text colour override: pure blue
constexpr QRgb kPaper = 0xffffffffu;

struct Span {
    int first, last;
};

// A label with the control attached, painted into an image.
struct Painted {
    QLabel label;
    CMiniHtmlCtrl ctrl;
    QImage image;

    // The overrides are set after Attach and before the first Paint, so the first layout already
    // uses them.
    explicit Painted(const char* html, QSize size = {400, 120}) {
        label.resize(size);
        label.setText(QString::fromUtf8(html));
        QFont font("DejaVu Sans");
        font.setPixelSize(16);
        label.setFont(font);
        ctrl.Attach(&label);
        ctrl.textColorOverride = kInk;
        ctrl.backgroundColorOverride = kPaper;
        Paint();
    }
    void Paint() {
        image = QImage(label.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        ctrl.Paint(painter);
    }
    // Columns [first, last] holding pixels close to the colour; (-1, -1) when none.
    Span ColumnsOf(QRgb colour, int top = 0, int bottom = -1) const {
        if (bottom < 0) bottom = image.height() - 1;
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = top; y <= bottom; ++y) {
                QRgb p = image.pixel(x, y);
                // A pixel matches when every channel is within 59 of the colour's, so (40, 30,
                // 220) matches kInk's (0, 0, 255); exact white never counts. After the first match
                // a column is recorded and the scan moves to the next column.
                if (std::abs(qRed(p) - qRed(colour)) < 60 && std::abs(qGreen(p) - qGreen(colour)) < 60 &&
                    std::abs(qBlue(p) - qBlue(colour)) < 60 && p != kPaper) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        return {first, last};
    }
};

std::vector<RunKind> Kinds(const MiniHtmlLayout& layout) {
    std::vector<RunKind> kinds;
    for (const kzint::Run& run : layout.Runs()) kinds.push_back(run.kind);
    return kinds;
}

} // namespace

TEST(MiniHtml, BoldWordColonAndLineBreak) {
    Painted p("<b>Status</b>:<br>X Pos: 10.");
    const auto& layout = p.ctrl.Layout();
    using K = RunKind;
    // runs[2] is the 6 bytes of Status, runs[1] carries the bold state set by the B tag, runs[5]
    // is the BR, and runs[7] is the 10 bytes of X Pos: 10.
    EXPECT_EQ(Kinds(layout), (std::vector<K>{K::StateChange, K::StateChange, K::Text, K::StateChange, K::Text,
                                             K::LineBreak, K::StateChange, K::Text}));
    const auto& runs = layout.Runs();
    EXPECT_EQ(runs[2].length, 6);
    EXPECT_EQ(runs[7].length, 10);
    ASSERT_EQ(layout.Fonts().size(), 2u);
    EXPECT_EQ(layout.Fonts()[1].description.weight, 700);
    EXPECT_EQ(layout.States()[size_t(runs[1].value)].font, 1) << "Status is bold";
    EXPECT_EQ(layout.States()[size_t(runs[3].value)].font, 0) << "the colon is regular";
    // The second line is drawn below the first.
    const int lineHeight = runs[5].value;
    EXPECT_GT(lineHeight, 0);
    // runs[5].value is the line height at the break, so ink between one and two line heights down
    // shows that the text after BR went to a second line.
    EXPECT_NE(p.ColumnsOf(kInk, lineHeight, 2 * lineHeight).first, -1);
}

TEST(MiniHtml, EntitiesAreDrawnAsCharactersAndMakeNoFonts) {
    // Six named entities plus a bare ampersand, which also becomes an Entity run with '&'; nbsp
    // gives a plain space.
    Painted p("a &lt;b&gt; c &amp;&nbsp;&quot;&apos; & z");
    const auto& layout = p.ctrl.Layout();
    std::string replaced;
    for (const kzint::Run& run : layout.Runs())
        if (run.kind == RunKind::Entity) replaced += char(run.value);
    EXPECT_EQ(replaced, "<>& \"'&");
    EXPECT_EQ(layout.Fonts().size(), 1u) << "no bold font for an escaped <b>";
}

TEST(MiniHtml, FontColourAppliesUntilItsClosingTag) {
    Painted p("<font color=#FF0000>red</font> black");
    auto red = p.ColumnsOf(0xffff0000u);
    auto ink = p.ColumnsOf(kInk);
    ASSERT_NE(red.first, -1);
    ASSERT_NE(ink.first, -1);
    // Inside the FONT tag its colour wins over the ink override, and the override applies again
    // after the closing tag.
    EXPECT_LT(red.last, ink.first) << "red first, then the text colour";
}

TEST(MiniHtml, CentredDivThenLeftText) {
    Painted p("<div align=center>x</div>y", {400, 40});
    auto ink = p.ColumnsOf(kInk);
    ASSERT_NE(ink.first, -1);
    // The leftmost ink is y's, so leaving the DIV puts alignment back to left; alone, the centred
    // x sits around column 200 of 400.
    EXPECT_LT(ink.first, 30) << "y is drawn at the left";
    Painted centred("<div align=center>x</div>", {400, 40});
    auto x = centred.ColumnsOf(kInk);
    EXPECT_GT(x.first, 180);
    EXPECT_LT(x.last, 220);
}

TEST(MiniHtml, EqualFontsAreSharedAndSetTheLineHeight) {
    // Both FONT tags describe the same font, so only two fonts exist: the base one and one size-7
    // font of height 72.
    Painted p("<font size=7>A</font><font size=7>B</font>");
    const auto& layout = p.ctrl.Layout();
    ASSERT_EQ(layout.Fonts().size(), 2u);
    EXPECT_EQ(layout.Fonts()[1].description.height, 72);
    std::vector<int> heights;
    for (const kzint::Run& run : layout.Runs())
        if (run.kind == RunKind::Text) heights.push_back(run.value);
    ASSERT_EQ(heights.size(), 2u);
    // A Text run's value is the line height so far, which is the size-7 cell height for A and
    // stays the same for B.
    EXPECT_EQ(heights[0], layout.Fonts()[1].cellHeight);
    EXPECT_EQ(heights[1], heights[0]);
}

TEST(MiniHtml, PlainTextUsesTheControlsFontAndSizesAreCellHeights) {
    // The control's own font, whether sized in points or pixels, is drawn
    // as it is, not a size larger; a FONT size is the height of its lines.
    for (bool inPoints : {true, false}) {
        Painted p("plain <font size=3>sized</font>");
        QFont font("DejaVu Sans");
        if (inPoints)
            font.setPointSize(8);
        else
            font.setPixelSize(16);
        p.label.setFont(font);
        // The new label font changes the key, so this paint must lay out again for fonts[0] to
        // follow it.
        p.Paint();
        const auto& fonts = p.ctrl.Layout().Fonts();
        ASSERT_EQ(fonts.size(), 2u);
        const QFontMetrics wanted(font), drawn(fonts[0].font);
        EXPECT_EQ(drawn.height(), wanted.height()) << inPoints;
        EXPECT_NEAR(drawn.horizontalAdvance("The quick brown fox"), wanted.horizontalAdvance("The quick brown fox"), 2)
            << inPoints;
        EXPECT_NEAR(fonts[1].cellHeight, 24, 1) << inPoints;
    }
}

TEST(MiniHtml, UnchangedTextIsNotLaidOutAgain) {
    Painted p("<b>a</b><i>b</i>");
    // FontsCreated counts over the layout's whole life, so an unchanged count after two more
    // paints means no new layout was made; new text changes the hash in the key and forces one.
    const int created = p.ctrl.Layout().FontsCreated();
    p.Paint();
    p.Paint();
    EXPECT_EQ(p.ctrl.Layout().FontsCreated(), created);
    p.label.setText("<b>changed</b>");
    p.Paint();
    EXPECT_GT(p.ctrl.Layout().FontsCreated(), created);
}

TEST(MiniHtml, EmptyLineBetweenBreaksIsAsHighAsAnX) {
    Painted p("a<br><br>b");
    std::vector<int> breaks;
    for (const kzint::Run& run : p.ctrl.Layout().Runs())
        if (run.kind == RunKind::LineBreak) breaks.push_back(run.value);
    ASSERT_EQ(breaks.size(), 2u);
    // The empty line between the two breaks gets the base font's full height.
    EXPECT_EQ(breaks[1], QFontMetrics(p.ctrl.Layout().Fonts()[0].font).height());
}

TEST(MiniHtml, MalformedMarkupIsConsumedWithoutFailing) {
    for (const char* html :
         {"<b unclosed tag", "</font></div>text", "<font face=\"a-very-long-face-name-that-is-longer-than-31\">x",
          "<averyveryverylongtagname>x", "<font size>x</font>", "<>", "&", "<br"}) {
        Painted p(html);
        size_t covered = 0;
        // The run lengths must add up to the whole source, so no byte of broken markup is skipped
        // or counted twice.
        for (const kzint::Run& run : p.ctrl.Layout().Runs()) covered += size_t(run.length);
        EXPECT_EQ(covered, std::string(html).size()) << html;
    }
}

TEST(MiniHtml, LongTextWrapsAtBlanks) {
    Painted p("one two three four five six seven eight nine ten", {120, 200});
    // Rows 0 to 15 hold the first line, and rows from 20 on hold whatever wrapped, in a label only
    // 120 pixels wide.
    auto firstLine = p.ColumnsOf(kInk, 0, 15);
    auto laterLines = p.ColumnsOf(kInk, 20, 199);
    EXPECT_NE(laterLines.first, -1) << "the text continues below";
    EXPECT_LE(firstLine.last, 120);
}

TEST(MiniHtmlAttributes, LookupAndValues) {
    struct Case {
        const char* attributes;
        const char* name;
        bool present;
        const char* value;
    };
    // Attribute text comes upper-cased with a leading space. Values may be quoted either way,
    // spaced around '=', bare (present but empty) or ended by ';'. A name must match whole, so
    // XCOLOR is not COLOR.
    const Case cases[] = {
        {" COLOR=#FF0000", "COLOR", true, "#FF0000"},
        {" SIZE = \"7\"", "SIZE", true, "7"},
        {" FACE='COURIER NEW' SIZE=2", "FACE", true, "COURIER NEW"},
        {" FACE", "FACE", true, ""},
        {" XCOLOR=1", "COLOR", false, ""},
        {" ALIGN=CENTER;X", "ALIGN", true, "CENTER"},
    };
    for (const Case& c : cases) {
        std::string value;
        EXPECT_EQ(minihtml::FindAttribute(c.attributes, c.name, value), c.present) << c.attributes;
        if (c.present) {
            EXPECT_EQ(value, c.value) << c.attributes;
        }
    }
    // SIZE 1 to 7 map to these cell heights; anything else, signed or out of range, falls back to
    // 24, the size-3 height.
    const int heights[] = {15, 20, 24, 27, 36, 48, 72};
    for (int size = 1; size <= 7; ++size)
        EXPECT_EQ(minihtml::FontHeightForSize(std::to_string(size)), heights[size - 1]);
    for (const char* other : {"", "0", "8", "+1", "x"}) EXPECT_EQ(minihtml::FontHeightForSize(other), 24) << other;
    // Only # followed by six hex digits gives a colour; five digits or a colour name give black.
    EXPECT_EQ(minihtml::ColorFor("#00FF80"), qRgb(0, 255, 128));
    EXPECT_EQ(minihtml::ColorFor("#00FF8"), qRgb(0, 0, 0));
    EXPECT_EQ(minihtml::ColorFor("BLUE"), qRgb(0, 0, 0));
}

int main(int argc, char** argv) {
    // This is set before QApplication is built, so the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
