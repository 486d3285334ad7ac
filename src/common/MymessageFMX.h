#pragma once

#include <QDialog>
#include <QRgb>
#include <QString>
#include <QStyle>

class QLabel;
class QPushButton;

// Modal results, the toolkit's small integers.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrSave = 9;

// The program's own small modal message box: a title line, a wrapped body,
// an icon and up to three buttons chosen by the message type. Texts too long
// for their place wrap, and the box grows downwards to show them.
class TMy : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString TitleCaption READ TitleCaption WRITE setTitleCaption)
    Q_PROPERTY(QRgb TextColor READ TextColor WRITE setTextColor)
    Q_PROPERTY(QStyle *MyStylebook READ MyStylebook WRITE setMyStylebook)

public:
    // What the last Mess call put on screen (or would have, when answered
    // from the queue).
    struct TShown
    {
        QString Caption;
        QString Title;
        QString Body;
        int MessageType = -1;
    };

    explicit TMy(QWidget *parent = nullptr);

    int Mess(const QString &Title, const QString &Body, int MessageType);

    QString TitleCaption() const { return FTitleCaption; }
    void setTitleCaption(const QString &value);
    // Reading gives the title's colour; writing colours title and body.
    QRgb TextColor() const;
    void setTextColor(QRgb value);
    QStyle *MyStylebook() const { return style(); }
    // The look of the box and its controls, with the style's colours.
    void setMyStylebook(QStyle *value);

    // Tests queue answers here: Mess then sets the box up as usual but
    // returns the next queued answer instead of showing the box.
    static void setNextAnswer(int result);
    static TShown lastShown();

    QLabel *TitleLabel;
    QLabel *BodyLabel;
    QLabel *ImageWarning;
    QLabel *ImageStop;
    QLabel *ImageQuestion;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;

protected:
    void reject() override;

private:
    void setButton(QPushButton *button, const QString &caption, int result);
    void centreOverActiveWindow();

    QString FTitleCaption;
    int FMessageType = 0;
    int FButtonResult[3] = {0, 0, 0};
};
