/*
 * Builds and runs the About box: a dialog whose background is a dial indicator face, drawn with
 * QPainter, turning and blurring behind a column of text lines that slides up when the box opens.
 * The constructor only sets the title and size; ensure_built makes the widgets and animations on
 * the first setVisible(true), and a non-null TextBlock marks that it has run. FormCreate fills the
 * six texts, and whichever of it and ensure_built runs last puts them into the labels and shrinks
 * them to fit. Showing restarts the three animations and hiding stops them, and the blur effect is
 * on only between the two.
 */
#include "AboutUnit.h"

#include "common/MyAppData.h"
#include "common/verinfo2.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsBlurEffect>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

TAboutBox *AboutBox = nullptr;

namespace {

// Side of the square image the face is drawn on, in pixels; picture_scale shrinks it for showing,
// 600 × 0.8 giving 480 logical pixels.
constexpr int picture_size = 600;
constexpr qreal picture_scale = 0.8;
constexpr int text_block_left = 50;
// The text block's top before and after the slide; only its vertical position changes, and the
// left stays at text_block_left.
constexpr int text_block_hidden_top = 280;
constexpr int text_block_shown_top = 50;

// Point at radius r along the dial's angle for value (0 at the top, clockwise).
QPointF on_dial(QPointF centre, qreal r, qreal value, qreal divisions)
{
    // A full turn is 2π, so on 100 divisions value 25 is a quarter turn: sin gives x = r and -cos
    // gives y = 0, the point at the right. y is negated because screen y grows downward, which
    // makes values run clockwise from the top.
    const qreal angle = value / divisions * 2 * std::numbers::pi;
    return centre + QPointF(r * std::sin(angle), -r * std::cos(angle));
}

void draw_graduations(QPainter &p, QPointF centre, qreal outer, int divisions, int every_long,
                      int every_mid, const QColor &colour)
{
    for (int i = 0; i < divisions; ++i) {
        // Every every_long-th mark is long, otherwise every every_mid-th is middling; an every_mid
        // of 0 turns middle marks off.
        const bool is_long = i % every_long == 0;
        const bool is_mid = every_mid > 0 && i % every_mid == 0;
        // Lengths and widths scale with outer: long marks reach 13% inward, middle ones 9%, short
        // ones 5.5%.
        const qreal length = is_long ? outer * 0.13 : is_mid ? outer * 0.09 : outer * 0.055;
        const qreal width = is_long ? outer * 0.016 : is_mid ? outer * 0.011 : outer * 0.0075;
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(on_dial(centre, outer, i, divisions),
                   on_dial(centre, outer - length, i, divisions));
    }
}

void draw_numbers(QPainter &p, QPointF centre, qreal r, const QStringList &numbers, qreal divisions,
                  int step, qreal pixel_size, const QColor &colour)
{
    QFont font = p.font();
    font.setPixelSize(qRound(pixel_size));
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    for (int i = 0; i < numbers.size(); ++i) {
        // The i-th label sits at value i × step, so there need not be one label per division.
        const QPointF at = on_dial(centre, r, i * step, divisions);
        // Each text is centred in an 80 by 40 box around its point.
        p.drawText(QRectF(at.x() - 40, at.y() - 20, 80, 40), Qt::AlignCenter, numbers[i]);
    }
}

// A needle pointing up from the origin, tip at length, with a short tail.
QPainterPath needle_shape(qreal length, qreal tail, qreal width)
{
    QPainterPath path;
    // Traced from the tip at (0, -length) down the right flank, through the widest point (width,
    // 0), to the tail, and back up the left side mirrored in x.
    path.moveTo(0, -length);
    path.lineTo(width * 0.35, -length * 0.15);
    path.lineTo(width, 0);
    path.lineTo(width * 0.7, tail);
    path.lineTo(-width * 0.7, tail);
    path.lineTo(-width, 0);
    path.lineTo(-width * 0.35, -length * 0.15);
    path.closeSubpath();
    return path;
}

void draw_needle(QPainter &p, QPointF centre, qreal value, qreal divisions, qreal length,
                 qreal tail, qreal width, const QColor &colour)
{
    p.save();
    p.translate(centre);
    // Turns by the same fraction of a turn as on_dial, but in degrees; Qt's rotate is clockwise on
    // screen, so the needle, drawn pointing up, points where on_dial would put that value.
    p.rotate(value / divisions * 360);
    const QPainterPath shape = needle_shape(length, tail, width);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    // The shadow is the same shape shifted down and right and drawn in translucent black before
    // the needle, so the needle covers most of it.
    p.drawPath(shape.translated(width * 0.5, width * 0.7));
    p.setBrush(colour);
    p.drawPath(shape);
    p.restore();
}

void draw_hub(QPainter &p, QPointF centre, qreal r)
{
    // The gradient's centre sits up and to the left of the hub, so it reads as lit from the upper
    // left.
    QRadialGradient metal(centre - QPointF(r * 0.4, r * 0.4), r * 1.6);
    metal.setColorAt(0, QColor(0xF4, 0xF6, 0xF8));
    metal.setColorAt(0.5, QColor(0x9A, 0xA0, 0xA8));
    metal.setColorAt(1, QColor(0x3A, 0x3E, 0x44));
    p.setPen(QPen(QColor(0x20, 0x22, 0x26), r * 0.12));
    p.setBrush(metal);
    p.drawEllipse(centre, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x25, 0x28, 0x2D));
    // A dark centre dot 30% of the hub's radius.
    p.drawEllipse(centre, r * 0.3, r * 0.3);
}

