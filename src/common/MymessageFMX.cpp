#include "MymessageFMX.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QQueue>
#include <QStyle>

namespace {

QQueue<int> queued_answers;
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
    setFixedSize(393, 142);

    TitleLabel = new QLabel(this);
    TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
    TitleLabel->setGeometry(87, 3, 298, 40);
    QFont title_font = TitleLabel->font();
    title_font.setPointSize(16);
    TitleLabel->setFont(title_font);
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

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
    connect(Button1, &QPushButton::clicked, this, [this] { done(FButtonResult[0]); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(FButtonResult[1]); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(FButtonResult[2]); });
}

void TMy::setTitleCaption(const QString &value)
{
    FTitleCaption = value;
    setWindowTitle(value);
}

QRgb TMy::TextColor() const
{
    TitleLabel->ensurePolished();
    return TitleLabel->palette().color(TitleLabel->foregroundRole()).rgba();
}

void TMy::setTextColor(QRgb value)
{
    // A widget's own style sheet wins over the box's, so the colour holds
    // whatever MyStylebook says about labels.
    const QColor colour = QColor::fromRgba(value);
    const QString sheet = QStringLiteral("color: rgba(%1, %2, %3, %4);")
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue())
                              .arg(colour.alpha());
    TitleLabel->setStyleSheet(sheet);
    BodyLabel->setStyleSheet(sheet);
}

void TMy::setMyStylebook(const QString &value)
{
    setStyleSheet(value);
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
    done(mrCancel);
}

void TMy::setButton(QPushButton *button, const QString &caption, int result)
{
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

    TitleLabel->resize(TitleLabel->width(), 37);
    BodyLabel->resize(BodyLabel->width(), 70);

    for (QPushButton *button : {Button1, Button2, Button3}) {
        button->hide();
        button->setDefault(false);
    }
    for (QLabel *icon : {ImageWarning, ImageStop, ImageQuestion})
        icon->hide();

    QPushButton *focus = nullptr;
    QLabel *icon = nullptr;
    switch (FMessageType) {
    case 0:
        setButton(Button3, QStringLiteral("OK"), mrOk);
        icon = ImageWarning;
        focus = Button3;
        break;
    case 1:
        setButton(Button2, QStringLiteral("Yes"), mrYes);
        setButton(Button3, QStringLiteral("No"), mrNo);
        icon = ImageQuestion;
        focus = Button2;
        break;
    case 2:
        setButton(Button1, QStringLiteral("Yes"), mrYes);
        setButton(Button2, QStringLiteral("No"), mrNo);
        setButton(Button3, QStringLiteral("Cancel"), mrCancel);
        icon = ImageQuestion;
        focus = Button1;
        break;
    case 3:
        setButton(Button2, QStringLiteral("Yes"), mrYes);
        setButton(Button3, QStringLiteral("No"), mrNo);
        icon = ImageStop;
        focus = Button2;
        break;
    case 4:
        setButton(Button2, QStringLiteral("OK"), mrOk);
        setButton(Button3, QStringLiteral("Cancel"), mrCancel);
        icon = ImageStop;
        focus = Button2;
        break;
    case 5:
        setButton(Button2, QStringLiteral("OK"), mrOk);
        setButton(Button3, QStringLiteral("Cancel"), mrCancel);
        icon = ImageQuestion;
        focus = Button2;
        break;
    case 6:
        setButton(Button2, QStringLiteral("Save"), mrSave);
        setButton(Button3, QStringLiteral("Cancel"), mrCancel);
        icon = ImageQuestion;
        focus = Button2;
        break;
    default:
        // Unknown type: no button, only the close box ends the box.
        break;
    }
    if (icon)
        icon->show();
    if (focus) {
        // Enter presses the focused button, as the operator expects.
        focus->setDefault(true);
        focus->setFocus(Qt::OtherFocusReason);
    }

    last_shown = TShown{FTitleCaption, Title, Body, FMessageType};
    if (!queued_answers.isEmpty())
        return queued_answers.dequeue();

    centreOverActiveWindow();
    return exec();
}

void TMy::centreOverActiveWindow()
{
    const QWidget *over = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    if (!over || over == this)
        return;
    QRect place = frameGeometry();
    place.moveCenter(over->frameGeometry().center());
    move(place.topLeft());
}
