/*
 * Builds a fixed-layout modal message box in code and fills it anew on each call. Mess sets the
 * texts and measures the wrapped text, which grows the box and moves the buttons down. It then
 * takes the buttons, icon and default button from a table indexed by message type. Each button's
 * click ends the dialog with the result that setButton stored for its slot in FButtonResult.
 * Answers queued by setNextAnswer are shared by every box in the process and are taken in order,
 * one per Mess call. lastShown records every call, even when no window opens.
 */
#include "MymessageFMX.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QStyle>

#include <algorithm>

namespace {

// Shared by every TMy instance, first in first out: each Mess call takes one answer while any
// remain.
QQueue<int> queued_answers;
// Overwritten by each Mess call, whether or not the box is actually shown.
TMy::TShown last_shown;

QLabel *make_icon(QWidget *parent, const char *name, QStyle::StandardPixmap picture)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(QLatin1String(name));
    icon->setGeometry(21, 19, 50, 50);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(parent->style()->standardIcon(picture).pixmap(48, 48));
    return icon;
}

QPushButton *make_button(QWidget *parent, const char *name, int left)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, 105, 80, 22);
    return button;
}

} // namespace

TMy::TMy(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("My"));
    setModal(true);
    // This is the base size for a one-line title and body. Mess adds the extra height its wrapped
    // texts need, and moves the buttons down from their top of 105 by the same amount.
    setFixedSize(393, 142);

    TitleLabel = new QLabel(this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setGeometry(87, 3, 298, 40);
    QFont title_font = TitleLabel->font();
    title_font.setPointSize(16);
    TitleLabel->setFont(title_font);
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TitleLabel->setWordWrap(true);

    BodyLabel = new QLabel(this);
    BodyLabel->setObjectName(QStringLiteral("BodyLabel"));
    BodyLabel->setGeometry(84, 36, 283, 70);
    BodyLabel->setWordWrap(true);
    BodyLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The stop and question icons share the warning icon's place.
    ImageWarning = make_icon(this, "ImageWarning", QStyle::SP_MessageBoxWarning);
    ImageStop = make_icon(this, "ImageStop", QStyle::SP_MessageBoxCritical);
    ImageQuestion = make_icon(this, "ImageQuestion", QStyle::SP_MessageBoxQuestion);
    ImageStop->hide();
    ImageQuestion->hide();

    Button1 = make_button(this, "Button1", 28);
    Button2 = make_button(this, "Button2", 160);
    Button3 = make_button(this, "Button3", 293);
    // The lambdas read FButtonResult at click time, so each button returns the value from the
    // latest setButton call for its slot.
    connect(Button1, &QPushButton::clicked, this, [this] { done(FButtonResult[0]); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(FButtonResult[1]); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(FButtonResult[2]); });
}

void TMy::setTitleCaption(const QString &value)
{
    FTitleCaption = value;
    // Mess sets the window title again from FTitleCaption, so the caption holds across calls.
    setWindowTitle(value);
}

QRgb TMy::TextColor() const
{
    // Polishing first lets the style apply its palette, so the colour read is the one actually
    // shown.
    TitleLabel->ensurePolished();
    return TitleLabel->palette().color(TitleLabel->foregroundRole()).rgba();
}

void TMy::setTextColor(QRgb value)
{
    // Both labels get the same palette colour; the getter reads it back from the title label only.
    for (QLabel *label : {TitleLabel, BodyLabel}) {
        QPalette colours = label->palette();
        colours.setColor(label->foregroundRole(), QColor::fromRgba(value));
        label->setPalette(colours);
    }
}

void TMy::setMyStylebook(QStyle *value)
{
    // Most often the application's own style, which the box has already.
    if (value == style())
        return;
    // A widget's setStyle does not reach its child widgets in Qt, so each child is set in turn.
    setStyle(value);
    for (QWidget *control : findChildren<QWidget *>())
        control->setStyle(value);
    // The style's own colours replace the box's palette.
    setPalette(value->standardPalette());
}

void TMy::setNextAnswer(int result)
{
    queued_answers.enqueue(result);
}

TMy::TShown TMy::lastShown()
{
    return last_shown;
}

void TMy::reject()
{
    // Escape and the close box both come here, so they return mrCancel even when no Cancel button
    // is shown.
    done(mrCancel);
}

void TMy::setButton(QPushButton *button, const QString &caption, int result)
{
    // Any button other than Button1 or Button2 maps to slot 2.
    const int index = button == Button1 ? 0 : button == Button2 ? 1 : 2;
    FButtonResult[index] = result;
    button->setText(caption);
    button->show();
}