// A dial indicator's face: knurled bezel, dark face graduated 0 to 100 in
// hundredths of a millimetre, a revolution counter and the needle.
QImage draw_dial_gage_face()
{
    QImage image(picture_size, picture_size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The dial's centre, at (300, 300) in the 600-pixel image.
    const QPointF c(picture_size / 2.0, picture_size / 2.0);
    const qreal bezel_outer = 250;
    const qreal bezel_inner = 214;
    const qreal face = 206;

    // Nine stops alternate from light at 0 to light at 1, so the colour matches on both sides of
    // the gradient's seam at 45 degrees.
    QConicalGradient chrome(c, 45);
    const QColor light(0xA8, 0xAE, 0xB6);
    const QColor dark(0x3A, 0x3F, 0x46);
    for (int i = 0; i <= 8; ++i)
        chrome.setColorAt(i / 8.0, i % 2 ? dark : light);
    p.setPen(Qt::NoPen);
    p.setBrush(chrome);
    p.drawEllipse(c, bezel_outer, bezel_outer);
    p.setPen(QPen(QColor(0x22, 0x25, 0x2A, 150), 2.2));
    // 120 short radial strokes just inside the outer edge give the knurling.
    for (int i = 0; i < 120; ++i)
        p.drawLine(on_dial(c, bezel_outer - 1, i, 120), on_dial(c, bezel_outer - 14, i, 120));
    p.setPen(QPen(QColor(0x18, 0x1A, 0x1E), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, bezel_outer - 1.5, bezel_outer - 1.5);
    p.drawEllipse(c, bezel_inner, bezel_inner);

    QRadialGradient face_fill(c, face);
    face_fill.setColorAt(0, QColor(0x26, 0x2D, 0x36));
    face_fill.setColorAt(0.8, QColor(0x15, 0x1A, 0x21));
    face_fill.setColorAt(1, QColor(0x08, 0x0A, 0x0D));
    p.setPen(Qt::NoPen);
    p.setBrush(face_fill);
    p.drawEllipse(c, face, face);

    const QColor ink(0x74, 0x7E, 0x8A);
    // The face has 100 divisions, long every 10 and middle every 5, with labels 0 to 90 every ten
    // divisions.
    draw_graduations(p, c, face - 6, 100, 10, 5, ink);
    QStringList numbers;
    for (int value = 0; value < 100; value += 10)
        numbers << QString::number(value);
    draw_numbers(p, c, face - 56, numbers, 100, 10, 27, ink);

    QFont font = p.font();
    font.setPixelSize(17);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x7A, 0x84, 0x90));
    p.drawText(QRectF(c.x() - 80, c.y() - 92, 160, 24), Qt::AlignCenter, QStringLiteral("0.01 mm"));

    // Revolution counter: one turn of the big needle is one mark.
    const QPointF counter = c + QPointF(0, 82);
    const qreal counter_r = 38;
    p.setPen(QPen(QColor(0x5A, 0x64, 0x70), 1.6));
    p.setBrush(QColor(0x0E, 0x12, 0x17));
    p.drawEllipse(counter, counter_r, counter_r);
    // Ten divisions, long every second and no middle marks, with labels 0, 2, 4, 6 and 8 on the
    // long ones.
    draw_graduations(p, counter, counter_r - 3, 10, 2, 0, ink);
    draw_numbers(p, counter, counter_r - 17,
                 {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("4"),
                  QStringLiteral("6"), QStringLiteral("8")},
                 10, 2, 11, ink);
    draw_needle(p, counter, 3.37, 10, counter_r - 6, 6, 2.6, QColor(0xF2, 0xF4, 0xF6));
    draw_hub(p, counter, 4.5);

    // Drawn after the counter, so the main needle and its hub lie over it.
    draw_needle(p, c, 37, 100, face - 14, 46, 6.5, QColor(0xE0, 0x98, 0x20));
    draw_hub(p, c, 17);

    // Light on the glass.
    QLinearGradient glare(c + QPointF(-face, -face), c);
    glare.setColorAt(0, QColor(255, 255, 255, 46));
    glare.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath glass;
    glass.addEllipse(c, face, face);
    QPainterPath shade;
    // Subtracting a slightly larger ellipse shifted down and right leaves a crescent of the glass
    // at its upper left for the glare.
    shade.addEllipse(c + QPointF(face * 0.22, face * 0.26), face * 1.02, face * 1.02);
    p.setPen(Qt::NoPen);
    p.setBrush(glare);
    p.drawPath(glass.subtracted(shade));
    return image;
}

