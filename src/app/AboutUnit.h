#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QGraphicsBlurEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSequentialAnimationGroup;

// The About box's picture: a dial gage face drawn once, shown at 0.8 scale
// around the widget's centre and turned by RotationAngle degrees.
class TRotatingImage : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal RotationAngle READ RotationAngle WRITE setRotationAngle)

public:
    explicit TRotatingImage(QWidget *parent = nullptr);

    qreal RotationAngle() const { return FRotationAngle; }
    void setRotationAngle(qreal value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap FScaled; // the picture at 0.8 scale for the current pixel ratio
    qreal FRotationAngle = 0;
};

// The animated About window: a turning, breathing dial face behind a block of
// texts that slides in each time the window opens.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);

    void FormCreate();
    QString read_version_string();
    // Narrows or shrinks the lines until each fits the block's width and the
    // column fits the window: the system's fonts may be wider than the design's.
    void fit_texts();
    void CloseButtonClick();

    TRotatingImage *Image1;
    QGraphicsBlurEffect *GaussianBlurEffect1;
    QWidget *TextBlock;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label6;
    QLabel *Label7;
    QPushButton *CloseButton;

    QPropertyAnimation *RotationAnimation;
    QSequentialAnimationGroup *BlurAnimation;
    QPropertyAnimation *SlideAnimation;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void FormShow();
    void FormClose();
};

extern TAboutBox *AboutBox;