int TMy::Mess(const QString &Title, const QString &Body, int MessageType)
{
    FMessageType = MessageType;
    setWindowTitle(FTitleCaption);
    TitleLabel->setText(Title);
    BodyLabel->setText(Body);

    // A text longer than its place wraps, and the box grows downwards to
    // show it whole. Measured in the fonts the style gives.
    ensurePolished();
    TitleLabel->ensurePolished();
    BodyLabel->ensurePolished();
    // The height is never less than 37, so a short title keeps its place. heightForWidth gives the
    // wrapped height at the label's fixed width.
    const int title_height = std::max(37, TitleLabel->heightForWidth(TitleLabel->width()));
    TitleLabel->resize(TitleLabel->width(), title_height);
    // A title on one line leaves the body where it always is; more lines push it down.
    const int body_top = title_height > 37 ? 3 + title_height + 4 : 36;
    BodyLabel->move(BodyLabel->x(), body_top);
    const int body_height =
        Body.isEmpty() ? 70 : std::max(70, BodyLabel->heightForWidth(BodyLabel->width()));
    BodyLabel->resize(BodyLabel->width(), body_height);
    // Example: a title 60 pixels high puts the body at 3+60+4 = 67. A body 100 high then gives
    // grow = 67-36 + 100-70 = 61. The buttons move to 166 and the box becomes 203 high.
    const int grow = body_top - 36 + body_height - 70;
    for (QPushButton *button : {Button1, Button2, Button3})
        button->move(button->x(), 105 + grow);
    setFixedSize(393, 142 + grow);

    // Every button is hidden and stripped of default first, and then every icon, so nothing from
    // the previous message type carries over.
    for (QPushButton *button : {Button1, Button2, Button3}) {
        button->hide();
        button->setDefault(false);
    }
    for (QLabel *icon : {ImageWarning, ImageStop, ImageQuestion})
        icon->hide();

    // Buttons left to right, the icon and the focused button, by message type.
    struct TButtonSetup
    {
        const char *caption; // null: the button stays hidden
        int result;
    };
    struct TTypeSetup
    {
        TButtonSetup buttons[3];
        // A pointer to member lets one static table serve any instance.
        QLabel *TMy::*icon;
        int focus;
    };
    // The table is indexed by message type 0 to 6, and focus is the slot of the default button.
    // Example: type 2 shows Yes, No and Cancel, with Yes as the default.
    static const TTypeSetup setups[] = {
        {{{nullptr, 0}, {nullptr, 0}, {"OK", mrOk}}, &TMy::ImageWarning, 2},
        {{{nullptr, 0}, {"Yes", mrYes}, {"No", mrNo}}, &TMy::ImageQuestion, 1},
        {{{"Yes", mrYes}, {"No", mrNo}, {"Cancel", mrCancel}}, &TMy::ImageQuestion, 0},
        {{{nullptr, 0}, {"Yes", mrYes}, {"No", mrNo}}, &TMy::ImageStop, 1},
        {{{nullptr, 0}, {"OK", mrOk}, {"Cancel", mrCancel}}, &TMy::ImageStop, 1},
        {{{nullptr, 0}, {"OK", mrOk}, {"Cancel", mrCancel}}, &TMy::ImageQuestion, 1},
        {{{nullptr, 0}, {"Save", mrSave}, {"Cancel", mrCancel}}, &TMy::ImageQuestion, 1},
    };
    QPushButton *const buttons[] = {Button1, Button2, Button3};
    QPushButton *focus = nullptr;
    QLabel *icon = nullptr;
    // An unknown type shows no button: only the close box ends the box.
    if (FMessageType >= 0 && FMessageType < int(std::size(setups))) {
        const TTypeSetup &setup = setups[FMessageType];
        for (int i = 0; i < 3; ++i) {
            if (setup.buttons[i].caption)
                setButton(buttons[i], QLatin1String(setup.buttons[i].caption),
                          setup.buttons[i].result);
        }
        icon = this->*setup.icon;
        focus = buttons[setup.focus];
    }
    if (icon)
        icon->show();
    if (focus) {
        // Enter presses the focused button, as the operator expects.
        focus->setDefault(true);
        focus->setFocus(Qt::OtherFocusReason);
    }

    // This is recorded before the queue is checked, so a queued answer still leaves the call
    // visible to tests.
    last_shown = TShown{FTitleCaption, Title, Body, FMessageType};
    if (!queued_answers.isEmpty())
        return queued_answers.dequeue();

    // The box is centred just before it is shown. exec returns whatever value done received from a
    // button or from reject.
    centreOverActiveWindow();
    return exec();
}

void TMy::centreOverActiveWindow()
{
    // With a parent, the box is centred over the parent's top-level window; without one, over the
    // application's active window. Nothing moves when neither exists or when the box itself is
    // that window.
    const QWidget *over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (!over || over == this)
        return;
    QRect place = frameGeometry();
    place.moveCenter(over->frameGeometry().center());
    move(place.topLeft());
}