void set_pixel_size(QWidget *widget, int size)
{
    QFont font = widget->font();
    font.setPixelSize(size);
    widget->setFont(font);
}

// A smaller step of the font: narrower first, so that a line keeps its size
// where a slightly condensed face fits, then smaller.
bool shrink(QFont &font)
{
    // Narrowing comes first. AnyStretch counts as 100, and each step takes off 4 but never goes
    // below SemiCondensed, so the stretch goes 100, 96, 92, 88 and then 87.
    if (font.stretch() == QFont::AnyStretch || font.stretch() > QFont::SemiCondensed) {
        font.setStretch(std::max(int(QFont::SemiCondensed),
                                 (font.stretch() == QFont::AnyStretch ? 100 : font.stretch()) - 4));
        return true;
    }
    // Then the size drops: a pixel size by 1 down to 8, and a font set in points (whose
    // pixelSize() is -1) by half a point down to 6.
    if (font.pixelSize() > 8) {
        font.setPixelSize(font.pixelSize() - 1);
        return true;
    }
    if (font.pixelSize() < 0 && font.pointSizeF() > 6) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        return true;
    }
    // Nothing is left to shrink, which ends the callers' loops.
    return false;
}

bool fits_width(const QLabel *label, const QFont &font, int width)
{
    // Measured with the font being tried, not with the label's current one.
    return QFontMetrics(font).horizontalAdvance(label->text()) <= width;
}

} // namespace

TRotatingImage::TRotatingImage(QWidget *parent) : QWidget(parent)
{
    // Decoration only: clicks go to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TRotatingImage::setRotationAngle(qreal value)
{
    // An unchanged angle causes no repaint.
    if (FRotationAngle == value)
        return;
    FRotationAngle = value;
    update();
}

void TRotatingImage::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The cached copy is remade when it is missing or when the widget's device pixel ratio
    // changes, as on a move to another screen; at ratio 2 the side is 960 device pixels.
    if (FScaled.isNull() || FScaled.devicePixelRatio() != ratio) {
        const int side = qRound(picture_size * picture_scale * ratio);
        // Drawn at the first showing, not at start-up, and only the scaled copy is kept.
        FScaled = QPixmap::fromImage(draw_dial_gage_face().scaled(side, side, Qt::KeepAspectRatio,
                                                                  Qt::SmoothTransformation));
        FScaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the widget's centre before rotating turns the picture about that
    // centre.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(FRotationAngle);
    const QSizeF size = FScaled.deviceIndependentSize();
    // Drawn at its device-independent size, centred on the origin.
    painter.drawPixmap(QPointF(-size.width() / 2, -size.height() / 2), FScaled);
}

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // 305 by 273; fit_texts measures the column against this height.
    setFixedSize(305, 273);
}

void TAboutBox::ensure_built()
{
    // TextBlock is set only below, so every later call returns at once.
    if (TextBlock)
        return;
    // A face of Arial's measure keeps the size-20 lines on one line each.
    QFont face = font();
    // Families are tried in order, with the dialog's own family last as the fallback.
    face.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Helvetica"), face.family()});
    setFont(face);
    setStyleSheet(QStringLiteral(
        "#AboutBox, #TextBlock { background-color: black; }"
        "#Label1, #Label2, #Label3 { color: red; }"
        "#Label4, #Label6, #Label7 { color: aqua; }"
        "#CloseButton { color: black; border: 1px solid #8C939B; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F6F7F8, stop:1 #D3D7DC); }"
        "#CloseButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #FFFFFF, stop:1 #E2E6EA); }"
        "#CloseButton:pressed { background: #BFC5CC; }"
        "#CloseButton:focus { border-color: #00B8C8; }"));

    Image1 = new TRotatingImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // The picture fills the whole dialog, behind TextBlock, which is created after it.
    Image1->setGeometry(rect());
    // Parented to Image1 and then set as its effect; BlurAnimation drives its blurRadius.
    GaussianBlurEffect1 = new QGraphicsBlurEffect(Image1);
    GaussianBlurEffect1->setObjectName(QStringLiteral("GaussianBlurEffect1"));
    GaussianBlurEffect1->setBlurHints(QGraphicsBlurEffect::QualityHint);
    GaussianBlurEffect1->setBlurRadius(0);
    // Off until the window is shown.
    GaussianBlurEffect1->setEnabled(false);
    Image1->setGraphicsEffect(GaussianBlurEffect1);

    TextBlock = new QWidget(this);
    TextBlock->setObjectName(QStringLiteral("TextBlock"));
    // Below the window until the opening slides it in.
    TextBlock->setGeometry(text_block_left, text_block_hidden_top, 205, 225);
    // The entries hold references to the label members, so the loop below assigns the members
    // themselves.
    const struct
    {
        QLabel *&label;
        const char *name;
    } labels[] = {{Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"},
                  {Label4, "Label4"}, {Label6, "Label6"}, {Label7, "Label7"}};
    auto *column = new QVBoxLayout(TextBlock);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const auto &entry : labels) {
        entry.label = new QLabel(TextBlock);
        entry.label->setObjectName(QLatin1String(entry.name));
        entry.label->setAlignment(Qt::AlignCenter);
        column->addWidget(entry.label);
    }
    // Only the first three lines are 20 pixels; the others keep the dialog's font.
    for (QLabel *label : {Label1, Label2, Label3})
        set_pixel_size(label, 20);
    // Index 3 falls after the first three labels and puts a 10-pixel gap between them and the
    // rest.
    column->insertSpacing(3, 10);
    column->addSpacing(10);
    CloseButton = new QPushButton(QStringLiteral("Close"), TextBlock);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setFixedSize(80, 22);
    column->addWidget(CloseButton, 0, Qt::AlignHCenter);
    // The stretch at the end keeps the lines and the button at the top of the block.
    column->addStretch();
    connect(CloseButton, &QPushButton::clicked, this, &TAboutBox::CloseButtonClick);

    // Drives Image1's RotationAngle property, one full turn every 12 s; a loop count of -1 repeats
    // until stopped.
    RotationAnimation = new QPropertyAnimation(Image1, "RotationAngle", this);
    RotationAnimation->setObjectName(QStringLiteral("RotationAnimation"));
    RotationAnimation->setStartValue(0.0);
    RotationAnimation->setEndValue(360.0);
    RotationAnimation->setDuration(12000);
    RotationAnimation->setLoopCount(-1);

    // Up to full strength over 4 s and back over 4 s, eased at both ends.
    BlurAnimation = new QSequentialAnimationGroup(this);
    BlurAnimation->setObjectName(QStringLiteral("BlurAnimation"));
    // Two halves in sequence, 0 to 3 and then 3 to 0, so one loop lasts 8 s.
    for (const auto &[from, to] : {std::pair{0.0, 3.0}, std::pair{3.0, 0.0}}) {
        auto *half = new QPropertyAnimation(GaussianBlurEffect1, "blurRadius", BlurAnimation);
        half->setStartValue(from);
        half->setEndValue(to);
        half->setDuration(4000);
        half->setEasingCurve(QEasingCurve::InOutSine);
        BlurAnimation->addAnimation(half);
    }
    BlurAnimation->setLoopCount(-1);

    // Moves the block from its hidden top to its shown top over 2 s, once per start.
    SlideAnimation = new QPropertyAnimation(TextBlock, "pos", this);
    SlideAnimation->setObjectName(QStringLiteral("SlideAnimation"));
    SlideAnimation->setStartValue(QPoint(text_block_left, text_block_hidden_top));
    SlideAnimation->setEndValue(QPoint(text_block_left, text_block_shown_top));
    SlideAnimation->setDuration(2000);

    // The texts set so far go into the new labels, so FormCreate may run before or after the
    // build.
    show_texts();
}

void TAboutBox::setVisible(bool visible)
{
    // Building before the base class shows the dialog means the widgets exist before the first
    // paint.
    if (visible)
        ensure_built();
    QDialog::setVisible(visible);
}

void TAboutBox::FormCreate()
{
    FTexts[0] = ProgramInfo.ProductName;
    FTexts[1] = QStringLiteral("By Orrintek Software");
    FTexts[2] = QStringLiteral("Copyright 2023-2026");
    // read_version_string may also replace FTexts[0]; when it returns empty, the program info's
    // version is used instead.
    QString version = read_version_string();
    if (version.isEmpty())
        version = ProgramInfo.FileVersion;
    FTexts[3] = QStringLiteral("Ver. ") + QStringLiteral(" ") + version;
    // An empty web address in the program info falls back to default_web_address().
    FTexts[4] = ProgramInfo.WebAddress.isEmpty() ? default_web_address() : ProgramInfo.WebAddress;
    FTexts[5] = QStringLiteral("%1/%2/%3")
                    .arg(QUENBY_BUILD_MONTH)
                    .arg(QUENBY_BUILD_DAY)
                    .arg(QUENBY_BUILD_YEAR);
    // Before ensure_built there are no labels, so the texts wait in FTexts until it runs.
    if (TextBlock)
        show_texts();
}

// The six labels, in the order of FTexts.
QList<QLabel *> TAboutBox::lines() const
{
    return {Label1, Label2, Label3, Label4, Label6, Label7};
}

void TAboutBox::show_texts()
{
    const QList<QLabel *> labels = lines();
    for (qsizetype i = 0; i < labels.size(); ++i)
        labels[i]->setText(FTexts[size_t(i)]);
    fit_texts();
}

void TAboutBox::fit_texts()
{
    // Each line on one line of the block, whatever the system's fonts.
    const QList<QLabel *> labels = lines();
    const int width = TextBlock->width();
    for (QLabel *label : labels) {
        QFont font = label->font();
        // Each label shrinks step by step until its text fits TextBlock's width or shrink has
        // nothing left.
        while (!fits_width(label, font, width) && shrink(font)) {
        }
        label->setFont(font);
    }
    // And the whole column above the window's lower edge once slid in.
    const int room = height() - text_block_shown_top;
    // With a height of 273 and a shown top of 50, room is 223 pixels.
    bool smaller = true;
    // Every label shrinks one step per pass, until the layout's height fits room or a pass in
    // which no label could shrink.
    while (TextBlock->layout()->sizeHint().height() > room && smaller) {
        smaller = false;
        for (QLabel *label : labels) {
            QFont font = label->font();
            if (shrink(font)) {
                label->setFont(font);
                smaller = true;
            }
        }
        // Invalidating makes the next sizeHint use the new fonts.
        TextBlock->layout()->invalidate();
    }
}

QString TAboutBox::read_version_string()
{
    const QByteArray block = version_block::read(QCoreApplication::applicationFilePath());
    // Without a block, nothing is read from the file: FTexts[0] stays as it was, and the caller
    // falls back to the program info's version.
    if (block.isEmpty())
        return {};
    const QString lang_id = QStringLiteral("0409");
    const QString code_page = QStringLiteral("04E4");
    const QString table =
        QStringLiteral("StringFileInfo\\") + lang_id + code_page + QLatin1Char('\\');
    const QString description =
        version_block::query(block, table + QStringLiteral("FileDescription"));
    // The file's description, or the literal name when that entry is empty, replaces the first
    // line's text.
    FTexts[0] = description.isEmpty() ? QStringLiteral("Quenby") : description;
    return version_block::query(block, table + QStringLiteral("FileVersion"));
}

void TAboutBox::CloseButtonClick()
{
    close();
}

void TAboutBox::FormShow()
{
    GaussianBlurEffect1->setEnabled(true);
    for (QAbstractAnimation *animation : {static_cast<QAbstractAnimation *>(RotationAnimation),
                                          static_cast<QAbstractAnimation *>(BlurAnimation),
                                          static_cast<QAbstractAnimation *>(SlideAnimation)}) {
        // Stopping first makes start begin from the start values, so each opening slides the block
        // in again and begins the turn at 0.
        animation->stop();
        animation->start();
    }
}

void TAboutBox::FormClose()
{
    RotationAnimation->stop();
    BlurAnimation->stop();
    SlideAnimation->stop();
    // The blur effect stays off while the box is hidden.
    GaussianBlurEffect1->setEnabled(false);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system (un-minimizing), not from opening.
    if (!event->spontaneous())
        FormShow();
}

void TAboutBox::hideEvent(QHideEvent *event)
{
    // Every way out (Close button, close box, Escape) hides the window.
    if (!event->spontaneous())
        FormClose();
    // FormClose has already run by the time the base class handles the hide.
    QDialog::hideEvent(event);
}
